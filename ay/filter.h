// The low-pass filter of the render loops (private to the ay library).
// Speed only (twin: FIRFilter, the dot product a tick): a tick whose input
// did not change costs an add instead of 33 multiplies.
//
// The filter's sum for a tick differs from the one of the tick before by
//   sum over k = 0..32 of Filt_K[k] x (the change of the input k ticks ago),
// and the mixed signal changes on few ticks: when a tone flip-flop or the
// noise opens or closes a gate, when the envelope moves a level, when the
// DMA sample changes. So the render loop keeps the sum of the newest tick
// and, for each of the coming ticks, what the changes seen so far add to
// its sum: a change adds its 33 contributions once, and every tick just
// picks up its own. The sums are 64-bit integers, each the exact sum the
// dot product over the history gives (they wrap modulo 2^64 where that one
// would overflow, which DesignFIR's coefficients rule out), so the values
// are those of FIRFilter, the plain filter, to the last bit.
//
// The ticks are mixed a block at a time and then filtered, in a function
// of its own: the mixing loop calls the DMA sound on every tick and keeps
// little in registers, the filter loop calls nothing on most ticks.
//
// FiltHistL, FiltHistR and FiltIndex stay as FIRFilter keeps them. Others
// change them (a reset, a seek, MixTick) and say so with FilterInputsChanged,
// as DesignFIR does for Filt_K: the state built on them is then built afresh.
#pragma once

#include <cstdint>
#include <cstring>

#include "ay/ay.h"
#include "ay/ay_state.h"
#include "ay/frames.h"

// The filter loop has a copy for x86-64 hosts with AVX2, chosen at start-up.
#if defined(__x86_64__) && defined(__GNUC__)
#define AY_WIDE_FILTER 1
#endif

namespace ay_detail {

constexpr int kTaps = 33;
constexpr int64_t kFiltOne = int64_t{1} << 24;

// Slot index kept in range even if a caller stored something odd in FiltIndex.
inline uint32_t FilterSlot()
{
    const uint32_t i = static_cast<uint32_t>(FiltIndex);
    return i < kTaps ? i : 0;
}

constexpr uint32_t kBlock = 64;     // most ticks mixed before they are filtered
constexpr uint32_t kPending = 256;  // ticks the pending sums hold
// A block that would run past the end moves what is still to come (32
// ticks) to the start, from beyond kPending - kBlock - 32: no overlap.
static_assert(kPending >= kBlock + 2 * (kTaps - 1), "the pending sums' move must not overlap");

struct TFilterState {
    bool valid = false;  // cleared by FilterInputsChanged
    int32_t index = 0;   // the FiltIndex it was built for
    alignas(32) int32_t kPairs[2 * kTaps]{};  // each coefficient twice
    alignas(32) int64_t kWide[2 * kTaps]{};   // the same, 64 bits each
    // Sums of the newest tick (two's complement).
    uint64_t sumL = 0, sumR = 0;
    // pending[2 (base + j)] and pending[2 (base + j) + 1]: what the changes
    // seen so far add to the left and right sums of the tick j ticks after
    // the next one; zero outside j = 0..31.
    uint32_t base = 0;
    alignas(32) uint64_t pending[2 * kPending]{};
};
extern TFilterState Filt;

// Builds the filter state from FiltHistL, FiltHistR, `slot` (the oldest
// input's slot) and Filt_K.
void RebuildFilter(uint32_t slot);

// Makes the filter state match the histories, FiltIndex and Filt_K, which
// others may have changed since the last render (a reset, a seek, MixTick).
inline void PrepareFilter()
{
    if (!Filt.valid || Filt.index != FiltIndex)
        RebuildFilter(FilterSlot());
}

// The filter's part of a render call, in locals.
struct TFilterRun {
    uint64_t sumL, sumR;  // sums of the newest tick
    uint32_t slot;        // history slot of the next tick

    static TFilterRun Start(uint32_t slot) { return TFilterRun{Filt.sumL, Filt.sumR, slot}; }

