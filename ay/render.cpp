// Mixer, level tables, low-pass filter and 44100 Hz frame output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "ay/ay.h"
#include "ay/ay_internal.h"
#include "ay/ay_state.h"

// Output levels of the chip, index 0..31; a fixed level v uses index 2v + 1.
const std::array<uint16_t, 32> YMLevels = {
    0,     0,     248,   450,   670,   826,   1010,  1239,  1552,  1919,  2314,
    2626,  3131,  3778,  4407,  5031,  5968,  7161,  8415,  9622,  11421, 13689,
    15957, 18280, 21759, 26148, 30523, 34879, 41434, 49404, 57492, 65535,
};

TVolTable VolA_L{}, VolA_R{}, VolB_L{}, VolB_R{}, VolC_L{}, VolC_R{};
// Calls of BuildVolumeTables: the render loop's levels are taken from the
// tables as it leaves them.
uint32_t VolumesBuilt = 0;

TFilt_K Filt_K{};
TFiltHist FiltHistL{}, FiltHistR{};
int32_t FiltIndex = 0;

int64_t SumL = 0, SumR = 0;
uint32_t TicksInSample = 0;
int64_t SampleAcc = 372506;

uint32_t DeferredTicks = 0;

namespace {

// The DMA sample pairs of ticks that DeferTicks kept, oldest first: the
// render takes them before it asks the DMA sound for more.
constexpr uint32_t kDeferRoom = 4096;
int32_t DeferredPairs[2 * kDeferRoom];
uint32_t DeferredFirst = 0;  // the next pair to take
uint32_t DeferredEnd = 0;    // one past the last pair kept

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

}  // namespace

void ay_detail::DropDeferredTicks()
{
    DeferredTicks = 0;
    DeferredFirst = DeferredEnd = 0;
}

uint32_t DeferredTicksRoom()
{
    return kDeferRoom - DeferredEnd;
}

