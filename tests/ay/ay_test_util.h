// Helpers shared by the sound-chip tests: a clean start state and renderers
// that drive RenderTicks the way the machine and the player do.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ay/ay.h"
#include "ay/ay_state.h"
#include "dma_stub.h"

namespace aytest {

constexpr double kDefaultYMClock = 2005311.75;
constexpr int32_t kDefaultStepPerSample = 372506;

// Default clocks, stereo, the given filter setting, silent DMA, chip reset.
inline void FreshChip(bool filter)
{
    YMClock = kDefaultYMClock;
    YMStepPerSample = kDefaultStepPerSample;
    YMMono = false;
    FilterEnabled = filter;
    StubDMAPlaying = false;
    StubDMALeft = StubDMARight = 0;
    StubDMAStream = nullptr;
    StubDMAStreamPos = 0;
    DesignFIR();
    FiltHistL.fill(0);
    FiltHistR.fill(0);
    FiltIndex = 0;
    FilterInputsChanged();
    ResetYM();
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
}

// Owes `ticks` more whole ticks on top of what is owed already, keeping the fraction.
inline void OweTicks(uint32_t ticks)
{
    YMTickAcc += static_cast<int64_t>(ticks) << 32;
}

// Renders exactly `ticks` ticks as the catch-up would (every frame they
// complete is returned). Uses as many buffers as needed, handing pending
// ticks over between them like the player does.
inline std::vector<Buf> RenderTicksCollect(uint32_t ticks, int32_t bufferFrames = 4096)
{
    std::vector<Buf> out;
    std::vector<Buf> buffer(static_cast<size_t>(bufferFrames));
    OutBuffer = buffer.data();
    BufferFrames = bufferFrames;
    FramesFilled = 0;
    OweTicks(ticks);
    RenderTicks();
    while (TicksPending) {
        out.insert(out.end(), buffer.begin(), buffer.begin() + FramesFilled);
        FramesFilled = 0;
        TicksPending = false;
        RenderTicks();
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + FramesFilled);
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
    return out;
}

// Renders about `frames` frames (plus at most one) with the current settings.
inline std::vector<Buf> RenderFrames(int frames)
{
    const double ticksPerFrame = YMStepPerSample / 65536.0;
    return RenderTicksCollect(static_cast<uint32_t>(frames * ticksPerFrame) + 1);
}

inline std::vector<double> Side(const std::vector<Buf>& frames, bool right, size_t skip = 0)
{
    std::vector<double> v;
    for (size_t i = skip; i < frames.size(); ++i)
        v.push_back(right ? frames[i].Right : frames[i].Left);
    return v;
}

inline double Mean(const std::vector<double>& v)
{
    double s = 0;
    for (double x : v)
        s += x;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Root mean square of the signal around its mean (the AC part).
inline double AcRms(const std::vector<double>& v)
{
    const double m = Mean(v);
    double s = 0;
    for (double x : v)
        s += (x - m) * (x - m);
    return v.empty() ? 0 : std::sqrt(s / static_cast<double>(v.size()));
}

// Fundamental frequency in Hz from the rising crossings of the mean, with
// linear interpolation between frames; 0 when fewer than two crossings.
inline double CrossingFrequency(const std::vector<double>& v, double rate = 44100.0)
{
    const double m = Mean(v);
    double first = -1, last = -1;
    int count = 0;
    for (size_t i = 1; i < v.size(); ++i) {
        const double a = v[i - 1] - m, b = v[i] - m;
        if (a < 0 && b >= 0) {
            const double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0)
                first = t;
            last = t;
            ++count;
        }
    }
    if (count < 2)
        return 0;
    return (count - 1) * rate / (last - first);
}

}  // namespace aytest
