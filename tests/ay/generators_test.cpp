// Tone, noise and envelope generators stepped tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ay_test_util.h"

namespace {

using aytest::FreshChip;

// Channel c's 12-bit period spans R(2c), the low byte, and R(2c+1), the high byte; 0x0FFF goes out
// as 0xFF then 0x0F.
void SetTonePeriod(int channel, uint16_t period)
{
    WriteYMRegister(static_cast<uint8_t>(2 * channel), static_cast<uint8_t>(period & 0xFF));
    WriteYMRegister(static_cast<uint8_t>(2 * channel + 1), static_cast<uint8_t>(period >> 8));
}

// Maps 0, 1 and 2 to A, B and C; any other number reads channel C.
uint8_t ToneOut(int channel)
{
    return channel == 0 ? ToneOutA : channel == 1 ? ToneOutB : ToneOutC;
}

// Ticks (1-based) at which the channel's flip-flop changed.
std::vector<int> ToggleTicks(int channel, int ticks)
{
    std::vector<int> at;
    // Starts from the output before the first tick, so a toggle on tick 1 is caught too.
    uint8_t last = ToneOut(channel);
    for (int t = 1; t <= ticks; ++t) {
        YMTick();
        if (ToneOut(channel) != last)
            at.push_back(t);
        last = ToneOut(channel);
    }
    return at;
}

TEST(YMTone, FlipFlopTogglesEveryPeriodTicks)
{
    const struct {
        uint16_t period;
        int every;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {5, 5}, {284, 284}, {0x0FFF, 4095}};
    for (int channel = 0; channel < 3; ++channel) {
        for (const auto& c : cases) {
            FreshChip(true);
            SetTonePeriod(channel, c.period);
            // Exactly six toggles in six periods, the first a full period after reset, so the
            // counter starts from zero after FreshChip.
            const std::vector<int> at = ToggleTicks(channel, c.every * 6);
            ASSERT_EQ(at.size(), 6u) << "channel " << channel << " period " << c.period;
            for (size_t i = 0; i < at.size(); ++i)
                EXPECT_EQ(at[i], c.every * static_cast<int>(i + 1))
                    << "channel " << channel << " period " << c.period;
        }
    }
}

TEST(YMTone, ChannelsRunIndependently)
{
    FreshChip(true);
    SetTonePeriod(0, 3);
    SetTonePeriod(1, 7);
    SetTonePeriod(2, 11);
    int togglesA = 0, togglesB = 0, togglesC = 0;
    // These start at 0 because reset leaves every flip-flop output at 0.
    uint8_t a = 0, b = 0, c = 0;
    // 462 ticks is a common multiple of the three periods: 462 / 3 = 154, 462 / 7 = 66 and 462 /
    // 11 = 42 toggles, all exact, so any leak between channels changes a count.
    for (int t = 0; t < 3 * 7 * 11 * 2; ++t) {
        YMTick();
        togglesA += ToneOutA != a;
        togglesB += ToneOutB != b;
        togglesC += ToneOutC != c;
        a = ToneOutA, b = ToneOutB, c = ToneOutC;
    }
    EXPECT_EQ(togglesA, 154);
    EXPECT_EQ(togglesB, 66);
    EXPECT_EQ(togglesC, 42);
}

TEST(YMTone, LoweringPeriodBelowCountTogglesOnNextTick)
{
    FreshChip(true);
    SetTonePeriod(0, 1000);
    // Halfway through a 1000-tick period the counter is near 500, already past the 100 written
    // next, and the output is still 0.
    for (int t = 0; t < 500; ++t)
        YMTick();
    ASSERT_EQ(ToneOutA, 0);
    // The counter now exceeds the new period, so the chip must toggle at once rather than run up
    // to the old one.
    SetTonePeriod(0, 100);
    YMTick();
    EXPECT_EQ(ToneOutA, 1);
    // ... and the next toggle comes a full new period later.
    const std::vector<int> at = ToggleTicks(0, 100);
    EXPECT_EQ(at, std::vector<int>{100});
}

// Ticks (1-based) at which the noise shift register stepped.
std::vector<int> NoiseStepTicks(int ticks)
{
    std::vector<int> at;
    for (int t = 1; t <= ticks; ++t) {
        const uint32_t before = NoiseShift;
        const uint16_t countBefore = NoiseCount;
        YMTick();
        // A step is seen as either a changed register or a counter that fell back, so a step that
        // leaves the register value as it was still counts.
        if (NoiseShift != before || NoiseCount < countBefore)
            at.push_back(t);
    }
    return at;
}

TEST(YMNoise, StepsEveryTwicePeriodTicks)
{
    const struct {
        uint8_t r6;
        int every;
    } cases[] = {{0, 2}, {1, 2}, {2, 4}, {16, 32}, {31, 62}, {0xFF, 62}};  // R6 keeps 5 bits
    for (const auto& c : cases) {
        FreshChip(true);
        WriteYMRegister(6, c.r6);
        const std::vector<int> at = NoiseStepTicks(c.every * 5);
        ASSERT_EQ(at.size(), 5u) << "R6 = " << int(c.r6);
        for (size_t i = 0; i < at.size(); ++i)
            EXPECT_EQ(at[i], c.every * static_cast<int>(i + 1)) << "R6 = " << int(c.r6);
    }
}

TEST(YMNoise, OutputIsShiftedOutBitAndFirstStepRaisesIt)
{
    FreshChip(true);
    // Reset leaves the register at 0xFFFF, so bit 16, the output, is 0; at R6 = 0 the first step
    // only comes on tick 2, when bit 15 (a 1) moves to bit 16.
    YMTick();
    EXPECT_EQ((NoiseShift >> 16) & 1, 0u) << "tick 1";
    YMTick();
    EXPECT_EQ((NoiseShift >> 16) & 1, 1u) << "tick 2: old bit 15 shifted out";
    // Each step moves bit 15 to the output and feeds the inverse of
    // bit 16 xor bit 13 into bit 0.
    for (int step = 0; step < 200; ++step) {
        // At R6 = 0 a step takes exactly two ticks, so x is the state one step before the check.
        const uint32_t x = NoiseShift;
        YMTick();
        YMTick();
        EXPECT_EQ((NoiseShift >> 16) & 1, (x >> 15) & 1);
        EXPECT_EQ(NoiseShift & 1, 1u ^ (((x >> 16) ^ (x >> 13)) & 1u));
        // Nothing may spill beyond bit 16: the register stays 17 bits wide.
        EXPECT_EQ(NoiseShift >> 17, 0u);
    }
}

TEST(YMNoise, ShiftRegisterHasMaximalPeriod)
{
    // A 17-bit register with feedback from bits 16 and 13 runs through
    // 2^17 - 1 states before it repeats; a wrong tap or width shows up here.
    FreshChip(true);
    const uint32_t start = NoiseShift;
    uint32_t steps = 0;
    do {
        YMTick();
        YMTick();
        ++steps;
    } while (NoiseShift != start && steps <= (1u << 17));
    EXPECT_EQ(steps, (1u << 17) - 1);
}

// Expected envelope positions of the first `steps` steps of a shape, written
// from the chip's shape descriptions rather than from its step procedures.
std::vector<int> ExpectedEnvelope(int shape, int steps)
{
    // Every rise or fall runs through all 32 positions, 31 down to 0 or 0 up to 31.
    std::vector<int> p;
    auto down = [&] { for (int i = 31; i >= 0; --i) p.push_back(i); };
    auto up = [&] { for (int i = 0; i <= 31; ++i) p.push_back(i); };
    // Shapes that repeat go around this loop again; shapes that hold fill the rest of the run
    // inside their branch, and resize trims the overshoot of the last whole run.
    while (static_cast<int>(p.size()) < steps) {
        // Shapes 0 to 3 and 9 fall once and stay at 0; 4 to 7 and 15 rise once and drop to 0; 11
        // and 13 hold at 31 instead.
        if (shape <= 3 || shape == 9) {
            down();
            while (static_cast<int>(p.size()) < steps) p.push_back(0);
        } else if ((shape >= 4 && shape <= 7) || shape == 15) {
            up();
            while (static_cast<int>(p.size()) < steps) p.push_back(0);
        } else if (shape == 8) {
            down();
        } else if (shape == 10) {
            down();
            up();
        } else if (shape == 11) {
            down();
            while (static_cast<int>(p.size()) < steps) p.push_back(31);
        } else if (shape == 12) {
            up();
        } else if (shape == 13) {
            up();
            while (static_cast<int>(p.size()) < steps) p.push_back(31);
        } else if (shape == 14) {
            up();
            down();
        }
    }
    p.resize(static_cast<size_t>(steps));
    return p;
}

TEST(YMEnvelope, EveryShapeRunsThroughItsPositions)
{
    // A triangle cycle is 64 steps, so 160 steps are five runs of 32.
    constexpr int kSteps = 160;  // 2.5 cycles of a triangle
    for (int shape = 0; shape < 16; ++shape) {
        FreshChip(true);
        // Period 1 makes one envelope step per tick, so each tick's position can be checked.
        WriteYMRegister(11, 1);
        WriteYMRegister(12, 0);
        WriteYMRegister(13, static_cast<uint8_t>(shape));
        std::vector<int> got;
        for (int t = 0; t < kSteps; ++t) {
            YMTick();
            got.push_back(EnvPos);
        }
        EXPECT_EQ(got, ExpectedEnvelope(shape, kSteps)) << "shape " << shape;
    }
}

TEST(YMEnvelope, TriangleRepeatsEndValues)
{
    FreshChip(true);
    WriteYMRegister(11, 1);
    // Shape 0x0E rises, then falls; R12 is still 0 from reset, so the period is 1.
    WriteYMRegister(13, 0x0E);
    std::vector<int> got;
    for (int t = 0; t < 34; ++t) {
        YMTick();
        got.push_back(EnvPos);
    }
    std::vector<int> want;
    for (int i = 0; i <= 31; ++i)
        want.push_back(i);
    // The top position comes twice, once as the last step up and again as the first step down,
    // before 30.
    want.push_back(31);
    want.push_back(30);
    EXPECT_EQ(got, want);
}

TEST(YMEnvelope, StepsEveryPeriodTicks)
{
    const struct {
        uint16_t period;
        int every;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 7}, {0x0100, 256}, {0x1234, 0x1234}};
    for (const auto& c : cases) {
        FreshChip(true);
        WriteYMRegister(11, static_cast<uint8_t>(c.period & 0xFF));
        WriteYMRegister(12, static_cast<uint8_t>(c.period >> 8));
        WriteYMRegister(13, 0x0C);  // saw up: every step changes the position
        std::vector<int> at;
        int last = EnvPos;
        for (int t = 1; t <= c.every * 4; ++t) {
            YMTick();
            if (EnvPos != last)
                at.push_back(t);
            last = EnvPos;
        }
        // The first step comes on the first tick after the shape write.
        EXPECT_EQ(at, (std::vector<int>{1, 1 + c.every, 1 + 2 * c.every, 1 + 3 * c.every}))
            << "period " << c.period;
    }
}

TEST(YMEnvelope, StandsStillAfterResetUntilShapeWritten)
{
    FreshChip(true);
    // After reset no shape has been written, so the envelope is inactive and its position stays at
    // 0.
    for (int t = 0; t < 100; ++t) {
        YMTick();
        ASSERT_EQ(EnvPos, 0);
    }
}

}  // namespace