namespace {

constexpr int kTaps = 33;
constexpr int64_t kFiltOne = int64_t{1} << 24;

// Slot index kept in range even if a caller stored something odd in FiltIndex.
inline uint32_t FilterSlot()
{
    const uint32_t i = static_cast<uint32_t>(FiltIndex);
    return i < kTaps ? i : 0;
}

// Sum over k of History[(i - k) mod 33] x Filt_K[k], for both sides at once,
// where i is the slot of the newest input. Split into the two runs that do
// not wrap so the inner loops need no modulo.
inline void FilterBoth(int32_t& L, int32_t& R)
{
    const uint32_t i = FilterSlot();
    int32_t* hl = FiltHistL.data();
    int32_t* hr = FiltHistR.data();
    const int32_t* k = Filt_K.data();
    hl[i] = L;
    hr[i] = R;

    int64_t accL = 0, accR = 0;
    // Taps 0..i weigh slots i..0.
    for (uint32_t t = 0; t <= i; ++t) {
        accL += int64_t{hl[i - t]} * k[t];
        accR += int64_t{hr[i - t]} * k[t];
    }
    // Taps i+1..32 weigh slots 32..i+1.
    for (uint32_t t = i + 1; t < kTaps; ++t) {
        accL += int64_t{hl[i + kTaps - t]} * k[t];
        accR += int64_t{hr[i + kTaps - t]} * k[t];
    }
    L = static_cast<int32_t>(accL / kFiltOne);
    R = static_cast<int32_t>(accR / kFiltOne);
    FiltIndex = static_cast<int32_t>(i == kTaps - 1 ? 0 : i + 1);
    FilterInputsChanged();
}

// 32-bit sum that wraps instead of overflowing (only an out-of-range DMA
// sample could make it wrap; the chip's levels alone stay far below).
inline int32_t AddWrap(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Contribution of one channel: its level when the gate is open. The gate is
// the tone flip-flop (or 1 when the tone is off) and-ed with the noise output
// when the noise is on; a channel with both off always sounds.
inline void MixChannel(int32_t& L, int32_t& R, bool toneOn, uint8_t toneOut, bool noiseOn,
                       uint32_t noise, bool fixed, uint8_t amplitude, const TVolTable& volL,
                       const TVolTable& volR)
{
    const uint32_t gate = (toneOn ? toneOut : 1u) & (noiseOn ? noise : 1u);
    const uint32_t idx =
        fixed ? ((amplitude & 0x0Fu) * 2u + 1u) : (static_cast<uint32_t>(EnvPos) & 31u);
    const int32_t mask = -static_cast<int32_t>(gate & 1u);
    L = AddWrap(L, volL[idx] & mask);
    R = AddWrap(R, volR[idx] & mask);
}

inline void MixOne()
{
    int32_t L = 0, R = 0;
    TakeDMASample(L, R);

    const uint32_t noise = (NoiseShift >> 16) & 1u;
    const uint8_t* r = YMRegisters.Regs;
    MixChannel(L, R, ToneOnA, ToneOutA, NoiseOnA, noise, FixedVolA, r[8], VolA_L, VolA_R);
    MixChannel(L, R, ToneOnB, ToneOutB, NoiseOnB, noise, FixedVolB, r[9], VolB_L, VolB_R);
    MixChannel(L, R, ToneOnC, ToneOutC, NoiseOnC, noise, FixedVolC, r[10], VolC_L, VolC_R);

    if (FilterEnabled)
        FilterBoth(L, R);

    SumL += L;
    SumR += R;
}

inline int16_t Clamp16(int64_t v)
{
    if (v < -32768)
        return -32768;
    if (v > 32767)
        return 32767;
    return static_cast<int16_t>(v);
}

// Mean of n tick values (truncated toward zero), clamped to 16 bits. Sums
// of a normal frame fit 32 bits, whose division is much cheaper.
inline int16_t MeanOf(int64_t sum, uint32_t n)
{
    if (sum >= INT32_MIN && sum <= INT32_MAX && n <= INT32_MAX)
        return Clamp16(static_cast<int32_t>(sum) / static_cast<int32_t>(n));
    return Clamp16(sum / static_cast<int64_t>(n));
}

// The frame of both sides' sums over n ticks. With sums below 2^31 one
// double division serves both sides and gives the same quotients: a
// quotient that is not whole lies at least 1/n from the next whole number,
// more than the division's rounding moves it (|sum| / n x 2^-53), so
// truncating the double truncates the exact quotient.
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

// Nearest integer, ties to even (the default rounding mode).
inline double Rnd(double x)
{
    return std::nearbyint(x);
}

}  // namespace

void MixTick()
{
    MixOne();
}

int32_t FIRFilter(int32_t X, TFiltHist& History)
{
    uint32_t i = FilterSlot();
    History[i] = X;
    int64_t acc = int64_t{X} * Filt_K[0];
    for (int k = 1; k < kTaps; ++k) {
        i = (i == 0) ? kTaps - 1 : i - 1;
        acc += int64_t{History[i]} * Filt_K[k];
    }
    FiltIndex = static_cast<int32_t>(i);
    FilterInputsChanged();
    return static_cast<int32_t>(acc / kFiltOne);
}

void BuildVolumeTables()
{
    const double max = 32767 * 255 / (255 + 170 + 13);  // 19076, also in mono
    const double side = YMMono ? 255 : 13;
    const double middle = YMMono ? 255 : 170;
    auto level = [max](double l, double weight) {
        return static_cast<int32_t>(Rnd(max * (Rnd(l * weight) / 65535)));
    };
    for (int i = 0; i < 32; ++i) {
        const double l = YMLevels[i];
        VolA_L[i] = level(l, 1.0);
        VolA_R[i] = level(l, side / 255);
        VolB_L[i] = level(l, middle / 255);
        VolB_R[i] = VolB_L[i];
        VolC_L[i] = level(l, side / 255);
        VolC_R[i] = level(l, 1.0);
    }
    ++VolumesBuilt;
}

void DesignFIR()
{
    // Hamming-windowed sinc with its cut-off at 22050 Hz for the tick rate.
    const long double pi = std::numbers::pi_v<long double>;
    const double w = static_cast<double>(44100.0L * pi /
                                         (static_cast<long double>(YMClock) * 0.125L));
    const double dpi = std::numbers::pi;
    double h[kTaps];
    double s = 0.0;
    for (int n = 0; n < kTaps; ++n) {
        const int k = n - 16;
        if (k == 0)
            h[n] = w;
        else
            h[n] = (0.54 - 0.46 * std::cos(2 * dpi * n / 32)) * std::sin(k * w) / k;
        s += h[n];
    }

    // A clock that gives no usable filter (zero, negative, not a number)
    // gets one that leaves the signal as it is. The coefficients are bounded
    // so that 33 products with 32-bit inputs cannot overflow 64 bits.
    constexpr double kLimit = 1 << 26;
    bool ok = YMClock > 0 && std::isfinite(YMClock) && std::isfinite(s) && s != 0.0;
    TFilt_K k{};
    for (int n = 0; ok && n < kTaps; ++n) {
        const double v = Rnd(h[n] / s * 16777216);
        if (!std::isfinite(v) || v > kLimit || v < -kLimit)
            ok = false;
        else
            k[n] = static_cast<int32_t>(v);
    }
    if (!ok) {
        k.fill(0);
        k[0] = static_cast<int32_t>(kFiltOne);
    }
    Filt_K = k;
    FilterInputsChanged();
}

namespace {

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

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
        // Carry the fraction, take off the ticks used.
        sampleAcc += YMStepPerSample;
        sampleAcc -= static_cast<int64_t>(ticksInSample) << 16;
        if (sampleAcc < 0)
            sampleAcc = 0;  // less than one tick per frame: one frame per tick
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
            acc += YMStepPerSample;
            acc -= last << 16;
            if (acc < 0)
                acc = 0;
            frameDue = acc >> 16;
            inSample = 0;
            if (++frames >= bufferFrames)
                return static_cast<uint32_t>(ticks);
        }
    }
};

