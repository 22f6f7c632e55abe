// DMA samples of ticks kept for a later render (DeferTicks): the render takes
// them before it asks the DMA sound for more (private to the ay library).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ay/ay.h"

namespace ay_detail {

// The DMA sample pairs of ticks that DeferTicks kept, oldest first.
constexpr uint32_t kDeferRoom = 4096;
extern int32_t DeferredPairs[2 * kDeferRoom];
extern uint32_t DeferredFirst;  // the next pair to take
extern uint32_t DeferredEnd;    // one past the last pair kept

// GetDMASamples for the render: the kept pairs first.
inline void TakeDMASamples(int32_t* Pairs, uint32_t Count)
{
    if (DeferredFirst != DeferredEnd) [[unlikely]] {
        const uint32_t k = std::min(Count, DeferredEnd - DeferredFirst);
        std::memcpy(Pairs, DeferredPairs + 2 * static_cast<size_t>(DeferredFirst), 2 * sizeof(int32_t) * k);
        DeferredFirst += k;
        if (DeferredFirst == DeferredEnd)
            DeferredFirst = DeferredEnd = 0;
        Pairs += 2 * static_cast<size_t>(k);
        Count -= k;
        if (Count == 0)
            return;
    }
    GetDMASamples(Pairs, Count);
}

// GetDMASample for the render (Left and Right are 0): the kept pairs first.
inline void TakeDMASample(int32_t& Left, int32_t& Right)
{
    if (DeferredFirst != DeferredEnd) [[unlikely]] {
        Left = DeferredPairs[2 * DeferredFirst];
        Right = DeferredPairs[2 * DeferredFirst + 1];
        if (++DeferredFirst == DeferredEnd)
            DeferredFirst = DeferredEnd = 0;
        return;
    }
    GetDMASample(Left, Right);
}

}  // namespace ay_detail
