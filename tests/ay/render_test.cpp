// Level tables, filter design and filtering, frame building and the
// output-buffer contract of RenderTicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "ay_test_util.h"

namespace {

using aytest::FreshChip;
using aytest::OweTicks;
using aytest::RenderTicksCollect;

TEST(YMLevelTables, StereoCheckValues)
{
    YMMono = false;
    BuildVolumeTables();
    const struct {
        int index;
        int32_t full, middle, side;
    } cases[] = {{2, 72, 48, 4}, {16, 1737, 1158, 88}, {31, 19076, 12717, 973}};
    for (const auto& c : cases) {
        const int i = c.index;
        EXPECT_EQ(VolA_L[i], c.full) << i;
        EXPECT_EQ(VolA_R[i], c.side) << i;
        EXPECT_EQ(VolB_L[i], c.middle) << i;
        EXPECT_EQ(VolB_R[i], c.middle) << i;
        EXPECT_EQ(VolC_L[i], c.side) << i;
        EXPECT_EQ(VolC_R[i], c.full) << i;
    }
    EXPECT_EQ(VolA_L[0], 0);
    EXPECT_EQ(VolA_L[1], 0);
    // Three channels at full level just fit a side.
    EXPECT_EQ(VolA_L[31] + VolB_L[31] + VolC_L[31], 32766);
    EXPECT_EQ(VolA_R[31] + VolB_R[31] + VolC_R[31], 32766);
    // Levels never decrease with the index.
    for (int i = 1; i < 32; ++i) {
        EXPECT_LE(VolA_L[i - 1], VolA_L[i]);
        EXPECT_LE(VolB_L[i - 1], VolB_L[i]);
        EXPECT_LE(VolA_R[i - 1], VolA_R[i]);
    }
}

TEST(YMLevelTables, MonoTablesAllEqualFullWeight)
{
    YMMono = true;
    BuildVolumeTables();
    EXPECT_EQ(VolA_L[2], 72);
    EXPECT_EQ(VolA_L[16], 1737);
    EXPECT_EQ(VolA_L[31], 19076);
    for (const TVolTable* t : {&VolA_R, &VolB_L, &VolB_R, &VolC_L, &VolC_R})
        EXPECT_EQ(*t, VolA_L);
    YMMono = false;
    BuildVolumeTables();
    EXPECT_NE(VolB_L, VolA_L);  // switching back restores the panning
}

TEST(YMFilterDesign, DefaultClockCoefficients)
{
    YMClock = aytest::kDefaultYMClock;
    DesignFIR();
    const int32_t firstSeventeen[17] = {14630,   28592,   43472,   50648,   32628,   -27825,
                                        -133032, -257430, -344512, -318672, -110481, 312877,
                                        924320,  1631899, 2297082, 2772152, 2944518};
    for (int n = 0; n < 17; ++n)
        EXPECT_EQ(Filt_K[n], firstSeventeen[n]) << n;
    for (int n = 0; n < 33; ++n)
        EXPECT_EQ(Filt_K[n], Filt_K[32 - n]) << "asymmetric at " << n;
    EXPECT_EQ(std::accumulate(Filt_K.begin(), Filt_K.end(), int64_t{0}), 16777214);
}

TEST(YMFilterDesign, OtherClocksStillGiveUnityGainLowPass)
{
    for (double clock : {1000000.0, 2000000.0, 4000000.0, 8000000.0}) {
        YMClock = clock;
        DesignFIR();
        const int64_t sum = std::accumulate(Filt_K.begin(), Filt_K.end(), int64_t{0});
        EXPECT_NEAR(static_cast<double>(sum), 16777216.0, 16.0) << clock;
        EXPECT_EQ(Filt_K[16], *std::max_element(Filt_K.begin(), Filt_K.end())) << clock;
    }
    // A clock that cannot give a filter leaves the signal unchanged.
    for (double clock : {0.0, -2000000.0}) {
        YMClock = clock;
        DesignFIR();
        EXPECT_EQ(Filt_K[0], 1 << 24) << clock;
        EXPECT_EQ(std::accumulate(Filt_K.begin(), Filt_K.end(), int64_t{0}), 1 << 24) << clock;
    }
    YMClock = aytest::kDefaultYMClock;
    DesignFIR();
}

TEST(YMFilter, ImpulseResponseIsCoefficientsAndIndexAdvancesOnce)
{
    FreshChip(true);
    TFiltHist hist{};
    for (int start : {0, 5, 32}) {
        hist.fill(0);
        FiltIndex = start;
        // Coefficient k weighs the input of k calls ago.
        for (int k = 0; k < 33; ++k) {
            const int32_t y = FIRFilter(k == 0 ? (1 << 24) : 0, hist);
            EXPECT_EQ(y, Filt_K[k]) << "start " << start << " tap " << k;
            EXPECT_EQ(FiltIndex, (start + k + 1) % 33);
        }
        // The impulse has left the 33-entry history.
        EXPECT_EQ(FIRFilter(0, hist), 0);
    }
}

TEST(YMFilter, ResultRoundsTowardZero)
{
    FreshChip(true);
    TFiltHist hist{};
    // Products far below 2^24: floor division would give -1 for a negative input.
    for (int32_t x : {1, -1, 100, -100}) {
        hist.fill(0);
        EXPECT_EQ(FIRFilter(x, hist), 0) << x;
    }
    // A constant input settles at the truncated DC gain (sum 16777214 / 2^24).
    hist.fill(0);
    int32_t y = 0;
    for (int i = 0; i < 40; ++i)
        y = FIRFilter(-19076, hist);
    EXPECT_EQ(y, -19075);
    hist.fill(0);
    for (int i = 0; i < 40; ++i)
        y = FIRFilter(19076, hist);
    EXPECT_EQ(y, 19075);
}

TEST(YMFilter, MixTickFiltersBothSidesInTheSameSlot)
{
    FreshChip(true);
    StubDMAPlaying = true;
    StubDMALeft = 1 << 16;  // a step on both sides
    StubDMARight = -(1 << 16);
    for (int t = 0; t < 40; ++t) {
        const int before = FiltIndex;
        const int64_t l = SumL, r = SumR;
        MixTick();
        EXPECT_EQ(FiltIndex, (before + 1) % 33);
        EXPECT_EQ(FiltHistL[before], 1 << 16);
        EXPECT_EQ(FiltHistR[before], -(1 << 16));
        EXPECT_EQ(SumL - l, -(SumR - r)) << "the sides differ only in sign";
    }
    StubDMAPlaying = false;
}

TEST(YMMixer, DMASampleIsAddedBeforeTheFilterOncePerTick)
{
    FreshChip(false);
    StubDMAPlaying = true;
    StubDMALeft = StubDMARight = -128 * 128;
    const uint64_t calls = StubDMACalls;
    const auto frames = RenderTicksCollect(1000);
    EXPECT_EQ(StubDMACalls - calls, 1000u);
    ASSERT_FALSE(frames.empty());
    for (const Buf& f : frames) {
        EXPECT_EQ(f.Left, -16384);
        EXPECT_EQ(f.Right, -16384);
    }
    // Through the filter the level settles at the DC gain.
    FreshChip(true);
    StubDMAPlaying = true;
    StubDMALeft = StubDMARight = -16384;
    const auto filtered = RenderTicksCollect(1000);
    EXPECT_EQ(filtered.back().Left, -16383);
    StubDMAPlaying = false;
}

TEST(YMFrames, TicksPerFrameFollowFiveSixSixFivePattern)
{
    FreshChip(false);
    std::vector<Buf> buffer(64);
    OutBuffer = buffer.data();
    BufferFrames = 64;
    FramesFilled = 0;
    std::vector<int> ticksPerFrame;
    int ticks = 0;
    for (int t = 0; t < 6 * 20; ++t) {
        OweTicks(1);
        const int before = FramesFilled;
        RenderTicks();
        ++ticks;
        if (FramesFilled != before) {
            ticksPerFrame.push_back(ticks);
            ticks = 0;
        }
    }
    ASSERT_GE(ticksPerFrame.size(), 8u);
    EXPECT_EQ(std::vector<int>(ticksPerFrame.begin(), ticksPerFrame.begin() + 4),
              (std::vector<int>{5, 6, 6, 5}));
    // On average 372506 / 65536 = 5.684 ticks per frame.
    const int total = std::accumulate(ticksPerFrame.begin(), ticksPerFrame.end(), 0);
    EXPECT_NEAR(static_cast<double>(total) / ticksPerFrame.size(), 372506.0 / 65536, 0.05);
    for (int n : ticksPerFrame)
        EXPECT_TRUE(n == 5 || n == 6) << n;
}

TEST(YMFrames, UnfilteredFrameIsTruncatedMeanOfItsTicks)
{
    // Tone A toggles every tick: the ticks alternate on (level 15) and off.
    FreshChip(false);
    WriteYMRegister(7, 0x38);  // tones on, noise off
    WriteYMRegister(8, 15);
    StubDMAPlaying = true;
    StubDMALeft = StubDMARight = -16384;
    const auto frames = RenderTicksCollect(22);  // frames of 5, 6, 6, 5 ticks
    ASSERT_EQ(frames.size(), 4u);
    // Frame 1: ticks 1..5, on at 1, 3, 5. Left: 3 x (19076 - 16384) + 2 x -16384.
    EXPECT_EQ(frames[0].Left, (3 * (19076 - 16384) + 2 * -16384) / 5);  // -4938, not -4939
    EXPECT_EQ(frames[0].Right, (3 * (973 - 16384) + 2 * -16384) / 5);
    // Frame 2: ticks 6..11, on at 7, 9, 11.
    EXPECT_EQ(frames[1].Left, (3 * (19076 - 16384) + 3 * -16384) / 6);
    EXPECT_EQ(frames[3].Left, (2 * (19076 - 16384) + 3 * -16384) / 5);  // ticks 18..22
    StubDMAPlaying = false;
}

TEST(YMFrames, FixedLevelsAndClamping)
{
    const struct {
        bool mono;
        uint8_t a, b, c;
        int16_t left, right;
    } cases[] = {
        {false, 0, 0, 0, 0, 0},                  // level 0 uses index 1: silence
        {false, 15, 0, 0, 19076, 973},           // index 31, panned left
        {false, 0, 15, 0, 12717, 12717},         // middle
        {false, 0, 0, 15, 973, 19076},           // right
        {false, 15, 15, 15, 32766, 32766},       // stereo just fits
        {false, 8, 0, 0, 2084, 106},             // level 8 uses index 17
        {true, 15, 15, 15, 32767, 32767},        // mono 57228 is clamped
        {true, 15, 0, 0, 19076, 19076},
    };
    for (const auto& c : cases) {
        FreshChip(false);
        YMMono = c.mono;
        ResetYM();
        WriteYMRegister(7, 0x3F);  // tone and noise off: the level sounds on every tick
        WriteYMRegister(8, c.a);
        WriteYMRegister(9, c.b);
        WriteYMRegister(10, c.c);
        const auto frames = RenderTicksCollect(200);
        ASSERT_FALSE(frames.empty());
        const int32_t wantL = c.left;
        const int32_t wantR = c.right;
        for (const Buf& f : frames) {
            EXPECT_EQ(f.Left, wantL) << "mono " << c.mono << " levels " << int(c.a) << ","
                                     << int(c.b) << "," << int(c.c);
            EXPECT_EQ(f.Right, wantR);
        }
    }
    // Negative sums clamp too.
    FreshChip(false);
    StubDMAPlaying = true;
    StubDMALeft = -40000;
    StubDMARight = 40000;
    const auto frames = RenderTicksCollect(50);
    EXPECT_EQ(frames.front().Left, -32768);
    EXPECT_EQ(frames.front().Right, 32767);
    StubDMAPlaying = false;
    YMMono = false;
}

// A signal in which every tick differs: three tones, noise, an envelope.
void BusyChip(bool filter)
{
    FreshChip(filter);
    const uint8_t regs[14] = {3, 0, 7, 0, 13, 0, 1, 0x30, 0x10, 12, 0x10, 5, 0, 0x0E};
    for (uint8_t r = 0; r < 14; ++r)
        WriteYMRegister(r, regs[r]);
}

TEST(YMBufferContract, PendingTicksContinueInNextBufferWithoutLossOrRepeat)
{
    for (bool filter : {false, true}) {
        BusyChip(filter);
        const std::vector<Buf> reference = RenderTicksCollect(20000, 8192);

        // The same ticks owed in odd-sized chunks through small buffers.
        BusyChip(filter);
        std::vector<Buf> got;
        std::vector<Buf> buffer(37);
        OutBuffer = buffer.data();
        BufferFrames = 37;
        FramesFilled = 0;
        uint32_t owedTotal = 0;
        int pendingSeen = 0;
        for (uint32_t chunk : {1u, 250u, 999u, 3u, 5000u, 13747u}) {
            OweTicks(chunk);
            owedTotal += chunk;
            // What a catch-up and the player do: render, hand full buffers
            // over, continue the pending ticks in the next one.
            RenderTicks();
            while (FramesFilled >= BufferFrames) {
                got.insert(got.end(), buffer.begin(), buffer.end());
                FramesFilled = 0;
                if (!TicksPending)
                    break;
                ++pendingSeen;
                EXPECT_GT(static_cast<uint32_t>(YMTickAcc >> 32), TicksDone);
                TicksPending = false;
                RenderTicks();
            }
        }
        got.insert(got.end(), buffer.begin(), buffer.begin() + FramesFilled);
        EXPECT_EQ(owedTotal, 20000u);
        EXPECT_GT(pendingSeen, 50);
        ASSERT_EQ(got.size(), reference.size()) << "filter " << filter;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].Left, reference[i].Left) << "frame " << i << " filter " << filter;
            ASSERT_EQ(got[i].Right, reference[i].Right) << "frame " << i << " filter " << filter;
        }
    }
    OutBuffer = nullptr;
    BufferFrames = FramesFilled = 0;
}