// ---------------------------------------------------------------------------
// Filter of the render loop
// ---------------------------------------------------------------------------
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
// are those of FIRFilter to the last bit.
//
// The ticks are mixed a block at a time and then filtered, in a function
// of its own: the mixing loop calls the DMA sound on every tick and keeps
// little in registers, the filter loop calls nothing on most ticks.
//
// FiltHistL, FiltHistR and FiltIndex stay as FIRFilter keeps them. Others
// change them (a reset, a seek, MixTick) and say so with FilterInputsChanged,
// as DesignFIR does for Filt_K: the state built on them is then built afresh.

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
TFilterState Filt;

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

// Builds the filter state from FiltHistL, FiltHistR, `slot` (the oldest
// input's slot) and Filt_K.
void RebuildFilter(uint32_t slot)
{
    TFilterState& f = Filt;
    for (int i = 0; i < 2 * kTaps; ++i)
        f.kWide[i] = f.kPairs[i] = Filt_K[static_cast<size_t>(i / 2)];

    int64_t xl[kTaps], xr[kTaps];  // the history, oldest first
    for (uint32_t j = 0; j < kTaps; ++j) {
        const uint32_t s = slot + j < kTaps ? slot + j : slot + j - kTaps;
        xl[j] = FiltHistL[s];
        xr[j] = FiltHistR[s];
    }
    uint64_t sumL = 0, sumR = 0;
    for (int j = 0; j < kTaps; ++j) {
        sumL += static_cast<uint64_t>(xl[kTaps - 1 - j] * Filt_K[static_cast<size_t>(j)]);
        sumR += static_cast<uint64_t>(xr[kTaps - 1 - j] * Filt_K[static_cast<size_t>(j)]);
    }
    f.sumL = sumL;
    f.sumR = sumR;

    // The changes within the history still add to the coming ticks: the one
    // into xl[j] came 33 - j ticks before the next tick, so its weights from
    // Filt_K[33 - j] on are still to come.
    std::fill(std::begin(f.pending), std::end(f.pending), 0);
    f.base = 0;
    for (int j = 1; j < kTaps; ++j) {
        const int64_t dl = xl[j] - xl[j - 1], dr = xr[j] - xr[j - 1];
        for (int age = kTaps - j; age < kTaps; ++age) {
            const int64_t c = Filt_K[static_cast<size_t>(age)];
            f.pending[2 * (j + age - kTaps)] += static_cast<uint64_t>(dl * c);
            f.pending[2 * (j + age - kTaps) + 1] += static_cast<uint64_t>(dr * c);
        }
    }
    f.index = static_cast<int32_t>(slot);
    f.valid = true;
}

// Makes the filter state match the histories, FiltIndex and Filt_K, which
// others may have changed since the last render (a reset, a seek, MixTick).
void PrepareFilter()
{
    const TFilterState& f = Filt;
    if (!f.valid || f.index != FiltIndex)
        RebuildFilter(FilterSlot());
}

// The filter's part of a render call, in locals.
struct TFilterRun {
    uint64_t sumL, sumR;  // sums of the newest tick
    uint32_t slot;        // history slot of the next tick
};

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

// Out of line: changes are few, and inlined the products' set-up would run
// for every block; the loop's state would not fit the registers either.
[[gnu::noinline]] void AddChangePortable(uint64_t* p, int64_t dL, int64_t dR)
{
    AddChangeImpl(p, dL, dR);
}

[[gnu::noinline]] bool FilterTicksPortable(const int32_t* mixed, uint32_t n, TFrames& frames,
                                           TFilterRun& run)
{
    return FilterTicksImpl<AddChangePortable>(mixed, n, frames, run);
}

// The same for x86-64 hosts with AVX2 (chosen at start-up): both sides'
// products of two taps in one multiply, the sums' sign test in one
// instruction. The integers are the same.
#if defined(__x86_64__) && defined(__GNUC__)
#define AY_WIDE_FILTER 1