    // Back into the filter state, and FiltIndex as FIRFilter would leave it.
    void Store() const
    {
        Filt.sumL = sumL;
        Filt.sumR = sumR;
        Filt.index = static_cast<int32_t>(slot);
        FiltIndex = static_cast<int32_t>(slot);
    }
};

// The newest filter input of both sides (the tick before the slot's) into
// mixed[0], mixed[1]: a block's pairs start with the tick before its own.
[[gnu::always_inline]] inline void StartBlock(int32_t* mixed, uint32_t slot)
{
    const uint32_t newest = slot == 0 ? kTaps - 1 : slot - 1;
    mixed[0] = FiltHistL[newest];
    mixed[1] = FiltHistR[newest];
}

// Adds what a change of the inputs by (dL, dR) on a tick adds to the sums of
// that tick and of the 32 after it; p points to that tick's pending pair.
[[gnu::always_inline]] inline void AddChangeImpl(uint64_t* p, int64_t dL, int64_t dR)
{
    const int32_t* k = Filt.kPairs;
    if (dL == static_cast<int32_t>(dL) && dR == static_cast<int32_t>(dR)) {
        // Narrow products: the usual case, and the one that vectorizes.
        const int32_t l = static_cast<int32_t>(dL), r = static_cast<int32_t>(dR);
        for (int i = 0; i < 2 * kTaps; ++i)
            p[i] += static_cast<uint64_t>(int64_t{(i & 1) ? r : l} * k[i]);
    } else {
        // |change| < 2^32 and |coefficient| <= 2^31: products fit 64 bits.
        for (int i = 0; i < 2 * kTaps; ++i)
            p[i] += static_cast<uint64_t>(((i & 1) ? dR : dL) * k[i]);
    }
}

using V2u = uint64_t __attribute__((vector_size(16)));
using V2q = int64_t __attribute__((vector_size(16)));
using V2i = int32_t __attribute__((vector_size(8)));

// Filters n mixed ticks and adds them to the frames; true when the last of
// them filled the buffer. mixed holds left, right pairs: the tick before the
// block's, then those of its n ticks. Kept apart from the mixing loop so
// that its state stays in registers; both sides go side by side in vectors.
template <void (*AddChange)(uint64_t*, int64_t, int64_t)>
[[gnu::always_inline]] inline bool FilterTicksImpl(const int32_t* mixed, uint32_t n,
                                                   TFrames& framesRef, TFilterRun& runRef)
{
    // Room for the block's contributions: what is still to come moves to
    // the start of the pending sums when the block would run past their end.
    uint32_t base = Filt.base;
    uint64_t* pending = Filt.pending;
    if (base + n + (kTaps - 1) > kPending) {
        // base >= 32: the two do not overlap.
        constexpr size_t kBytes = 2 * (kTaps - 1) * sizeof(uint64_t);
        std::memcpy(pending, pending + 2 * base, kBytes);
        std::memset(pending + 2 * base, 0, kBytes);
        base = 0;
    }
    pending += 2 * base;

    // The frame's tick count in a register; the rest of the frame state is
    // needed once a frame.
    TFrames& frames = framesRef;
    uint32_t inSample = frames.ticksInSample;
    int64_t due = frames.due;
    V2u sum = {runRef.sumL, runRef.sumR};
    V2q frameSum{};  // the block's ticks of the frame being built
    uint32_t slot = runRef.slot;
    const int32_t* x = mixed;  // the tick before's pair, then this one's
    uint64_t last;
    __builtin_memcpy(&last, x, sizeof last);
    uint64_t* p = pending;
    uint64_t* const end = pending + 2 * n;
    bool full = false;
    for (; p != end; p += 2) {
        x += 2;
        uint64_t pair;
        __builtin_memcpy(&pair, x, sizeof pair);
        // A change adds to the sums of its tick and of the 32 after it.
        if (pair != last)
            AddChange(p, int64_t{x[0]} - x[-2], int64_t{x[1]} - x[-1]);
        last = pair;
        // The histories as FIRFilter keeps them.
        FiltHistL[slot] = static_cast<int32_t>(pair);
        FiltHistR[slot] = static_cast<int32_t>(pair >> 32);
        slot = slot == kTaps - 1 ? 0 : slot + 1;
        V2u add;
        __builtin_memcpy(&add, p, sizeof add);
        sum += add;
        const V2u zero{};
        __builtin_memcpy(p, &zero, sizeof zero);
        // The sums over 2^24, rounded toward zero (2^24 - 1 more when
        // negative), cut to 32 bits.
        const V2q s = reinterpret_cast<V2q>(sum);
        const V2u biased = reinterpret_cast<V2u>(s + ((s < 0) & (kFiltOne - 1)));
        frameSum += __builtin_convertvector(__builtin_convertvector(biased >> 24, V2i), V2q);
        if (static_cast<int64_t>(++inSample) >= due) {
            // Only the last tick of a block can fill the buffer.
            frames.sumL += frameSum[0];
            frames.sumR += frameSum[1];
            frameSum = V2q{};
            frames.ticksInSample = inSample;
            full = frames.Complete();
            inSample = 0;
            due = frames.due;
        }
    }
    frames.ticksInSample = inSample;
    frames.sumL += frameSum[0];
    frames.sumR += frameSum[1];
    frames.ticksDone += n;
    runRef.sumL = sum[0];
    runRef.sumR = sum[1];
    Filt.base = base + n;
    runRef.slot = slot;
    return full;
}

// FilterTicksImpl with the portable AddChange, out of line.
bool FilterTicksPortable(const int32_t* mixed, uint32_t n, TFrames& frames, TFilterRun& run);

#ifdef AY_WIDE_FILTER
// AddChange for x86-64 hosts with AVX2; only functions built for AVX2 may
// call it.
void AddChangeWide(uint64_t* p, int64_t dL, int64_t dR);
#endif

// The filter loop of a render call: inline with AddChangeWide in a function
// built for AVX2 (Wide), else the portable one. The integers are the same.
template <bool Wide>
[[gnu::always_inline]] inline bool FilterTicks(const int32_t* mixed, uint32_t n, TFrames& frames,
                                               TFilterRun& run)
{
#ifdef AY_WIDE_FILTER
    if constexpr (Wide)
        return FilterTicksImpl<AddChangeWide>(mixed, n, frames, run);
#endif
    return FilterTicksPortable(mixed, n, frames, run);
}

}  // namespace ay_detail
