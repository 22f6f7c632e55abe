// The silent seek and the buffer loop run most of their slices from inside the core, which calls
// back at every slice end (the slice-end hooks), and the buffer loop leaves the mixing of the few
// ticks after each slice sized by DMA sound to a later render (their DMA samples fetched at once).
// On real songs of every kind (DMA sound with long and one-sample frames, frame-end interrupts,
// fast timers, the sound chip alone) both must end exactly as the plain loops that run one
// ExecSlice at a time and render at every catch-up: same processor context, same frames.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/dma.h"
#include "atari/player_engine.h"
#include "ay/ay.h"

namespace {

const std::string CorpusDir = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/";

// The silent seek, one ExecSlice at a time.
bool PlainRunToFrame(int32_t Frame)
{
    if (Frame < VBLCount)
        InitMachine(IsSTE);
    else
        FlushYMQueue();
    TicksPending = false;
    Seeking = true;
    while (!MachineHalted && VBLCount < Frame && !SongEnded) {
        ExecSlice();
        if (MachineHalted)
            return false;
        RebaseTime();
        if (DMAPlaying)
            AdvanceDMASound();
    }
    Seeking = false;
    YMTickAcc = 0;
    TicksDone = 0;
    return true;
}

// RenderBuffer, one ExecSlice at a time.
bool PlainRenderBuffer()
{
    FramesFilled = 0;
    if (TicksPending) {
        TicksPending = false;
        RenderTicks();
        if (TicksPending)
            return true;
    }
    FlushYMQueue();
    while (FramesFilled < BufferFrames && !SongEnded) {
        ExecSlice();
        if (MachineHalted)
            return false;
        if (FramesFilled < BufferFrames && (M68000GetCycleCount() >= CatchUpThreshold || SongEnded))
            CatchUpSound();
    }
    return true;
}

struct Outcome {
    std::string context;
    std::vector<Buf> frames;
};

std::string Context()
{
    const TS68000CONTEXT& c = M68000Context;
    const char* from = reinterpret_cast<const char*>(&c.DataRegs);
    return std::string(from, offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, DataRegs)) +
           std::to_string(VBLCount) + "/" + std::to_string(LastVBLTime) + "/" + std::to_string(DMATime) + "/" +
           std::to_string(DMAStartTime);
}

// The silent seek in steps of a few slices each, of changing sizes.
bool SteppedRunToFrame(int32_t Frame)
{
    static constexpr uint32_t steps[] = {1, 2, 3, 97, 1000};
    BeginSeek(Frame);
    TSeekState state = TSeekState::Running;
    for (size_t i = 0; state == TSeekState::Running; ++i)
        state = SeekSlices(steps[i % std::size(steps)]);
    return state == TSeekState::Done;
}

// Loads Song on an STE, seeks to SeekFrame (0: no seek) with the hooked or the plain seek (or
// the hooked one in steps), then renders Seconds of output in player-sized buffers with the
// hooked or the plain buffer loop, with or without the low-pass filter.
Outcome Play(const std::string& Song, int32_t SeekFrame, int Seconds, bool Hooked, bool Filter,
             bool Stepped = false)
{
    InitPlayerEngine();
    LoopSong = true;
    EXPECT_TRUE(LoadSNDHFile(CorpusDir + Song));
    CurrentSong = 1;
    InitAtariST(true);
    FilterEnabled = Filter;
    std::vector<Buf> period(PeriodFrames);
    OutBuffer = period.data();
    BufferFrames = PeriodFrames;
    Outcome o;
    if (SeekFrame > 0) {
        FramesFilled = 0;
        EXPECT_TRUE(Stepped ? SteppedRunToFrame(SeekFrame)
                            : Hooked ? RunToFrame(SeekFrame) : PlainRunToFrame(SeekFrame));
        o.context = Context();
    }
    while (o.frames.size() < static_cast<size_t>(Seconds) * OutputRate) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        EXPECT_TRUE(Hooked ? RenderBuffer() : PlainRenderBuffer());
        if (FramesFilled == 0)
            break;
        o.frames.insert(o.frames.end(), period.begin(), period.begin() + FramesFilled);
    }
    o.context += Context();
    return o;
}

bool SameFrames(const std::vector<Buf>& A, const std::vector<Buf>& B, size_t& At)
{
    for (At = 0; At < A.size() && At < B.size(); ++At)
        if (A[At].Left != B[At].Left || A[At].Right != B[At].Right)
            return false;
    return A.size() == B.size();
}

TEST(SliceLoops, HookedSeekAndBufferLoopEndAsThePlainLoops)
{
    struct Case {
        const char* Song;
        int32_t SeekFrame;
        int Seconds;
    };
    const Case cases[] = {
        {"SpaSTiba__DMA__SpaSTiba_2024.sndh", 2500, 4},
        {"Taylor_T__Strange_Lands.sndh", 4000, 4},
        {"Tao__TSD_STe__Stars.sndh", 1500, 4},
        {"Frequent__DMA__Glitre.sndh", 1500, 4},
        {"Chris_TGE__dma__Maggie_5_Intro.sndh", 1500, 4},
        {"Junosix__DMA__Faeriext.sndh", 0, 8},
        {"Lotek_Style__Lip_Gloss.sndh", 1500, 4},
        {"Hubbard_Rob__Warhawk.sndh", 1000, 4},
    };
    for (const bool filter : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.Song) + (filter ? ", filtered" : ", unfiltered"));
            const Outcome plain = Play(c.Song, c.SeekFrame, c.Seconds, false, filter);
            const Outcome hooked = Play(c.Song, c.SeekFrame, c.Seconds, true, filter);
            EXPECT_TRUE(plain.context == hooked.context) << "the machine ends elsewhere";
            size_t at = 0;
            EXPECT_TRUE(SameFrames(plain.frames, hooked.frames, at)) << "first different frame " << at;
            if (filter && c.SeekFrame > 0) {
                // The seek in steps, cut after any slice, ends there too.
                const Outcome stepped = Play(c.Song, c.SeekFrame, c.Seconds, true, filter, true);
                EXPECT_TRUE(plain.context == stepped.context) << "the seek in steps ends elsewhere";
                EXPECT_TRUE(SameFrames(plain.frames, stepped.frames, at)) << "in steps: first different frame " << at;
            }
            EXPECT_GE(plain.frames.size(), static_cast<size_t>(c.Seconds - 1) * OutputRate);
        }
    }
    FilterEnabled = true;
    FreeMachine();
}

}  // namespace
