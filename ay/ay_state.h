// Internal state of the sound-chip model and the frame builder, visible for
// diagnostics and tests. Other subsystems use ay/ay.h only.
#pragma once

#include <cstdint>

#include "ay/ay.h"

// Tone generators: counters and flip-flops (0 or 1).
extern uint16_t ToneCountA, ToneCountB, ToneCountC;
extern uint8_t ToneOutA, ToneOutB, ToneOutC;

// Noise generator: counter and 17-bit shift register (output = bit 16).
extern uint16_t NoiseCount;
extern uint32_t NoiseShift;

// Envelope generator. EnvPos is -1 or 32 right after a shape write; the mixer
// only ever sees 0..31. EnvActive is the direction flag of the triangle shapes.
extern uint32_t EnvCount;
extern int16_t EnvPos;
extern bool EnvActive;

// Mixer flags derived from R7 and from bit 4 of R8-R10 (true = fixed level).
extern bool ToneOnA, ToneOnB, ToneOnC;
extern bool NoiseOnA, NoiseOnB, NoiseOnC;
extern bool FixedVolA, FixedVolB, FixedVolC;

// Frame building. SampleAcc is 16-bit-fraction fixed point whose integer part
// is the ticks due for the current frame. The counters are wider than one
// frame ever needs at sensible clocks so that no sound-chip clock makes them wrap.
extern int64_t SumL, SumR;
extern uint32_t TicksInSample;
extern int64_t SampleAcc;

// Filtered rendering has two copies of its filter loop that give the same
// values: a wide one (x86-64 hosts with AVX2) and a portable one. RenderTicks
// uses the wide one when WideFilter is set (the start value) and the host has
// it; tests clear WideFilter to check the portable one.
extern const bool WideFilterAvailable;
extern bool WideFilter;
