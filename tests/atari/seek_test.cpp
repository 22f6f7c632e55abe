// The silent seek must leave the machine exactly where the step-by-step seek
// left it: for every subsong of the two test songs (DMA frames of every kind,
// timer A counting frame ends, MFP timers with prescaler changes), the
// processor's context right after SeekMachine and two seconds of frames
// rendered from there hash to the values the step-by-step implementation
// gave. Any change in the slices run, in the DMA clock's arithmetic or in the
// timers' catch-up shows up as a different hash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"

namespace {

uint64_t Fnv(uint64_t H, const void* Data, size_t Size)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    for (size_t i = 0; i < Size; ++i)
        H = (H ^ p[i]) * 1099511628211ull;
    return H;
}

// Seeks subsong Song of File to vertical blank Frame as the player does (the
// output buffer of the last period in place), then hashes the context and
// two seconds of output. With Steps the seek runs in steps of that many
// slices, in turn, instead of in one go.
uint64_t SeekAndHash(const std::string& File, int32_t Song, bool STE, int32_t Frame,
                     const std::vector<uint32_t>& Steps = {})
{
    InitPlayerEngine();
    LoopSong = true;
    EXPECT_TRUE(LoadSNDHFile(File));
    CurrentSong = Song;
    InitAtariST(STE);
    std::vector<Buf> period(PeriodFrames);
    OutBuffer = period.data();
    BufferFrames = PeriodFrames;
    if (Steps.empty()) {
        EXPECT_TRUE(SeekMachine(Frame));
    } else {
        StartSeekMachine(Frame);
        TSeekState state = TSeekState::Running;
        for (size_t i = 0; state == TSeekState::Running; ++i)
            state = ContinueSeekMachine(Steps[i % Steps.size()]);
        EXPECT_EQ(state, TSeekState::Done);
    }
    EXPECT_EQ(VBLCount, Frame);
    EXPECT_FALSE(Seeking);
    uint64_t h = 14695981039346656037ull;
    const TS68000CONTEXT& c = M68000Context;
    h = Fnv(h, c.DataRegs, sizeof c.DataRegs);
    h = Fnv(h, c.AddrRegs, sizeof c.AddrRegs);
    h = Fnv(h, &c.InactiveSP, offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, InactiveSP));
    for (int64_t frames = 0; frames < 2 * OutputRate;) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        EXPECT_TRUE(RenderBuffer());
        if (FramesFilled == 0)
            break;
        h = Fnv(h, period.data(), static_cast<size_t>(FramesFilled) * sizeof(Buf));
        frames += FramesFilled;
    }
    return h;
}

// The songs, subsongs and machines the seek is pinned on, with the hash of
// the machine and frames after a seek to frame 357.
struct SeekCase {
    const char* Song;
    int32_t Subsong;
    bool STE;
    uint64_t Hash;
};
const SeekCase kSeekCases[] = {
#include "seek_test_hashes.inc"
};

TEST(SeekResult, SameMachineAndFramesAsTheStepByStepSeek)
{
    for (const SeekCase& c : kSeekCases) {
        SCOPED_TRACE(std::string(c.Song) + " subsong " + std::to_string(c.Subsong));
        EXPECT_EQ(SeekAndHash(std::string(ATARI_PROG_DIR "/") + c.Song, c.Subsong, c.STE, 357), c.Hash);
    }
    FreeMachine();
}

// However the seek is cut into steps (a step may end after any slice, inside
// a frame or on its boundary), it ends where the seek in one go ends.
TEST(SeekResult, SeekInStepsEndsAsTheSeekInOneGo)
{
    const std::vector<uint32_t> steps[] = {{1}, {1, 2, 3, 97, 1000}, {5000}};
    for (const SeekCase& c : kSeekCases) {
        for (const std::vector<uint32_t>& s : steps) {
            SCOPED_TRACE(std::string(c.Song) + " subsong " + std::to_string(c.Subsong) + ", steps of " +
                         std::to_string(s.front()) + (s.size() > 1 ? " and more" : ""));
            EXPECT_EQ(SeekAndHash(std::string(ATARI_PROG_DIR "/") + c.Song, c.Subsong, c.STE, 357, s), c.Hash);
        }
    }
    FreeMachine();
}

// A seek that runs takes a new frame: further on it goes on from where it is,
// behind it restarts the song, as a seek in one go from there would.
TEST(SeekResult, NewFrameForASeekThatRuns)
{
    const std::string song = std::string(ATARI_PROG_DIR "/") + "timer_square.sndh";
    for (const int32_t newFrame : {357, 100}) {
        SCOPED_TRACE("new frame " + std::to_string(newFrame));
        InitPlayerEngine();
        LoopSong = true;
        ASSERT_TRUE(LoadSNDHFile(song));
        CurrentSong = 1;
        InitAtariST(false);
        std::vector<Buf> period(PeriodFrames);
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        StartSeekMachine(300);
        while (VBLCount < 200)
            ASSERT_EQ(ContinueSeekMachine(7), TSeekState::Running);
        StartSeekMachine(newFrame);
        TSeekState state;
        while ((state = ContinueSeekMachine(7)) == TSeekState::Running) {
        }
        EXPECT_EQ(state, TSeekState::Done);
        EXPECT_EQ(VBLCount, newFrame);
        const std::string stepped(reinterpret_cast<const char*>(&M68000Context.DataRegs),
                                  offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, DataRegs));
        InitAtariST(false);
        ASSERT_TRUE(SeekMachine(newFrame));
        const std::string oneGo(reinterpret_cast<const char*>(&M68000Context.DataRegs),
                                offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, DataRegs));
        EXPECT_TRUE(stepped == oneGo);
    }
    FreeMachine();
}

}  // namespace
