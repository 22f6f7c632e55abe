// The per-tick steps of the generators, one body each, shared by YMTick (on
// the chip's state) and the render loops (on locals of a render call); and
// the envelope's step procedure (private to the ay library).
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

// One tick of a tone counter: true when it restarts, which toggles the
// flip-flop (periods 0 and 1 both restart on every tick; a period lowered
// below the count restarts on the next tick). The counter never passes 16
// bits: tone periods have 12.
template <class TCount>
[[gnu::always_inline]] inline bool StepTone(TCount& count, uint32_t period)
{
    count = static_cast<TCount>(count + 1u);
    if (count < period)
        return false;
    count = 0;
    return true;
}

// The noise shift register's step: the bit shifted in is the inverse of
// bit 16 xor bit 13; the output is bit 16.
[[gnu::always_inline]] inline uint32_t NextNoiseShift(uint32_t x)
{
    return (((x << 1) | 1u) ^ (((x >> 16) ^ (x >> 13)) & 1u)) & 0x1FFFFu;
}

// One tick of the noise generator: it steps on a tick that leaves its count
// even and at least `limit` (2 x R6), so every 2 x R6 ticks (R6 = 0 acts as 1).
template <class TCount>
[[gnu::always_inline]] inline void StepNoise(TCount& count, uint32_t& shift, uint32_t limit)
{
    count = static_cast<TCount>(count + 1u);
    if ((count & 1u) == 0 && count >= limit) {
        count = 0;
        shift = NextNoiseShift(shift);
    }
}

// One tick of the envelope counter: a tick that finds it at 0 makes an
// envelope step (`step`), then it counts up to `period` (0 acts as 1).
template <class TStep>
[[gnu::always_inline]] inline void StepEnvelope(uint32_t& count, uint32_t period, TStep step)
{
    if (count == 0)
        step();
    if (++count >= period)
        count = 0;
}

// YMTick: one tick of every generator on the chip's state.
inline void TickGenerators()
{
    if (StepTone(ToneCountA, YMRegisters.ToneA()))
        ToneOutA ^= 1u;
    if (StepTone(ToneCountB, YMRegisters.ToneB()))
        ToneOutB ^= 1u;
    if (StepTone(ToneCountC, YMRegisters.ToneC()))
        ToneOutC ^= 1u;
    StepNoise(NoiseCount, NoiseShift, 2u * YMRegisters.Noise());
    StepEnvelope(EnvCount, YMRegisters.EnvPeriod(), [] { EnvStep(); });
}

}  // namespace ay_detail
