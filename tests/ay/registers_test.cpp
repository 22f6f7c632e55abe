// Register file: masks, side effects of the setters, ignored registers, reset.
#include <gtest/gtest.h>

#include <cstring>

#include "ay_test_util.h"

namespace {

using aytest::FreshChip;

TEST(YMRegisters, WritesStoreMaskedValues)
{
    FreshChip(true);
    // Value written, then the stored value expected for R0..R15.
    struct Case {
        uint8_t value;
        // Expected masks: R1, R3, R5 and R13 keep 4 bits, R6 and R8 to R10 keep 5, R7 keeps 6 and
        // the rest keep all 8; for example 0xA5 & 0x3F = 0x25 in R7.
        uint8_t stored[16];
    };
    const Case cases[] = {
        {0xFF, {0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0x3F, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F,
                0xFF, 0xFF}},
        {0xA5, {0xA5, 0x05, 0xA5, 0x05, 0xA5, 0x05, 0x05, 0x25, 0x05, 0x05, 0x05, 0xA5, 0xA5, 0x05,
                0xA5, 0xA5}},
        {0x5A, {0x5A, 0x0A, 0x5A, 0x0A, 0x5A, 0x0A, 0x1A, 0x1A, 0x1A, 0x1A, 0x1A, 0x5A, 0x5A, 0x0A,
                0x5A, 0x5A}},
    };
    for (const Case& c : cases) {
        for (uint8_t r = 0; r < 16; ++r) {
            // Writing R13 restarts the envelope along the way; only the stored bytes are checked
            // here.
            WriteYMRegister(r, c.value);
            EXPECT_EQ(YMRegisters.Regs[r], c.stored[r]) << "R" << int(r) << " := " << int(c.value);
        }
    }
}

TEST(YMRegisters, FieldsComposeFromRegisterBytes)
{
    FreshChip(true);
    // R1 = 0x12 keeps only 0x02, so tone A reads 0x0234; R11 and R12 together give the full 16-bit
    // envelope period 0xABCD.
    const uint8_t values[14] = {0x34, 0x12, 0x78, 0x06, 0xBC, 0x0A, 0x11, 0x2A,
                                0x0F, 0x10, 0x07, 0xCD, 0xAB, 0x0E};
    for (uint8_t r = 0; r < 14; ++r)
        WriteYMRegister(r, values[r]);
    EXPECT_EQ(YMRegisters.ToneA(), 0x0234);  // R1 keeps its low 4 bits
    EXPECT_EQ(YMRegisters.ToneB(), 0x0678);
    EXPECT_EQ(YMRegisters.ToneC(), 0x0ABC);
    EXPECT_EQ(YMRegisters.Noise(), 0x11);
    EXPECT_EQ(YMRegisters.Mixer(), 0x2A);
    EXPECT_EQ(YMRegisters.AmplitudeA(), 0x0F);
    EXPECT_EQ(YMRegisters.AmplitudeB(), 0x10);
    EXPECT_EQ(YMRegisters.AmplitudeC(), 0x07);
    EXPECT_EQ(YMRegisters.EnvPeriod(), 0xABCD);
    EXPECT_EQ(YMRegisters.EnvShape(), 0x0E);
}

TEST(YMRegisters, MixerAndAmplitudeFlagsFollowTheirBits)
{
    FreshChip(true);
    struct MixCase {
        uint8_t value;
        bool toneA, toneB, toneC, noiseA, noiseB, noiseC;
    };
    // The mixer bits disable when set: bits 0 to 2 turn tone off for A, B and C, bits 3 to 5 turn
    // noise off.
    const MixCase mixes[] = {
        {0x00, true, true, true, true, true, true},
        {0x3F, false, false, false, false, false, false},
        {0x01, false, true, true, true, true, true},
        {0x02, true, false, true, true, true, true},
        {0x04, true, true, false, true, true, true},
        {0x08, true, true, true, false, true, true},
        {0x10, true, true, true, true, false, true},
        {0x20, true, true, true, true, true, false},
        {0xC0, true, true, true, true, true, true},  // bits 6-7 are dropped
    };
    for (const MixCase& m : mixes) {
        WriteYMRegister(7, m.value);
        EXPECT_EQ(ToneOnA, m.toneA) << int(m.value);
        EXPECT_EQ(ToneOnB, m.toneB) << int(m.value);
        EXPECT_EQ(ToneOnC, m.toneC) << int(m.value);
        EXPECT_EQ(NoiseOnA, m.noiseA) << int(m.value);
        EXPECT_EQ(NoiseOnB, m.noiseB) << int(m.value);
        EXPECT_EQ(NoiseOnC, m.noiseC) << int(m.value);
    }

    // Bit 4 of R8-R10 hands the level to the envelope; bits 5-7 are dropped.
    const struct {
        uint8_t value;
        bool fixed;
    } amps[] = {{0x00, true}, {0x0F, true}, {0x10, false}, {0x1F, false}, {0xEF, true}};
    for (const auto& a : amps) {
        WriteYMRegister(8, a.value);
        WriteYMRegister(9, a.value);
        WriteYMRegister(10, a.value);
        EXPECT_EQ(FixedVolA, a.fixed) << int(a.value);
        EXPECT_EQ(FixedVolB, a.fixed) << int(a.value);
        EXPECT_EQ(FixedVolC, a.fixed) << int(a.value);
    }
}

TEST(YMRegisters, RegistersSixteenAndUpAreIgnored)
{
    FreshChip(true);
    for (uint8_t r = 0; r < 16; ++r)
        WriteYMRegister(r, static_cast<uint8_t>(0x11 * r));
    // The envelope state and the flags are saved as well, because a write that reached R13, R7 or
    // R8 would change them.
    TRegisterAY before = YMRegisters;
    const int16_t envPos = EnvPos;
    const uint32_t envCount = EnvCount;
    const bool toneOnA = ToneOnA, fixedA = FixedVolA;
    for (int r : {16, 17, 100, 255})
        WriteYMRegister(static_cast<uint8_t>(r), 0xFF);
    // Only the 16 real registers are compared.
    EXPECT_EQ(std::memcmp(before.Regs, YMRegisters.Regs, 16), 0);
    EXPECT_EQ(EnvPos, envPos);
    EXPECT_EQ(EnvCount, envCount);
    EXPECT_EQ(ToneOnA, toneOnA);
    EXPECT_EQ(FixedVolA, fixedA);
}

TEST(YMRegisters, ShapeWriteRestartsEnvelopeEvenWithSameValue)
{
    FreshChip(true);
    WriteYMRegister(11, 1);
    WriteYMRegister(12, 0);
    for (uint8_t shape : {0x0D, 0x0B}) {  // attack, then decay
        // A shape with bit 2 set starts at position 0; without it, at 31.
        const int first = (shape & 4) ? 0 : 31;
        WriteYMRegister(13, shape);
        for (int t = 0; t < 10; ++t)
            YMTick();
        // Ten steps at period 1 move the envelope off its first position, so a restart can be
        // seen.
        EXPECT_NE(EnvPos, first);
        // Writing the same shape again must still zero the counter and reactivate the envelope.
        WriteYMRegister(13, shape);
        EXPECT_EQ(EnvCount, 0u);
        EXPECT_TRUE(EnvActive);
        YMTick();
        EXPECT_EQ(EnvPos, first) << "shape " << int(shape) << " did not restart";
    }
}

TEST(YMRegisters, ResetGivesSilentStartState)
{
    FreshChip(true);
    for (uint8_t r = 0; r < 16; ++r)
        WriteYMRegister(r, 0xFF);
    // Every piece of state that reset must clear is set to something else first, including the
    // tick accounting and the filter history.
    YMSelected = 9;
    for (int t = 0; t < 1000; ++t)
        YMTick();
    FiltHistL.fill(7);
    FiltHistR.fill(-7);
    FiltIndex = 12;
    TicksPending = true;
    TicksDone = 5;
    YMTickAcc = (int64_t{3} << 32) | 0x1234;
    YMMono = true;

    ResetYM();

    for (uint8_t r = 0; r < 16; ++r)
        EXPECT_EQ(YMRegisters.Regs[r], 0) << "R" << int(r);
    EXPECT_TRUE(ToneOnA && ToneOnB && ToneOnC && NoiseOnA && NoiseOnB && NoiseOnC);
    EXPECT_TRUE(FixedVolA && FixedVolB && FixedVolC);
    EXPECT_FALSE(EnvActive);
    EXPECT_EQ(EnvPos, 0);
    EXPECT_EQ(EnvCount, 0u);
    EXPECT_EQ(ToneCountA + ToneCountB + ToneCountC + NoiseCount, 0);
    EXPECT_EQ(ToneOutA + ToneOutB + ToneOutC, 0);
    // The noise register restarts at 0xFFFF, not 0, which keeps the output at 0 until the first
    // step.
    EXPECT_EQ(NoiseShift, 0xFFFFu);
    EXPECT_EQ(YMSelected, 0);
    EXPECT_FALSE(TicksPending);
    EXPECT_EQ(TicksDone, 0u);
    EXPECT_EQ(YMTickAcc, 0);
    EXPECT_EQ(SumL, 0);
    EXPECT_EQ(SumR, 0);
    EXPECT_EQ(TicksInSample, 0u);
    // Reset is expected to leave the sample accumulator equal to the step, not at zero.
    EXPECT_EQ(SampleAcc, YMStepPerSample);
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(FiltHistL[i], 0);
        EXPECT_EQ(FiltHistR[i], 0);
    }
    EXPECT_EQ(FiltIndex, 0);
    // The level tables follow YMMono at reset.
    EXPECT_EQ(VolA_R, VolA_L);
    EXPECT_EQ(VolC_L, VolC_R);

    // With the filter off the histories are left as they are.
    FilterEnabled = false;
    FiltHistL.fill(7);
    FiltIndex = 12;
    // Direct writes to the history or index are followed by FilterInputsChanged, as the render
    // loop needs for any such write.
    FilterInputsChanged();
    ResetYM();
    EXPECT_EQ(FiltHistL[0], 7);
    EXPECT_EQ(FiltIndex, 12);
    // Puts back the globals this test changed, again telling the render loop about the direct
    // writes.
    FiltHistL.fill(0);
    FiltIndex = 0;
    FilterInputsChanged();
    YMMono = false;
    FilterEnabled = true;
}

}  // namespace
