// Shared fixture of the machine tests: loads an assembled 68000 program as
// the music file, starts it on a fresh machine and collects the machine's
// messages.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/dma.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "cpu68k/m68000.h"

inline std::vector<uint8_t> ReadBinary(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ProgramPath(const std::string& Name)
{
    return std::string(ATARI_PROG_DIR) + "/" + Name + ".bin";
}

class MachineTest : public ::testing::Test {
protected:
    static constexpr uint32_t Res = 0x2F00;  // results of the probe program

    void SetUp() override
    {
        InitPlayerEngine();
        ClearSongTable();
        LoopSong = true;
        Seeking = false;
        FilterEnabled = true;
        YMMono = false;
        Log.clear();
        AtariErrorHandler = [this](const std::string& Msg) { Log.push_back(Msg); };
        Frames.assign(4096, Buf{0, 0});
        OutBuffer = Frames.data();
        BufferFrames = static_cast<int32_t>(Frames.size());
        FramesFilled = 0;
        FileData = ReadBinary(ProgramPath("machine_probe"));
        ASSERT_FALSE(FileData.empty()) << "probe program missing";
    }

    void TearDown() override
    {
        FreeMachine();
        AtariErrorHandler = nullptr;
        OutBuffer = nullptr;
        BufferFrames = FramesFilled = 0;
        Seeking = false;
        SetDefaultClocks();
    }

    // Starts subsong Song of the probe program.
    void Start(int32_t Song, bool STE = false, int32_t Rate = 50)
    {
        CurrentSong = Song;
        ReplayRate = Rate;
        PlayOffset = 8;
        SongLength = 15000;
        InitMachine(STE);
        ASSERT_FALSE(MachineHalted);
    }

    // Runs slices until the probe program's done flag is set (or a limit).
    void RunUntilDone(int MaxSlices = 1000)
    {
        for (int i = 0; i < MaxSlices && PeekRAMLong(Res + 0x0C) == 0 && !MachineHalted; ++i)
            ExecSlice();
        ASSERT_EQ(PeekRAMLong(Res + 0x0C), 1u) << "probe case did not finish";
    }

    // Runs whole slices until VBLCount reaches N (catching the sound up as
    // the player does).
    void RunToVBL(int32_t N)
    {
        while (VBLCount < N && !MachineHalted) {
            ExecSlice();
            if (M68000GetCycleCount() >= CatchUpThreshold)
                CatchUpSound();
        }
    }

    bool Logged(const std::string& Text) const
    {
        for (const auto& m : Log)
            if (m == Text)
                return true;
        return false;
    }

    std::vector<std::string> Log;
    std::vector<Buf> Frames;
};