[[gnu::noinline]] __attribute__((target("avx2"))) void AddChangeWide(uint64_t* p, int64_t dL,
                                                                   int64_t dR)
{
    if (dL != static_cast<int32_t>(dL) || dR != static_cast<int32_t>(dR)) {
        AddChangeImpl(p, dL, dR);
        return;
    }
    // vpmuldq multiplies the low 32 bits of each 64-bit lane, signed. The
    // pending sums go in the 32-byte blocks every change uses, so that each
    // load finds one earlier store that holds all of it.
    const __m256i d = _mm256_setr_epi64x(dL, dR, dL, dR);
    const int64_t* k = Filt.kWide;
    int j = 0;  // tap
    if ((reinterpret_cast<uintptr_t>(p) & 31) != 0) {
        __m128i* q = reinterpret_cast<__m128i*>(p);
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(k));
        _mm_store_si128(q, _mm_add_epi64(_mm_load_si128(q),
                                         _mm_mul_epi32(_mm256_castsi256_si128(d), c)));
        j = 1;
    }
    for (; j + 1 < kTaps; j += 2) {
        __m256i* q = reinterpret_cast<__m256i*>(p + 2 * j);
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(k + 2 * j));
        _mm256_store_si256(q, _mm256_add_epi64(_mm256_load_si256(q), _mm256_mul_epi32(d, c)));
    }
    if (j < kTaps) {
        __m128i* q = reinterpret_cast<__m128i*>(p + 2 * j);
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(k + 2 * j));
        _mm_store_si128(q, _mm_add_epi64(_mm_load_si128(q),
                                         _mm_mul_epi32(_mm256_castsi256_si128(d), c)));
    }
}

#endif

