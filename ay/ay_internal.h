// Per-tick generator step shared by YMTick and the render loop (private to
// the ay library; inlined into the render loop).
#pragma once

#include <cstdint>

#include "ay/ay.h"
#include "ay/ay_state.h"

namespace ay_detail {

using TEnvStep = void (*)();
extern TEnvStep EnvStep;  // step procedure of the current envelope shape

// True when a step of the envelope would change nothing until the next shape
// write: a holding shape at the end of its ramp.
bool EnvStepIdle();
// Forgets the ticks DeferTicks kept and their DMA samples (a reset of the chip).
void DropDeferredTicks();

// One tone generator: the flip-flop toggles when the counter reaches the
// period (periods 0 and 1 both toggle on every tick).
inline void StepTone(uint16_t& count, uint8_t& out, uint16_t period)
{
    count = static_cast<uint16_t>(count + 1u);
    if (count >= period) {
        count = 0;
        out ^= 1u;
    }
}

inline void TickGenerators()
{
    const uint8_t* r = YMRegisters.Regs;

    StepTone(ToneCountA, ToneOutA, YMRegisters.ToneA());
    StepTone(ToneCountB, ToneOutB, YMRegisters.ToneB());
    StepTone(ToneCountC, ToneOutC, YMRegisters.ToneC());

    // Noise: steps every 2 x R6 ticks (R6 = 0 acts as 1). The bit shifted in
    // is the inverse of bit 16 xor bit 13; the output is bit 16.
    NoiseCount = static_cast<uint16_t>(NoiseCount + 1u);
    if ((NoiseCount & 1u) == 0 && NoiseCount >= 2u * r[6]) {
        NoiseCount = 0;
        const uint32_t x = NoiseShift;
        NoiseShift = (((x << 1) | 1u) ^ (((x >> 16) ^ (x >> 13)) & 1u)) & 0x1FFFFu;
    }

    // Envelope: one step every EnvPeriod ticks (0 acts as 1).
    if (EnvCount == 0)
        EnvStep();
    ++EnvCount;
    if (EnvCount >= YMRegisters.EnvPeriod())
        EnvCount = 0;
}

}  // namespace ay_detail