TEST(YMBufferContract, OwedTicksAreRenderedAndFractionKept)
{
    FreshChip(false);
    std::vector<Buf> buffer(100);
    OutBuffer = buffer.data();
    BufferFrames = 100;
    FramesFilled = 0;
    const uint64_t calls = StubDMACalls;
    YMTickAcc = (int64_t{40} << 32) | 0x89ABCDEF;
    RenderTicks();
    EXPECT_EQ(StubDMACalls - calls, 40u);
    EXPECT_EQ(YMTickAcc, int64_t{0x89ABCDEF}) << "whole ticks cleared, fraction kept";
    EXPECT_EQ(TicksDone, 0u);
    EXPECT_FALSE(TicksPending);
    EXPECT_EQ(FramesFilled, 7);  // 40 ticks: 5+6+6+5+6+6+5 = 39 complete 7 frames
    EXPECT_EQ(TicksInSample, 1u);

    // Each call renders at least one tick, even with nothing owed.
    RenderTicks();
    EXPECT_EQ(StubDMACalls - calls, 41u);
    EXPECT_EQ(YMTickAcc, int64_t{0x89ABCDEF});
    OutBuffer = nullptr;
    BufferFrames = FramesFilled = 0;
}

TEST(YMBufferContract, BufferFilledAtLastOwedTickLeavesNothingPending)
{
    FreshChip(false);
    std::vector<Buf> buffer(4);
    OutBuffer = buffer.data();
    BufferFrames = 4;
    FramesFilled = 0;
    const uint64_t calls = StubDMACalls;
    OweTicks(22);  // exactly four frames: 5, 6, 6, 5
    RenderTicks();
    EXPECT_EQ(FramesFilled, 4);
    EXPECT_FALSE(TicksPending);
    EXPECT_EQ(TicksDone, 22u);
    EXPECT_EQ(static_cast<uint32_t>(YMTickAcc >> 32), 22u) << "owed count kept";

    // Next buffer: the next catch-up adds its ticks to the same count and
    // only those are rendered.
    FramesFilled = 0;
    OweTicks(6);
    RenderTicks();
    EXPECT_EQ(StubDMACalls - calls, 28u);
    EXPECT_EQ(FramesFilled, 1);
    EXPECT_EQ(TicksDone, 0u);
    EXPECT_EQ(YMTickAcc >> 32, 0);

    // Filled exactly again, then no new whole tick: one tick is rendered.
    FreshChip(false);
    OutBuffer = buffer.data();
    BufferFrames = 4;
    FramesFilled = 0;
    OweTicks(22);
    RenderTicks();
    FramesFilled = 0;
    const uint64_t calls2 = StubDMACalls;
    RenderTicks();
    EXPECT_EQ(StubDMACalls - calls2, 1u);
    EXPECT_EQ(TicksDone, 0u);
    EXPECT_EQ(YMTickAcc >> 32, 0);
    OutBuffer = nullptr;
    BufferFrames = FramesFilled = 0;
}