bool HostHasWideFilter()
{
#ifdef AY_WIDE_FILTER
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// ---------------------------------------------------------------------------
// Render loop
// ---------------------------------------------------------------------------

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

// What n ticks do to the envelope generator, as tickGates does them one by
// one: it steps when a tick finds its count at 0, then counts up to `period`.
// While idle (envIdle) its steps change nothing, and only the count moves.
inline void AdvanceEnvelope(uint32_t& count, uint32_t period, bool envIdle, uint32_t n)
{
    if (envIdle) {
        AdvanceCounter(count, period, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (count == 0)
            ay_detail::EnvStep();
        if (++count >= period)
            count = 0;
    }
}

// What n ticks do to the noise generator, as tickGates does them one by
// one: it steps on the first tick that leaves an even count of at least
// `limit`, then on every max(1, limit) ticks rounded up to even. The shift
// register takes up to 14 steps at once: the bit each step shifts in is the
// inverse of bits 16 and 13 xor-ed, and for 14 steps those are still bits of
// the register before them (bit 16 - i and 13 - i at step i + 1).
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

// One tick of the tone and noise generators, on a render call's locals: outs
// bits 0-2 flip with tones A-C. (The counters never pass 16 bits: periods are
// 12 bits for the tones and at most 62 for the noise.)
[[gnu::always_inline]] inline void StepToneAndNoise(uint32_t& countA, uint32_t& countB, uint32_t& countC,
                                                    uint32_t& outs, uint32_t periodA, uint32_t periodB,
                                                    uint32_t periodC, uint32_t& noiseCount, uint32_t& noiseShift,
                                                    uint32_t noiseLimit)
{
    if (++countA >= periodA) {
        countA = 0;
        outs ^= 1u;
    }
    if (++countB >= periodB) {
        countB = 0;
        outs ^= 2u;
    }
    if (++countC >= periodC) {
        countC = 0;
        outs ^= 4u;
    }
    ++noiseCount;
    if ((noiseCount & 1u) == 0 && noiseCount >= noiseLimit) {
        noiseCount = 0;
        const uint32_t x = noiseShift;
        noiseShift = (((x << 1) | 1u) ^ (((x >> 16) ^ (x >> 13)) & 1u)) & 0x1FFFFu;
    }
}

// A render call's generator locals back into the chip's state.
[[gnu::always_inline]] inline void StoreGenerators(uint32_t countA, uint32_t countB, uint32_t countC, uint32_t outs,
                                                   uint32_t noiseCount, uint32_t noiseShift, uint32_t envCount)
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

// The end of a one-block render call (RenderSilentBlock, RenderChipBlock): the
// block's mixed ticks through the filter into frames, and the owed ticks done.
template <bool Wide>
[[gnu::always_inline]] inline void FilterBlock(const int32_t* mixed, uint32_t n, uint32_t slot)
{
    TFrames frames = TFrames::Load();
    TFilterRun run{Filt.sumL, Filt.sumR, slot};
#ifdef AY_WIDE_FILTER
    if constexpr (Wide)
        FilterTicksImpl<AddChangeWide>(mixed, n, frames, run);
    else
#endif
        FilterTicksPortable(mixed, n, frames, run);
    Filt.sumL = run.sumL;
    Filt.sumR = run.sumR;
    Filt.index = static_cast<int32_t>(run.slot);
    FiltIndex = static_cast<int32_t>(run.slot);
    frames.Store();
    YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
    TicksDone = 0;
}

// A filtered render call whose ticks the silent chip leaves to the DMA sound
// alone, with no more ticks than a block and room in the buffer for a frame
// per tick (so that it cannot fill): what RenderLoop does, in one block, with
// the generators moved on in place. DMA sound sized slices make these calls
// the common ones, of a few ticks each.
template <bool Wide>
[[gnu::always_inline]] inline void RenderSilentBlock(uint32_t n, bool envIdle)
{
    const uint32_t slot = FilterSlot();
    const uint32_t newest = slot == 0 ? kTaps - 1 : slot - 1;
    alignas(8) int32_t mixed[2 * (kBlock + 1)];
    mixed[0] = FiltHistL[newest];
    mixed[1] = FiltHistR[newest];
    TakeDMASamples(mixed + 2, n);

    // The generators, as advanceSilent moves them.
    const auto tone = [n](uint16_t& count, uint8_t& out, uint32_t period) {
        uint32_t c = count;
        const uint32_t flip = AdvanceCounter(c, period, n) & 1u;
        count = static_cast<uint16_t>(c);
        out = static_cast<uint8_t>((out & 1u) ^ flip);
    };
    tone(ToneCountA, ToneOutA, YMRegisters.ToneA());
    tone(ToneCountB, ToneOutB, YMRegisters.ToneB());
    tone(ToneCountC, ToneOutC, YMRegisters.ToneC());
    {
        const uint32_t noiseLimit = 2u * YMRegisters.Regs[6];
        uint32_t noiseCount = NoiseCount, noiseShift = NoiseShift;
        AdvanceNoise(noiseCount, noiseShift, noiseLimit, n);
        NoiseCount = static_cast<uint16_t>(noiseCount);
        NoiseShift = noiseShift;
    }
    {
        uint32_t envCount = EnvCount;
        AdvanceEnvelope(envCount, YMRegisters.EnvPeriod(), envIdle, n);
        EnvCount = envCount;
    }

    FilterBlock<Wide>(mixed, n, slot);
}

// What a render call works out from the mixer flags, the levels and the
// envelope before its first tick, kept for the next call: it depends on
// nothing but what `key`, `envStep` and `volumes` hold (the levels that
// envelope steps within a call set are those of the EnvPos they leave).
struct TMixSetup {
    uint64_t key = 0;
    ay_detail::TEnvStep envStep = nullptr;  // nullptr: not worked out
    uint32_t volumes = 0;                   // VolumesBuilt it was worked out for
    uint32_t toneOff = 0, noiseOff = 0;     // bits 0-2 (A, B, C)
    bool envelope[3] = {};                  // channels that follow the envelope
    bool anyEnvelope = false;
    bool envIdle = false;
    bool silent = false;
    int32_t mixL[8] = {}, mixR[8] = {};
};
TMixSetup MixSetup;

// R7-R10 (bits 0-31: the mixer flags and levels follow from them, their
// setters keep the two in step), EnvPos when a channel follows the envelope
// (bits 32-47) and EnvActive (bit 48).
inline uint64_t MixKey()
{
    const uint8_t* r = YMRegisters.Regs;
    uint32_t regs;
    std::memcpy(&regs, r + 7, sizeof regs);
    const uint64_t env = ((r[8] | r[9] | r[10]) & 0x10u) == 0 ? 0 : static_cast<uint16_t>(EnvPos);
    return uint64_t{regs} | env << 32 | uint64_t{EnvActive} << 48;
}

// The level sums of every combination of open gates, from the levels the
// setup's channels have now.
[[gnu::always_inline]] inline void SetMixLevels(TMixSetup& setup)
{
    const uint8_t* regs = YMRegisters.Regs;
    const int32_t* const volL[3] = {VolA_L.data(), VolB_L.data(), VolC_L.data()};
    const int32_t* const volR[3] = {VolA_R.data(), VolB_R.data(), VolC_R.data()};
    int32_t l[3], r[3];
    for (int c = 0; c < 3; ++c) {
        const uint32_t idx = setup.envelope[c] ? (static_cast<uint32_t>(EnvPos) & 31u)
                                               : ((regs[8 + c] & 0x0Fu) * 2u + 1u);
        l[c] = volL[c][idx];
        r[c] = volR[c][idx];
    }
    for (uint32_t g = 0; g < 8; ++g) {
        setup.mixL[g] = ((g & 1) ? l[0] : 0) + ((g & 2) ? l[1] : 0) + ((g & 4) ? l[2] : 0);
        setup.mixR[g] = ((g & 1) ? r[0] : 0) + ((g & 2) ? r[1] : 0) + ((g & 4) ? r[2] : 0);
    }
}

// A filtered render call of an audible chip with no more ticks than a block
// and room in the buffer for a frame per tick: what RenderLoop does, in one
// block, with the generators' state in locals of a function of its own.
template <bool Wide>
[[gnu::always_inline]] inline void RenderChipBlock(uint32_t n, TMixSetup& setup)
{
    const uint32_t slot = FilterSlot();
    const uint32_t newest = slot == 0 ? kTaps - 1 : slot - 1;
    alignas(8) int32_t mixed[2 * (kBlock + 1)];
    mixed[0] = FiltHistL[newest];
    mixed[1] = FiltHistR[newest];
    TakeDMASamples(mixed + 2, n);

    const uint32_t periodA = YMRegisters.ToneA();
    const uint32_t periodB = YMRegisters.ToneB();
    const uint32_t periodC = YMRegisters.ToneC();
    const uint32_t noiseLimit = 2u * YMRegisters.Regs[6];
    const uint32_t envPeriod = YMRegisters.EnvPeriod();
    const uint32_t toneOff = setup.toneOff, noiseOff = setup.noiseOff;
    const bool anyEnvelope = setup.anyEnvelope;
    const bool envIdle = setup.envIdle;
    uint32_t countA = ToneCountA, countB = ToneCountB, countC = ToneCountC;
    uint32_t outs = (ToneOutA & 1u) | ((ToneOutB & 1u) << 1) | ((ToneOutC & 1u) << 2);
    uint32_t noiseCount = NoiseCount;
    uint32_t noiseShift = NoiseShift;
    uint32_t envCount = EnvCount;
    for (uint32_t i = 1; i <= n; ++i) {
        StepToneAndNoise(countA, countB, countC, outs, periodA, periodB, periodC, noiseCount, noiseShift,
                         noiseLimit);
        if (envCount == 0 && !envIdle) {
            ay_detail::EnvStep();
            if (anyEnvelope)
                SetMixLevels(setup);
        }
        if (++envCount >= envPeriod)
            envCount = 0;
        const uint32_t noise = 0u - ((noiseShift >> 16) & 1u);  // all bits set or clear
        const uint32_t gates = (outs | toneOff) & (noise | noiseOff) & 7u;
        mixed[2 * i] = AddWrap(mixed[2 * i], setup.mixL[gates]);
        mixed[2 * i + 1] = AddWrap(mixed[2 * i + 1], setup.mixR[gates]);
    }
    StoreGenerators(countA, countB, countC, outs, noiseCount, noiseShift, envCount);

    FilterBlock<Wide>(mixed, n, slot);
}

// The render loop: YMTick and MixTick for every tick, with the generator
// state in locals. Registers, mixer flags and levels cannot change while
// ticks are rendered (writes come between catch-ups), so the per-channel
// settings are worked out once per call.
template <bool Filter, bool Wide = false>
[[gnu::always_inline]] inline void RenderLoop(uint32_t owed)
{
    // Gates as bits 0-2 (A, B, C): a channel sounds when (tone flip-flop or
    // tone off) and (noise output or noise off). The sum of the levels of
    // every combination of open gates is kept in an 8-entry table per side.
    // The setup of the last call serves again while the flags, levels and
    // envelope state it was worked out from are the same.
    TMixSetup& setup = MixSetup;
    const uint64_t key = MixKey();
    const uint8_t* regs = YMRegisters.Regs;
    auto setLevels = [&] { SetMixLevels(setup); };
    if (setup.key != key || setup.envStep != ay_detail::EnvStep || setup.volumes != VolumesBuilt) {
        setup.key = key;
        setup.envStep = ay_detail::EnvStep;
        setup.volumes = VolumesBuilt;
        // R7: tone off (bits 0-2) and noise off (bits 3-5) per channel;
        // bit 4 of R8-R10: the channel follows the envelope.
        setup.toneOff = regs[7] & 7u;
        setup.noiseOff = (regs[7] >> 3) & 7u;
        for (int c = 0; c < 3; ++c)
            setup.envelope[c] = (regs[8 + c] & 0x10u) != 0;
        setup.anyEnvelope = setup.envelope[0] || setup.envelope[1] || setup.envelope[2];
        // A step of a holding envelope at the end of its ramp changes
        // nothing, and only a shape write (between calls) ends that.
        setup.envIdle = ay_detail::EnvStepIdle();
        setLevels();
        // The chip adds nothing while every level in the tables is 0 and no
        // envelope step can change one (an envelope that holds, or no
        // channel that follows it). Levels only change at envelope steps
        // within a call.
        uint32_t levelBits = 0;
        for (uint32_t g = 0; g < 8; ++g)
            levelBits |= static_cast<uint32_t>(setup.mixL[g] | setup.mixR[g]);
        setup.silent = levelBits == 0 && (!setup.anyEnvelope || setup.envIdle);
    }
    const uint32_t toneOff = setup.toneOff, noiseOff = setup.noiseOff;
    const bool anyEnvelope = setup.anyEnvelope;
    const bool envIdle = setup.envIdle;
    const bool silent = setup.silent;
    const int32_t* const mixL = setup.mixL;
    const int32_t* const mixR = setup.mixR;
    if constexpr (Filter) {
        const uint32_t done = TicksDone;
        if (owed > done && owed - done <= kBlock &&
            static_cast<int64_t>(BufferFrames) - FramesFilled > static_cast<int64_t>(owed - done)) {
            if (silent)
                RenderSilentBlock<Wide>(owed - done, envIdle);
            else
                RenderChipBlock<Wide>(owed - done, setup);
            return;
        }
    }

    const uint32_t periodA = YMRegisters.ToneA();
    const uint32_t periodB = YMRegisters.ToneB();
    const uint32_t periodC = YMRegisters.ToneC();
    const uint32_t noiseLimit = 2u * regs[6];
    const uint32_t envPeriod = YMRegisters.EnvPeriod();

    uint32_t countA = ToneCountA, countB = ToneCountB, countC = ToneCountC;
    uint32_t outs = (ToneOutA & 1u) | ((ToneOutB & 1u) << 1) | ((ToneOutC & 1u) << 2);
    uint32_t noiseCount = NoiseCount;
    uint32_t noiseShift = NoiseShift;
    uint32_t envCount = EnvCount;
    TFrames frames = TFrames::Load();

    // One tick of the generators: the gates open on it, bits 0-2.
    auto tickGates = [&]() -> uint32_t {
        StepToneAndNoise(countA, countB, countC, outs, periodA, periodB, periodC, noiseCount, noiseShift,
                         noiseLimit);
        if (envCount == 0 && !envIdle) {
            ay_detail::EnvStep();
            if (anyEnvelope)
                setLevels();
        }
        if (++envCount >= envPeriod)
            envCount = 0;

        const uint32_t noise = 0u - ((noiseShift >> 16) & 1u);  // all bits set or clear
        return (outs | toneOff) & (noise | noiseOff) & 7u;
    };

    // n ticks of the generators while the chip is silent: what tickGates
    // does to their state, without the gates.
    auto advanceSilent = [&](uint32_t n) {
        if (AdvanceCounter(countA, periodA, n) & 1u)
            outs ^= 1u;
        if (AdvanceCounter(countB, periodB, n) & 1u)
            outs ^= 2u;
        if (AdvanceCounter(countC, periodC, n) & 1u)
            outs ^= 4u;
        AdvanceNoise(noiseCount, noiseShift, noiseLimit, n);
        // No channel follows the envelope: its steps change no level.
        AdvanceEnvelope(envCount, envPeriod, envIdle, n);
    };

    // One tick of the generators and the mixer: the tick's unfiltered value.
    auto mixTick = [&](int32_t& L, int32_t& R) {
        L = 0;
        R = 0;
        TakeDMASample(L, R);
        const uint32_t gates = tickGates();
        L = AddWrap(L, mixL[gates]);
        R = AddWrap(R, mixR[gates]);
    };

    bool full = false;
    if constexpr (!Filter) {
        int64_t sumL = frames.sumL, sumR = frames.sumR;
        uint32_t ticksInSample = frames.ticksInSample;
        int64_t sampleAcc = frames.sampleAcc;
        int64_t due = frames.due;
        uint32_t ticksDone = frames.ticksDone;
        int32_t framesFilled = frames.framesFilled;
        const int32_t bufferFrames = frames.bufferFrames;
        Buf* const out = frames.out;
        do {
            int32_t L, R;
            mixTick(L, R);
            sumL += L;
            sumR += R;
            ++ticksDone;
            ++ticksInSample;
            if (static_cast<int64_t>(ticksInSample) >= due) {
                sampleAcc += YMStepPerSample;
                sampleAcc -= static_cast<int64_t>(ticksInSample) << 16;
                if (sampleAcc < 0)
                    sampleAcc = 0;
                due = sampleAcc >> 16;
                out[framesFilled] = MeanFrame(sumL, sumR, ticksInSample);
                ++framesFilled;
                sumL = 0;
                sumR = 0;
                ticksInSample = 0;
                if (framesFilled >= bufferFrames) {
                    full = true;
                    break;
                }
            }
        } while (owed > ticksDone);
        frames.sumL = sumL;
        frames.sumR = sumR;
        frames.ticksInSample = ticksInSample;
        frames.sampleAcc = sampleAcc;
        frames.ticksDone = ticksDone;
        frames.framesFilled = framesFilled;
    } else {
        const uint32_t slot = FilterSlot();
        const uint32_t newest = slot == 0 ? kTaps - 1 : slot - 1;
        TFilterRun run{Filt.sumL, Filt.sumR, slot};
        // The ticks are mixed a block at a time, then filtered and put into
        // frames; a block never goes past the tick that fills the buffer.
        // mixed: left, right pairs, of the tick before the block first.
        alignas(8) int32_t mixed[2 * (kBlock + 1)];
        mixed[0] = FiltHistL[newest];
        mixed[1] = FiltHistR[newest];
        do {
            uint32_t n = owed > frames.ticksDone ? std::min(owed - frames.ticksDone, kBlock) : 1u;
            if (static_cast<uint32_t>(frames.bufferFrames - frames.framesFilled) <= n)
                n = frames.TicksToFill(n);
            // The DMA sound first, the block's ticks in one call: the
            // generators' state stays out of its way.
            // Neither part reads or writes the other's state.
            TakeDMASamples(mixed + 2, n);
            if (silent) {
                // Every level is 0 and stays 0: the ticks are the DMA sound
                // alone, and the generators only have to be moved on.
                advanceSilent(n);
            } else {
                for (uint32_t i = 1; i <= n; ++i) {
                    const uint32_t gates = tickGates();
                    mixed[2 * i] = AddWrap(mixed[2 * i], mixL[gates]);
                    mixed[2 * i + 1] = AddWrap(mixed[2 * i + 1], mixR[gates]);
                }
            }
#ifdef AY_WIDE_FILTER
            if constexpr (Wide)
                full = FilterTicksImpl<AddChangeWide>(mixed, n, frames, run);
            else
#endif
                full = FilterTicksPortable(mixed, n, frames, run);
            mixed[0] = mixed[2 * n];
            mixed[1] = mixed[2 * n + 1];
        } while (!full && owed > frames.ticksDone);

        Filt.sumL = run.sumL;
        Filt.sumR = run.sumR;
        Filt.index = static_cast<int32_t>(run.slot);
        FiltIndex = static_cast<int32_t>(run.slot);
    }

    StoreGenerators(countA, countB, countC, outs, noiseCount, noiseShift, envCount);
    frames.Store();
    if (full) {
        if (owed > frames.ticksDone)
            TicksPending = true;
    } else {
        YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
        TicksDone = 0;
    }
}

[[gnu::noinline]] void RenderFiltered(uint32_t owed)
{
    RenderLoop<true>(owed);
}

// A short call (see RenderSilentBlock) whose mixer setup from the last call
// still holds, in a function of its own so that it does without the render
// loop's frame; false, having done nothing, for any other call.
template <bool Wide>
[[gnu::always_inline]] inline bool RenderShort(uint32_t owed)
{
    TMixSetup& setup = MixSetup;
    const uint32_t done = TicksDone;
    if (!(owed > done && owed - done <= kBlock &&
          static_cast<int64_t>(BufferFrames) - FramesFilled > static_cast<int64_t>(owed - done)))
        return false;
    if (setup.key != MixKey() || setup.envStep != ay_detail::EnvStep || setup.volumes != VolumesBuilt)
        return false;
    if (setup.silent)
        RenderSilentBlock<Wide>(owed - done, setup.envIdle);
    else
        RenderChipBlock<Wide>(owed - done, setup);
    return true;
}

#ifdef AY_WIDE_FILTER
[[gnu::noinline]] __attribute__((target("avx2"))) bool RenderShortWide(uint32_t owed)
{
    return RenderShort<true>(owed);
}
#endif

// The same with the filter of x86-64 hosts with AVX2, inline: the whole
// render call is built for them.
#ifdef AY_WIDE_FILTER
[[gnu::noinline]] __attribute__((target("avx2"))) void RenderFilteredWide(uint32_t owed)
{
    RenderLoop<true, true>(owed);
}
#endif

void RenderUnfiltered(uint32_t owed)
{
    RenderLoop<false>(owed);
}

}  // namespace

const bool WideFilterAvailable = HostHasWideFilter();
bool WideFilter = WideFilterAvailable;

void FilterInputsChanged()
{
    Filt.valid = false;
}

void DeferTicks()
{
    const uint32_t n = TicksOwed() - TicksDone;
    GetDMASamples(DeferredPairs + 2 * static_cast<size_t>(DeferredEnd), n);
    DeferredEnd += n;
    DeferredTicks += n;
    YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
    TicksDone = 0;
}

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
