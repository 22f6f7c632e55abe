// Real songs that once stayed silent, stopped early or halted on this machine
// (too little RAM, no interrupt at the end of a DMA frame, a load address
// that put a replay's blocks on the boundaries it aligns them to): each must
// keep sounding, second by second, on the machine its FLAG tag asks for (an
// STE for "e", else an ST), or on both where the song's trouble did not
// depend on the machine. The files are read from the shared corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"

namespace {

const std::string CorpusDir = std::string(QUILLET_SHARED_DIR) + "/corpus";

enum class TMachines { Flag, STAndSTE };

struct TCompatSong {
    const char* File;     // below the corpus folder
    int SoundSeconds;     // whole seconds from the start that must all have sound
    TMachines Machines;   // the one the FLAG tag asks for, or both
};

void PrintTo(const TCompatSong& Song, std::ostream* Out) { *Out << Song.File; }

// World Games' default subsong ends after 40 s.
const TCompatSong CompatSongs[] = {
    {"compat/Unknown_Composer__World_Games.sndh", 39, TMachines::Flag},
    {"compat/Warhol_David__The_Bards_Tale.sndh", 60, TMachines::Flag},
    {"compat/Mad_Max__Chambers_of_Shaolin_STe.sndh", 60, TMachines::Flag},
    {"sndh/Tomchi__Ltc01_Ouacances.sndh", 60, TMachines::Flag},
    // Its replay skips filling its interrupt vector when a table of it lies
    // on a 512-byte boundary, on either machine.
    {"compat/Modmate__WOTW_75.sndh", 60, TMachines::STAndSTE},
};

// The FLAG tag's value asks for an STE when it holds "e".
bool FlagsAskForSTE(const TArrayOfByte& Data)
{
    const std::string head(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(Data.size(), 2048)));
    const size_t at = head.find("FLAG");
    if (at == std::string::npos)
        return false;
    const size_t end = head.find('\0', at);
    return head.substr(at + 4, end == std::string::npos ? std::string::npos : end - at - 4).find('e') !=
           std::string::npos;
}

class CompatSong : public ::testing::TestWithParam<TCompatSong> {
protected:
    void TearDown() override
    {
        FreeMachine();
        AtariErrorHandler = nullptr;
        OutBuffer = nullptr;
        BufferFrames = FramesFilled = 0;
    }
};

TEST_P(CompatSong, SoundsEverySecondForAMinute)
{
    const TCompatSong& song = GetParam();
    const std::string path = CorpusDir + "/" + song.File;
    ASSERT_TRUE(std::ifstream(path).good()) << path << " not found";
    std::string message;
    AtariErrorHandler = [&](const std::string& Msg) { message = Msg; };
    InitPlayerEngine();
    LoopSong = true;
    ASSERT_TRUE(LoadSNDHFile(path));
    std::vector<bool> machines{FlagsAskForSTE(FileData)};
    if (song.Machines == TMachines::STAndSTE)
        machines = {false, true};

    for (const bool ste : machines) {
        SCOPED_TRACE(ste ? "STE" : "ST");
        InitAtariST(ste);
        ASSERT_FALSE(MachineHalted) << message;

        std::vector<Buf> second(OutputRate);
        std::vector<double> rms;
        for (int s = 0; s < 60; ++s) {
            OutBuffer = second.data();
            BufferFrames = OutputRate;
            ASSERT_TRUE(RenderBuffer()) << "halted after " << s << " s: " << message;
            ASSERT_EQ(FramesFilled, OutputRate);
            double sum = 0;
            for (const Buf& f : second)
                sum += double(f.Left) * f.Left + double(f.Right) * f.Right;
            rms.push_back(std::sqrt(sum / (2.0 * OutputRate)));
        }
        for (int s = 0; s < song.SoundSeconds; ++s)
            EXPECT_GT(rms[static_cast<size_t>(s)], 100.0) << "silent in second " << s;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CompatSong, ::testing::ValuesIn(CompatSongs),
                         [](const testing::TestParamInfo<TCompatSong>& Info) {
                             std::string name = Info.param.File;
                             name = name.substr(name.find('/') + 1);
                             name = name.substr(0, name.find('.'));
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
