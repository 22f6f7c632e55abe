// The parts of one tick's mixing shared by MixTick and the render loops
// (private to the ay library).
#pragma once

#include <cstdint>

#include "ay/ay.h"
#include "ay/ay_state.h"

namespace ay_detail {

// Calls of BuildVolumeTables: the render loops take their levels from the
// tables as it leaves them.
extern uint32_t VolumesBuilt;

// 32-bit sum that wraps instead of overflowing (only an out-of-range DMA
// sample could make it wrap; the chip's levels alone stay far below).
[[gnu::always_inline]] inline int32_t AddWrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The level-table index of a channel: the envelope's position when it
// follows the envelope, else its fixed level v (0..15) at 2v + 1.
[[gnu::always_inline]] inline uint32_t LevelIndex(bool envelope, uint8_t amplitude)
{
    return envelope ? (static_cast<uint32_t>(EnvPos) & 31u)
                    : ((amplitude & YMFixedLevelMask) * 2u + 1u);
}

}  // namespace ay_detail
