// Helpers of the player tests: test songs and corpus files, the frames a
// test device received, the engine's own rendering of a song as reference,
// and a pump that runs the window's timer step by step.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "tests/support/alsa_test_env.h"

namespace player_test {

// Assembled test songs (tests/app/songs, tests/atari/machine_progs).
inline std::string TestSong(const std::string& Name)
{
    return std::string(APP_TEST_SONG_DIR) + "/" + Name;
}

// A real song of the corpus; the test is skipped when the corpus is missing.
inline std::string CorpusSong(const std::string& Name)
{
    const std::string path = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/" + Name;
    if (!std::filesystem::exists(path))
        return {};
    return path;
}
#define REQUIRE_CORPUS(var, name)                                 \
    const std::string var = ::player_test::CorpusSong(name);      \
    if (var.empty())                                              \
        GTEST_SKIP() << "corpus file missing: " << name

inline std::vector<Buf> ToFrames(const std::vector<uint8_t>& Bytes)
{
    std::vector<Buf> frames(Bytes.size() / sizeof(Buf));
    if (!frames.empty())
        std::memcpy(frames.data(), Bytes.data(), frames.size() * sizeof(Buf));
    return frames;
}

inline std::vector<Buf> ReadFrames(const std::string& Path)
{
    return ToFrames(alsa_test::read_file(Path));
}

inline bool SameFrames(const std::vector<Buf>& A, const std::vector<Buf>& B)
{
    return A.size() == B.size() &&
           (A.empty() || std::memcmp(A.data(), B.data(), A.size() * sizeof(Buf)) == 0);
}

inline bool Silent(const std::vector<Buf>& Frames)
{
    for (const Buf& f : Frames)
        if (f.Left != 0 || f.Right != 0)
            return false;
    return true;
}

// What the engine renders for CurrentSong of the loaded file from its start,
// in periods as the player fills them, until the song ends (looping off) or
// MaxFrames are reached. Uses the machine: call it while nothing plays.
inline std::vector<Buf> RenderReference(bool STE, size_t MaxFrames)
{
    InitAtariST(STE);
    std::vector<Buf> out, period(PeriodFrames);
    while (out.size() < MaxFrames) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        if (!RenderBuffer() || FramesFilled == 0)
            break;
        out.insert(out.end(), period.begin(), period.begin() + FramesFilled);
    }
    OutBuffer = nullptr;
    BufferFrames = 0;
    FreeMachineLists();
    if (out.size() > MaxFrames)
        out.resize(MaxFrames);
    return out;
}

// Calls Tick every 70 ms (as the window's timer) until Done holds or
// Seconds have passed; true when Done held.
inline bool PumpUntil(const std::function<void()>& Tick, const std::function<bool()>& Done, double Seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(Seconds);
    while (!Done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(70));
    }
    return true;
}

// A copy of the test song tone.sndh whose first subsong lasts 65535 s, the
// most a TIME tag can say (eighteen hours: 3276750 frames at 50 Hz).
inline std::vector<uint8_t> EighteenHourTone()
{
    std::vector<uint8_t> song = alsa_test::read_file(TestSong("tone.sndh"));
    static constexpr char tag[] = "TIME";
    auto at = std::search(song.begin(), song.end(), tag, tag + 4);
    EXPECT_TRUE(at != song.end() && song.end() - at >= 6);
    if (at != song.end() && song.end() - at >= 6)
        at[4] = at[5] = 0xFF;
    return song;
}
inline constexpr int32_t EighteenHourFrames = 65535 * 50;

// Writes Bytes to Path.
inline void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes)
{
    std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()),
                                                static_cast<std::streamsize>(Bytes.size()));
}

// 68000 code without any tag: RTS at offsets 0, 6 and 8 (init and play of
// both a MUS file and an SNDH file).
inline const std::vector<uint8_t> TaglessCode = {0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75, 0x4E, 0x75};

// An ICE! file whose packed length is larger than the file.
inline const std::vector<uint8_t> DamagedICE = {'I', 'C', 'E', '!', 0x00, 0x10, 0x00, 0x00,
                                               0x00, 0x00, 0x10, 0x00, 0x12, 0x34};

}  // namespace player_test
