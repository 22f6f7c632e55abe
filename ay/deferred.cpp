// Ticks kept for a later render with their DMA samples already fetched.
#include "ay/deferred.h"

#include "ay/ay_internal.h"
#include "ay/frames.h"

uint32_t DeferredTicks = 0;

namespace ay_detail {

int32_t DeferredPairs[2 * kDeferRoom];
uint32_t DeferredFirst = 0;
uint32_t DeferredEnd = 0;

void DropDeferredTicks()
{
    DeferredTicks = 0;
    DeferredFirst = DeferredEnd = 0;
}

}  // namespace ay_detail

uint32_t DeferredTicksRoom()
{
    return ay_detail::kDeferRoom - ay_detail::DeferredEnd;
}

void DeferTicks()
{
    using namespace ay_detail;
    const uint32_t n = TicksOwed() - TicksDone;
    GetDMASamples(DeferredPairs + 2 * static_cast<size_t>(DeferredEnd), n);
    DeferredEnd += n;
    DeferredTicks += n;
    OwedTicksDone();
}
