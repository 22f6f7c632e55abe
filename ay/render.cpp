// The render loops: YMTick and MixTick (the plain per-tick model) for every
// owed tick, built for speed, the ticks of a call filtered a block at a time
// and averaged into frames of the output buffer.
//
// Every step of a tick has one body, shared with the plain model where it
// can be: the generators' steps (ay_internal.h), a channel's level index
// (mixer.h), the frame's completion (frames.h). Each variant below that
// exists only for speed says what it saves; the tests bind every one of them
// to the plain model (YMRenderLoop.*, YMFilter.*).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ay/ay.h"
#include "ay/ay_internal.h"
#include "ay/ay_state.h"
#include "ay/deferred.h"
#include "ay/filter.h"
#include "ay/frames.h"
#include "ay/mixer.h"

using namespace ay_detail;

namespace {

// ---------------------------------------------------------------------------
// Mixer setup: what a render call works out before its first tick
// ---------------------------------------------------------------------------

// Speed only (twin: MixTick's per-channel gates and levels): the sum of the
// levels of every combination of open gates in an 8-entry table per side,
// one look-up a tick instead of three channels' gates and levels; kept from
// one call to the next while it still holds. It depends on nothing but what
// `key`, `envStep` and `volumes` hold (the levels that envelope steps within
// a call set are those of the EnvPos they leave).
struct TMixSetup {
    uint64_t key = 0;
    TEnvStep envStep = nullptr;          // nullptr: not worked out
    uint32_t volumes = 0;                // VolumesBuilt it was worked out for
    uint32_t toneOff = 0, noiseOff = 0;  // bits 0-2 (A, B, C)
    bool envelope[3] = {};               // channels that follow the envelope
    bool anyEnvelope = false;
    bool envIdle = false;
    bool silent = false;
    int32_t mixL[8] = {}, mixR[8] = {};  // index: the open gates, bits 0-2
};
TMixSetup MixSetup;

// R7-R10 (bits 0-31: the mixer flags and levels follow from them, their
// setters keep the two in step), EnvPos when a channel follows the envelope
// (bits 32-47) and EnvActive (bit 48).
inline uint64_t MixKey()
{
    static_assert(YMReg::AmplitudeA == YMReg::Mixer + 1 && YMReg::AmplitudeC == YMReg::Mixer + 3,
                  "R7-R10 are one 32-bit word");
    const TRegisterAY& r = YMRegisters;
    uint32_t regs;
    std::memcpy(&regs, r.Regs + YMReg::Mixer, sizeof regs);
    const bool anyEnvelope = ((r.AmplitudeA() | r.AmplitudeB() | r.AmplitudeC()) & YMEnvelopeLevel) != 0;
    const uint64_t env = anyEnvelope ? static_cast<uint16_t>(EnvPos) : 0;
    return uint64_t{regs} | env << 32 | uint64_t{EnvActive} << 48;
}

// The setup still holds for the chip as it is now.
inline bool MixSetupHolds(const TMixSetup& setup)
{
    return setup.key == MixKey() && setup.envStep == EnvStep && setup.volumes == VolumesBuilt;
}

// The level sums of every combination of open gates, from the levels the
// setup's channels have now.
[[gnu::always_inline]] inline void SetMixLevels(TMixSetup& setup)
{
    const int32_t* const volL[3] = {VolA_L.data(), VolB_L.data(), VolC_L.data()};
    const int32_t* const volR[3] = {VolA_R.data(), VolB_R.data(), VolC_R.data()};
    int32_t l[3], r[3];
    for (unsigned c = 0; c < 3; ++c) {
        const uint32_t idx = LevelIndex(setup.envelope[c], YMRegisters.Amplitude(c));
        l[c] = volL[c][idx];
        r[c] = volR[c][idx];
    }
    for (uint32_t g = 0; g < 8; ++g) {
        setup.mixL[g] = ((g & 1) ? l[0] : 0) + ((g & 2) ? l[1] : 0) + ((g & 4) ? l[2] : 0);
        setup.mixR[g] = ((g & 1) ? r[0] : 0) + ((g & 2) ? r[1] : 0) + ((g & 4) ? r[2] : 0);
    }
}

// Works the setup out afresh unless it still holds.
[[gnu::always_inline]] inline void PrepareMixSetup(TMixSetup& setup)
{
    if (MixSetupHolds(setup))
        return;
    setup.key = MixKey();
    setup.envStep = EnvStep;
    setup.volumes = VolumesBuilt;
    const uint8_t mixer = YMRegisters.Mixer();
    setup.toneOff = mixer & 7u;
    setup.noiseOff = (mixer >> 3) & 7u;
    for (unsigned c = 0; c < 3; ++c)
        setup.envelope[c] = (YMRegisters.Amplitude(c) & YMEnvelopeLevel) != 0;
    setup.anyEnvelope = setup.envelope[0] || setup.envelope[1] || setup.envelope[2];
    // A step of a holding envelope at the end of its ramp changes nothing,
    // and only a shape write (between calls) ends that.
    setup.envIdle = EnvStepIdle();
    SetMixLevels(setup);
    // The chip adds nothing while every level in the tables is 0 and no
    // envelope step can change one (an envelope that holds, or no channel
    // that follows it). Levels only change at envelope steps within a call.
    uint32_t levelBits = 0;
    for (uint32_t g = 0; g < 8; ++g)
        levelBits |= static_cast<uint32_t>(setup.mixL[g] | setup.mixR[g]);
    setup.silent = levelBits == 0 && (!setup.anyEnvelope || setup.envIdle);
}

// ---------------------------------------------------------------------------
// Generators on a render call's locals
// ---------------------------------------------------------------------------

// Speed only (twin: the chip's generator state): the generators in locals
// of a render call, kept in registers through its ticks. The counters never
// pass 16 bits: periods are 12 bits for the tones and at most 62 for the
// noise.
struct TGenerators {
    uint32_t countA, countB, countC;
    uint32_t outs;  // tone flip-flops A-C in bits 0-2
    uint32_t noiseCount, noiseShift;
    uint32_t envCount;