TEST(YMBufferContract, FullBufferIsNeverWrittenPast)
{
    FreshChip(false);
    // One spare frame after the capacity, to catch a write past it.
    std::vector<Buf> buffer(3, Buf{0x1111, 0x2222});
    OutBuffer = buffer.data();
    BufferFrames = 2;
    FramesFilled = 0;
    OweTicks(100);
    RenderTicks();
    EXPECT_EQ(FramesFilled, 2);
    EXPECT_TRUE(TicksPending);
    EXPECT_EQ(TicksDone, 11u);

    // Called again while still full (the contract says callers check first):
    // nothing is rendered, nothing written, the ticks stay owed.
    const uint64_t calls = StubDMACalls;
    TicksPending = false;
    RenderTicks();
    EXPECT_EQ(StubDMACalls, calls);
    EXPECT_EQ(FramesFilled, 2);
    EXPECT_TRUE(TicksPending);
    EXPECT_EQ(TicksDone, 11u);
    EXPECT_EQ(buffer[2].Left, 0x1111);
    EXPECT_EQ(buffer[2].Right, 0x2222);

    // No buffer at all behaves the same.
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
    RenderTicks();
    EXPECT_EQ(StubDMACalls, calls);
}

TEST(YMFrames, ClocksOutsideTheFrameCountersRangeStillMakeFrames)
{
    // Below one tick per frame every tick completes a frame; far above 255
    // ticks per frame the counters do not wrap.
    // YMStepPerSample of a 200 kHz, 40 MHz and 200 MHz sound-chip clock; the
    // ticks rendered complete exactly `frames` frames.
    const struct {
        double clock;
        int32_t step;
        uint32_t ticks;
        size_t frames;
    } cases[] = {
        {200000.0, 37152, 100, 100},        // 0.567 ticks per frame
        {40000000.0, 7430385, 1133, 10},    // 113.4 ticks per frame
        {200000000.0, 37151927, 5668, 10},  // 566.9 ticks per frame
    };
    for (const auto& c : cases) {
        FreshChip(false);
        YMStepPerSample = c.step;
        ResetYM();
        WriteYMRegister(7, 0x3F);
        WriteYMRegister(8, 15);
        const auto frames = RenderTicksCollect(c.ticks);
        EXPECT_EQ(frames.size(), c.frames) << c.clock;
        for (const Buf& f : frames)
            EXPECT_EQ(f.Left, 19076) << c.clock;
    }
    YMStepPerSample = aytest::kDefaultStepPerSample;
}

}  // namespace

