// Frame building shared by the render loops and the render loop's filter:
// the ticks of each 44100 Hz frame summed and averaged into one 16-bit
// stereo frame of the output buffer, and the owed-tick accounting
// (private to the ay library).
#pragma once

#include <algorithm>
#include <cstdint>

#include "ay/ay.h"
#include "ay/ay_state.h"

namespace ay_detail {

inline int16_t Clamp16(int64_t v)
{
    if (v < -32768)
        return -32768;
    if (v > 32767)
        return 32767;
    return static_cast<int16_t>(v);
}

// Mean of n tick values (truncated toward zero), clamped to 16 bits.
// Speed only: sums of a normal frame fit 32 bits, whose division is much
// cheaper than the 64-bit one.
inline int16_t MeanOf(int64_t sum, uint32_t n)
{
    if (sum >= INT32_MIN && sum <= INT32_MAX && n <= INT32_MAX)
        return Clamp16(static_cast<int32_t>(sum) / static_cast<int32_t>(n));
    return Clamp16(sum / static_cast<int64_t>(n));
}

// The frame of both sides' sums over n ticks. Speed only: with sums below
// 2^31 one double division serves both sides and gives the same quotients
// as MeanOf: a quotient that is not whole lies at least 1/n from the next
// whole number, more than the division's rounding moves it
// (|sum| / n x 2^-53), so truncating the double truncates the exact quotient.
inline Buf MeanFrame(int64_t sumL, int64_t sumR, uint32_t n)
{
    using V2d = double __attribute__((vector_size(16)));
    using V2q = int64_t __attribute__((vector_size(16)));
    if (sumL >= INT32_MIN && sumL <= INT32_MAX && sumR >= INT32_MIN && sumR <= INT32_MAX) {
        const V2d sums = {static_cast<double>(sumL), static_cast<double>(sumR)};
        const V2q q = __builtin_convertvector(sums / static_cast<double>(n), V2q);
        return Buf{Clamp16(q[0]), Clamp16(q[1])};
    }
    return Buf{MeanOf(sumL, n), MeanOf(sumR, n)};
}

// Whole ticks owed: the high half of YMTickAcc.
inline uint32_t TicksOwed()
{
    return static_cast<uint32_t>(static_cast<uint64_t>(YMTickAcc) >> 32);
}

// Every owed tick is done: the whole ticks are cleared, the fraction stays.
inline void OwedTicksDone()
{
    YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
    TicksDone = 0;
}

// SampleAcc after a frame of `ticks` ticks: the fraction carried, the ticks
// used taken off.
[[gnu::always_inline]] inline int64_t NextSampleAcc(int64_t acc, int64_t ticks)
{
    acc += YMStepPerSample;
    acc -= ticks << 16;
    return acc < 0 ? 0 : acc;  // less than one tick per frame: one frame per tick
}

// The frame being built and the output buffer, in locals of a render call.
struct TFrames {
    int64_t sumL, sumR;
    uint32_t ticksInSample;
    int64_t sampleAcc;
    int64_t due;  // ticks of the current frame: the high half of sampleAcc
    uint32_t ticksDone;
    int32_t framesFilled;
    int32_t bufferFrames;
    Buf* out;

    static TFrames Load()
    {
        return TFrames{SumL,      SumR,         TicksInSample, SampleAcc, SampleAcc >> 16,
                       TicksDone, FramesFilled, BufferFrames,  OutBuffer};
    }

    void Store() const
    {
        SumL = sumL;
        SumR = sumR;
        TicksInSample = ticksInSample;
        SampleAcc = sampleAcc;
        TicksDone = ticksDone;
        FramesFilled = framesFilled;
    }

    // Adds one tick's value to the frame; true when that completed the last
    // frame the buffer holds.
    [[gnu::always_inline]] bool Add(int32_t L, int32_t R)
    {
        sumL += L;
        sumR += R;
        ++ticksDone;
        ++ticksInSample;
        if (static_cast<int64_t>(ticksInSample) < due)
            return false;
        return Complete();
    }

    // Completes the frame (its ticks are in the sums); true when that was
    // the last one the buffer holds.
    [[gnu::always_inline]] bool Complete()
    {
        sampleAcc = NextSampleAcc(sampleAcc, ticksInSample);
        due = sampleAcc >> 16;

        out[framesFilled] = MeanFrame(sumL, sumR, ticksInSample);
        ++framesFilled;
        sumL = 0;
        sumR = 0;
        ticksInSample = 0;
        return framesFilled >= bufferFrames;
    }

    // Ticks until the buffer is full, or `limit` when it does not fill
    // before: what Add does to the counts, without the sums.
    uint32_t TicksToFill(uint32_t limit) const
    {
        int64_t acc = sampleAcc, frameDue = due;
        int64_t inSample = ticksInSample, ticks = 0;
        int32_t frames = framesFilled;
        for (;;) {
            const int64_t last = std::max(frameDue, inSample + 1);  // count that completes it
            ticks += last - inSample;
            if (ticks >= limit)
                return limit;
            acc = NextSampleAcc(acc, last);
            frameDue = acc >> 16;
            inSample = 0;
            if (++frames >= bufferFrames)
                return static_cast<uint32_t>(ticks);
        }
    }
};

}  // namespace ay_detail