    [[gnu::always_inline]] static TGenerators Load()
    {
        return TGenerators{ToneCountA, ToneCountB, ToneCountC,
                           (ToneOutA & 1u) | ((ToneOutB & 1u) << 1) | ((ToneOutC & 1u) << 2),
                           NoiseCount, NoiseShift, EnvCount};
    }

    [[gnu::always_inline]] void Store() const
    {
        ToneCountA = static_cast<uint16_t>(countA);
        ToneCountB = static_cast<uint16_t>(countB);
        ToneCountC = static_cast<uint16_t>(countC);
        ToneOutA = static_cast<uint8_t>(outs & 1u);
        ToneOutB = static_cast<uint8_t>((outs >> 1) & 1u);
        ToneOutC = static_cast<uint8_t>((outs >> 2) & 1u);
        NoiseCount = static_cast<uint16_t>(noiseCount);
        NoiseShift = noiseShift;
        EnvCount = envCount;
    }
};

// What the ticks of a render call read and do not change, in locals.
struct TTickConsts {
    uint32_t periodA, periodB, periodC;
    uint32_t noiseLimit;  // 2 x R6
    uint32_t envPeriod;
    uint32_t toneOff, noiseOff;
    bool anyEnvelope, envIdle;

    [[gnu::always_inline]] static TTickConsts Load(const TMixSetup& setup)
    {
        return TTickConsts{YMRegisters.ToneA(),  YMRegisters.ToneB(),     YMRegisters.ToneC(),
                           2u * YMRegisters.Noise(), YMRegisters.EnvPeriod(), setup.toneOff,
                           setup.noiseOff,       setup.anyEnvelope,       setup.envIdle};
    }
};

// YMTick on a render call's locals, and the gates open after it (bits 0-2):
// a channel sounds when (tone flip-flop or tone off) and (noise output or
// noise off). An envelope step sets the levels it leaves.
[[gnu::always_inline]] inline uint32_t TickGates(TGenerators& g, const TTickConsts& c,
                                                 TMixSetup& setup)
{
    if (StepTone(g.countA, c.periodA))
        g.outs ^= 1u;
    if (StepTone(g.countB, c.periodB))
        g.outs ^= 2u;
    if (StepTone(g.countC, c.periodC))
        g.outs ^= 4u;
    StepNoise(g.noiseCount, g.noiseShift, c.noiseLimit);
    StepEnvelope(g.envCount, c.envPeriod, [&] {
        if (!c.envIdle) {
            EnvStep();
            if (c.anyEnvelope)
                SetMixLevels(setup);
        }
    });
    const uint32_t noise = 0u - ((g.noiseShift >> 16) & 1u);  // all bits set or clear
    return (g.outs | c.toneOff) & (noise | c.noiseOff) & 7u;
}

// One tick's levels on top of its DMA sample.
[[gnu::always_inline]] inline void AddLevels(int32_t& L, int32_t& R, uint32_t gates,
                                             const TMixSetup& setup)
{
    L = AddWrap(L, setup.mixL[gates]);
    R = AddWrap(R, setup.mixR[gates]);
}

// ---------------------------------------------------------------------------
// n ticks at once while the chip is silent
// ---------------------------------------------------------------------------
//
// Speed only (twin: n calls of TickGates): while every level is 0 and stays
// 0 the ticks are the DMA sound alone, and the generators only have to be
// moved on: a division instead of a step a tick.

// What n ticks do to a counter that restarts at 0 when one more tick
// brings it to `period` or beyond (every tick for periods 0 and 1): the
// count after them; returns how many restarts there were.
inline uint32_t AdvanceCounter(uint32_t& count, uint32_t period, uint32_t n)
{
    const uint32_t first = count + 1 >= period ? 1u : period - count;  // ticks to the first restart
    if (n < first) {
        count += n;
        return 0;
    }
    const uint32_t rest = n - first;
    if (period <= 1) {  // a restart on every tick
        count = 0;
        return 1 + rest;
    }
    if (rest < period) {  // one restart
        count = rest;
        return 1;
    }
    count = rest % period;
    return 1 + rest / period;
}

// What n ticks do to the envelope generator: its steps change no level (no
// channel follows it, or it holds), and while idle (envIdle) they change
// nothing at all, so only the count moves.
inline void AdvanceEnvelope(uint32_t& count, uint32_t period, bool envIdle, uint32_t n)
{
    if (envIdle) {
        AdvanceCounter(count, period, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i)
        StepEnvelope(count, period, [] { EnvStep(); });
}

// What n ticks do to the noise generator: it steps on the first tick that
// leaves an even count of at least `limit`, then on every max(1, limit)
// ticks rounded up to even. The shift register takes up to 14 steps at
// once: the bit each step shifts in is the inverse of bits 16 and 13 xor-ed,
// and for 14 steps those are still bits of the register before them (bit
// 16 - i and 13 - i at step i + 1).
inline void AdvanceNoise(uint32_t& count, uint32_t& shift, uint32_t limit, uint32_t n)
{
    uint32_t target = std::max(count + 1, limit);
    target += target & 1u;
    const uint32_t first = target - count;  // ticks to the first step
    if (first > n) {
        count += n;
        return;
    }
    uint32_t period = std::max(1u, limit);
    period += period & 1u;
    const uint32_t rest = n - first;
    uint32_t steps = 1 + rest / period;
    count = rest % period;
    uint32_t x = shift;
    do {
        const uint32_t m = std::min(steps, 14u);
        const uint32_t in = (~(x ^ (x << 3)) >> (17 - m)) & ((1u << m) - 1u);
        x = ((x << m) | in) & 0x1FFFFu;
        steps -= m;
    } while (steps > 0);
    shift = x;
}

// n ticks of the generators while the chip is silent.
[[gnu::always_inline]] inline void AdvanceSilent(TGenerators& g, const TTickConsts& c, uint32_t n)
{
    if (AdvanceCounter(g.countA, c.periodA, n) & 1u)
        g.outs ^= 1u;
    if (AdvanceCounter(g.countB, c.periodB, n) & 1u)
        g.outs ^= 2u;
    if (AdvanceCounter(g.countC, c.periodC, n) & 1u)
        g.outs ^= 4u;
    AdvanceNoise(g.noiseCount, g.noiseShift, c.noiseLimit, n);
    AdvanceEnvelope(g.envCount, c.envPeriod, c.envIdle, n);
}

// ---------------------------------------------------------------------------
// Blocks of filtered ticks
// ---------------------------------------------------------------------------

// The unfiltered inputs of a block's n ticks into mixed[2..2n+1]: the DMA
// sound first, the block's ticks in one call, then the chip's levels. Speed
// only (twin: MixTick's GetDMASample a tick): one call into the DMA sound a
// block instead of one a tick, and the generators' state stays out of its
// way (neither part reads or writes the other's state).
[[gnu::always_inline]] inline void MixBlock(int32_t* mixed, uint32_t n, TGenerators& g,
                                            const TTickConsts& c, TMixSetup& setup)
{
    TakeDMASamples(mixed + 2, n);
    if (setup.silent) {
        AdvanceSilent(g, c, n);
        return;
    }
    for (uint32_t i = 1; i <= n; ++i)
        AddLevels(mixed[2 * i], mixed[2 * i + 1], TickGates(g, c, setup), setup);
}

// The render call's end: the frames back, and the owed ticks done unless the
// buffer filled first.
[[gnu::always_inline]] inline void FinishFrames(const TFrames& frames, bool full, uint32_t owed)
{
    frames.Store();
    if (!full)
        OwedTicksDone();
    else if (owed > frames.ticksDone)
        TicksPending = true;
}

// A filtered call that can be one block: no more ticks than a block, and
// room in the buffer for a frame per tick (so that it cannot fill).
inline bool FitsOneBlock(uint32_t owed)
{
    const uint32_t done = TicksDone;
    return owed > done && owed - done <= kBlock &&
           static_cast<int64_t>(BufferFrames) - FramesFilled > static_cast<int64_t>(owed - done);
}

// Speed only (twin: RenderLoop's block loop): a call that fits one block,
// without the loop around it (no fill check, nothing carried to a next
// block). DMA sound sized slices make these calls the common ones, of a few
// ticks each.
template <bool Wide>
[[gnu::always_inline]] inline void RenderBlock(uint32_t owed, TMixSetup& setup)
{
    const uint32_t n = owed - TicksDone;
    const uint32_t slot = FilterSlot();
    alignas(8) int32_t mixed[2 * (kBlock + 1)];
    StartBlock(mixed, slot);
    TGenerators g = TGenerators::Load();
    const TTickConsts c = TTickConsts::Load(setup);
    MixBlock(mixed, n, g, c, setup);
    g.Store();

    TFrames frames = TFrames::Load();
    TFilterRun run = TFilterRun::Start(slot);
    FilterTicks<Wide>(mixed, n, frames, run);
    run.Store();
    FinishFrames(frames, false, owed);
}

// ---------------------------------------------------------------------------
// The render loop
// ---------------------------------------------------------------------------

// YMTick and MixTick for every owed tick, with the generator state in
// locals. Registers, mixer flags and levels cannot change while ticks are
// rendered (writes come between catch-ups), so the mixer setup is worked out
// once per call (and kept while it holds).
template <bool Filter, bool Wide = false>
[[gnu::always_inline]] inline void RenderLoop(uint32_t owed)
{
    TMixSetup& setup = MixSetup;
    PrepareMixSetup(setup);
    if constexpr (Filter) {
        if (FitsOneBlock(owed)) {
            RenderBlock<Wide>(owed, setup);
            return;
        }
    }

    TGenerators g = TGenerators::Load();
    const TTickConsts c = TTickConsts::Load(setup);
    TFrames frames = TFrames::Load();
    bool full = false;
    if constexpr (!Filter) {
        do {
            int32_t L = 0, R = 0;
            TakeDMASample(L, R);
            AddLevels(L, R, TickGates(g, c, setup), setup);
            full = frames.Add(L, R);
        } while (!full && owed > frames.ticksDone);
    } else {
        const uint32_t slot = FilterSlot();
        TFilterRun run = TFilterRun::Start(slot);
        // The ticks are mixed a block at a time, then filtered and put into
        // frames; a block never goes past the tick that fills the buffer.
        // mixed: left, right pairs, of the tick before the block first.
        alignas(8) int32_t mixed[2 * (kBlock + 1)];
        StartBlock(mixed, slot);
        do {
            uint32_t n = owed > frames.ticksDone ? std::min(owed - frames.ticksDone, kBlock) : 1u;
            if (static_cast<uint32_t>(frames.bufferFrames - frames.framesFilled) <= n)
                n = frames.TicksToFill(n);
            MixBlock(mixed, n, g, c, setup);
            full = FilterTicks<Wide>(mixed, n, frames, run);
            mixed[0] = mixed[2 * n];
            mixed[1] = mixed[2 * n + 1];
        } while (!full && owed > frames.ticksDone);
        run.Store();
    }
    g.Store();
    FinishFrames(frames, full, owed);
}

// noinline, both loops: RenderTicks stays a small dispatcher, so that its
// quick ways out (a full buffer, a short call served by RenderShortWide) do
// not pay for a loop's frame: the registers it saves and, filtered, its
// block of mixed ticks.
[[gnu::noinline]] void RenderFiltered(uint32_t owed)
{
    RenderLoop<true>(owed);
}

[[gnu::noinline]] void RenderUnfiltered(uint32_t owed)
{
    RenderLoop<false>(owed);
}

#ifdef AY_WIDE_FILTER
// Speed only (twin: RenderLoop<true> through RenderFilteredWide): a call
// that fits one block and whose mixer setup from the last call still holds,
// in a function of its own so that it does without the render loop's frame;
// false, having done nothing, for any other call.
[[gnu::noinline]] __attribute__((target("avx2"))) bool RenderShortWide(uint32_t owed)
{
    TMixSetup& setup = MixSetup;
    if (!FitsOneBlock(owed) || !MixSetupHolds(setup))
        return false;
    RenderBlock<true>(owed, setup);
    return true;
}

// Speed only (twin: RenderFiltered): the filtered render built whole for
// x86-64 hosts with AVX2, the filter loop inline in it: no call a block,
// and AddChangeWide's two-tap products.
[[gnu::noinline]] __attribute__((target("avx2"))) void RenderFilteredWide(uint32_t owed)
{
    RenderLoop<true, true>(owed);
}
#endif

}  // namespace

void RenderTicks()
{
    if (DeferredTicks != 0) {
        // The kept ticks come first: they are owed again, their samples taken first.
        YMTickAcc += static_cast<int64_t>(DeferredTicks) << 32;
        DeferredTicks = 0;
    }
    const uint32_t owed = TicksOwed();
    if (OutBuffer == nullptr || FramesFilled >= BufferFrames) {
        // Nowhere to put a frame: keep every owed tick for the next buffer.
        if (owed > TicksDone)
            TicksPending = true;
        return;
    }
    if (FilterEnabled) {
        PrepareFilter();
#ifdef AY_WIDE_FILTER
        if (WideFilter && WideFilterAvailable) {
            if (!RenderShortWide(owed))
                RenderFilteredWide(owed);
            return;
        }
#endif
        RenderFiltered(owed);
    } else {
        RenderUnfiltered(owed);
    }
}