namespace {

// A script of register writes, applied between rendering chunks.
struct ScriptStep {
    uint32_t ticks;                              // ticks to render first
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // then these writes
};

constexpr uint8_t kMonoSwitch = 0xFF;  // "register" of a script: YMMono and its tables

void ApplyWrite(uint8_t reg, uint8_t value)
{
    if (reg == kMonoSwitch) {
        YMMono = value != 0;
        BuildVolumeTables();
    } else {
        WriteYMRegister(reg, value);
    }
}

const std::vector<ScriptStep>& BusyScript()
{
    static const std::vector<ScriptStep> script = {
        {1, {{0, 5}, {2, 9}, {4, 1}, {6, 3}, {7, 0x30}, {8, 0x10}, {9, 0x0C}, {10, 0x10},
             {11, 3}, {13, 0x0E}}},
        {700, {{7, 0x06}, {8, 0x0F}}},                   // noise on A, B, C
        {333, {{13, 0x0A}, {11, 0}, {12, 0}}},           // envelope every tick
        {1500, {{9, 0x1F}, {7, 0x3F}}},                  // everything off
        {64, {{7, 0x00}, {1, 0x0F}, {0, 0xFF}}},         // everything on
        {2048, {{13, 0x08}, {10, 0x07}, {11, 0x40}}},
        {5, {{8, 0x00}, {9, 0x10}, {6, 0x1F}}},
        {4000, {}},
    };
    return script;
}

// Levels all 0 (fixed level 0, or an envelope that holds at 0, or one that
// moves while no channel follows it) while the generators run at periods
// of every kind, then audible: the render loop only moves the generators
// on while the chip adds nothing, and their state must come out as tick by
// tick.
const std::vector<ScriptStep>& SilentScript()
{
    static const std::vector<ScriptStep> script = {
        {1, {{0, 7}, {2, 1}, {4, 0}, {6, 1}, {7, 0x00}, {8, 0}, {9, 0}, {10, 0},
             {11, 2}, {12, 0}, {13, 0x08}}},              // envelope moves, unused
        {997, {{0, 0x34}, {1, 0x01}, {2, 3}, {6, 0x1F}, {7, 0x38}}},
        {1301, {{0, 2}, {6, 0}, {11, 0}}},               // periods below the counts
        {259, {{13, 0x00}, {11, 1}}},                    // ramp down, then hold at 0
        {40, {{8, 0x10}, {9, 0x10}}},                    // A and B on the ramp
        {3000, {{10, 0x10}, {4, 0x55}, {5, 0x02}, {11, 7}}},  // held at 0 by then
        {1003, {{7, 0x00}, {8, 0x0F}, {9, 0x0A}}},       // audible, the envelope still held
        {2000, {}},
    };
    return script;
}

// Short render calls with one thing changed between them: each must reach
// the next call (the loop keeps what it works out from the flags, levels and
// envelope while they stay the same).
const std::vector<ScriptStep>& ShortCallsScript()
{
    static const std::vector<ScriptStep> script = {
        // Fixed levels only, the envelope running unused.
        {1, {{0, 5}, {2, 7}, {4, 3}, {6, 2}, {7, 0x38}, {8, 5}, {9, 0x0A}, {10, 0x0C},
             {11, 2}, {13, 0x0E}}},
        {13, {{8, 6}}},                 // a fixed level
        {7, {{kMonoSwitch, 1}}},        // the level tables
        {11, {{kMonoSwitch, 0}}},
        {400, {{7, 0x3F}}},             // tones and noise off (the noise well mixed by now)
        {6, {{7, 0x38}}},               // noise off
        {6, {{7, 0x30}}},               // noise on A
        {40, {{7, 0x38}}},
        {6, {{7, 0x39}}},               // tone off on A
        {6, {{7, 0x07}}},               // tones off, noise on
        {6, {{7, 0x38}}},
        {5, {{13, 0x09}, {11, 1}}},     // ramp down, then hold at 0
        {60, {{8, 7}}},                 // held by now
        {3, {{13, 0x09}}},              // the same shape again starts the ramp
        {5, {{8, 0x10}}},               // A follows it from there
        {20, {{9, 0x10}}},
        {40, {{8, 0x00}, {9, 0x00}, {10, 0x00}}},  // every level 0
        {5, {{9, 0x01}}},
        {40, {}},
    };
    return script;
}

// A silent chip in short render calls (the calls after DMA sound sized
// slices): from one tick to a little over a block, with the generators at
// periods of every kind, the envelope moving unused and then holding, and a
// buffer that fills now and then within a call.
const std::vector<ScriptStep>& SilentShortCallsScript()
{
    static const std::vector<ScriptStep> script = {
        {1, {{0, 3}, {2, 1}, {4, 0}, {6, 2}, {7, 0x00}, {8, 0}, {9, 0}, {10, 0},
             {11, 3}, {13, 0x0E}}},                        // envelope moves, unused
        {5, {}}, {1, {}}, {64, {}}, {63, {}}, {65, {}}, {2, {}},
        {7, {{0, 0x21}}}, {3, {{6, 0x1F}}}, {11, {{0, 0}, {1, 1}}},
        {12, {{13, 0x09}, {11, 1}}},                       // ramp down, then hold at 0
        {50, {}}, {5, {}}, {2, {{7, 0x3F}}}, {33, {{4, 0x13}}}, {9, {}}, {64, {}},
        {17, {{8, 3}}},                                    // audible
        {6, {{8, 0}}}, {41, {}}, {4, {}},
    };
    return script;
}

// With exactly one tick per frame every frame is one tick's mixed value,
// so the render loop can be compared with YMTick and MixTick called one
// tick at a time on the same register writes.
void ExpectRenderLoopMatchesTicks(const std::vector<ScriptStep>& script)
{
    // Both builds of the filtered loop: for AVX2 hosts (where there is one)
    // and the portable one.
    for (bool wide : {true, false})
    for (bool filter : {false, true}) {
        for (bool dma : {false, true}) {
            WideFilter = wide && WideFilterAvailable;
            FreshChip(filter);
            YMStepPerSample = 65536;
            ResetYM();
            StubDMAPlaying = dma;
            StubDMALeft = -3000;
            StubDMARight = 2500;
            std::vector<Buf> rendered;
            for (const ScriptStep& step : script) {
                const auto part = RenderTicksCollect(step.ticks, 97);
                rendered.insert(rendered.end(), part.begin(), part.end());
                for (const auto& [reg, value] : step.writes)
                    ApplyWrite(reg, value);
            }
            const uint16_t toneCounts[3] = {ToneCountA, ToneCountB, ToneCountC};
            const uint8_t toneOuts[3] = {ToneOutA, ToneOutB, ToneOutC};
            const uint16_t noiseCount = NoiseCount;
            const uint32_t noiseShift = NoiseShift, envCount = EnvCount;
            const bool envActive = EnvActive;
            const int16_t envPos = EnvPos;
            const int32_t filtIndex = FiltIndex;

            FreshChip(filter);
            YMStepPerSample = 65536;
            ResetYM();
            StubDMAPlaying = dma;
            StubDMALeft = -3000;
            StubDMARight = 2500;
            std::vector<Buf> ticked;
            for (const ScriptStep& step : script) {
                for (uint32_t t = 0; t < step.ticks; ++t) {
                    YMTick();
                    SumL = SumR = 0;
                    MixTick();
                    auto clamp = [](int64_t v) {
                        return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
                    };
                    ticked.push_back(Buf{clamp(SumL), clamp(SumR)});
                }
                for (const auto& [reg, value] : step.writes)
                    ApplyWrite(reg, value);
            }
            ASSERT_EQ(rendered.size(), ticked.size());
            for (size_t i = 0; i < ticked.size(); ++i) {
                ASSERT_EQ(rendered[i].Left, ticked[i].Left)
                    << "tick " << i << " filter " << filter << " dma " << dma << " wide " << wide;
                ASSERT_EQ(rendered[i].Right, ticked[i].Right)
                    << "tick " << i << " filter " << filter << " dma " << dma << " wide " << wide;
            }
            EXPECT_EQ(ToneCountA, toneCounts[0]);
            EXPECT_EQ(ToneCountB, toneCounts[1]);
            EXPECT_EQ(ToneCountC, toneCounts[2]);
            EXPECT_EQ(ToneOutA, toneOuts[0]);
            EXPECT_EQ(ToneOutB, toneOuts[1]);
            EXPECT_EQ(ToneOutC, toneOuts[2]);
            EXPECT_EQ(NoiseCount, noiseCount);
            EXPECT_EQ(NoiseShift, noiseShift);
            EXPECT_EQ(EnvCount, envCount);
            EXPECT_EQ(EnvPos, envPos);
            EXPECT_EQ(EnvActive, envActive);
            EXPECT_EQ(FiltIndex, filtIndex);
        }
    }
    StubDMAPlaying = false;
    WideFilter = WideFilterAvailable;
    YMStepPerSample = aytest::kDefaultStepPerSample;
}

}  // namespace

TEST(YMRenderLoop, MatchesTickByTickMixing)
{
    ExpectRenderLoopMatchesTicks(BusyScript());
}

TEST(YMRenderLoop, SilentChipMovesTheGeneratorsOnAsTickByTick)
{
    ExpectRenderLoopMatchesTicks(SilentScript());
}

TEST(YMRenderLoop, ChangesBetweenShortCallsReachTheNextCall)
{
    ExpectRenderLoopMatchesTicks(ShortCallsScript());
}

TEST(YMRenderLoop, SilentChipInShortCallsMovesTheGeneratorsOnAsTickByTick)
{
    ExpectRenderLoopMatchesTicks(SilentShortCallsScript());
}
