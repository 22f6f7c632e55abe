// Mixer, level tables, low-pass filter and 44100 Hz frame output.
#include <cmath>
#include <cstdint>
#include <numbers>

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

TFilt_K Filt_K{};
TFiltHist FiltHistL{}, FiltHistR{};
int32_t FiltIndex = 0;

int64_t SumL = 0, SumR = 0;
uint32_t TicksInSample = 0;
int64_t SampleAcc = 372506;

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
    GetDMASample(L, R);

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
}

namespace {

// Filter coefficients arranged per newest slot: RotK[i][j] weighs history
// slot j when slot i holds the newest input, i.e. Filt_K[(i - j) mod 33].
// This turns each filter step into a straight dot product over the history.
int32_t RotK[kTaps][kTaps];
TFilt_K RotKFrom{};
bool RotKValid = false;

void PrepareRotK()
{
    if (RotKValid && RotKFrom == Filt_K)
        return;
    for (int i = 0; i < kTaps; ++i)
        for (int j = 0; j < kTaps; ++j)
            RotK[i][j] = Filt_K[static_cast<size_t>((i - j + kTaps) % kTaps)];
    RotKFrom = Filt_K;
    RotKValid = true;
}

// One filter step of both sides; returns the next slot.
[[gnu::always_inline]] inline uint32_t FilterStep(uint32_t i, int32_t& L, int32_t& R)
{
    int32_t* hl = FiltHistL.data();
    int32_t* hr = FiltHistR.data();
    const int32_t* k = RotK[i];
    // The dot product runs over the history as it was, and the newest input
    // replaces the oldest one in the sum afterwards (its weight is
    // k[i] = Filt_K[0]). Storing it first would make the wide loads wait for
    // that store.
    const int32_t oldL = hl[i], oldR = hr[i];
    int64_t accL = 0, accR = 0;
    for (int j = 0; j < kTaps; ++j) {
        accL += int64_t{hl[j]} * k[j];
        accR += int64_t{hr[j]} * k[j];
    }
    accL += (int64_t{L} - oldL) * k[i];
    accR += (int64_t{R} - oldR) * k[i];
    hl[i] = L;
    hr[i] = R;
    L = static_cast<int32_t>(accL / kFiltOne);
    R = static_cast<int32_t>(accR / kFiltOne);
    return i == kTaps - 1 ? 0 : i + 1;
}

// The render loop: YMTick and MixTick for every tick, with the generator
// state in locals. Registers, mixer flags and levels cannot change while
// ticks are rendered (writes come between catch-ups), so the per-channel
// settings are worked out once per call.
template <bool Filter>
[[gnu::always_inline]] inline void RenderLoop(uint32_t owed)
{
    // Gates as bits 0-2 (A, B, C): a channel sounds when (tone flip-flop or
    // tone off) and (noise output or noise off). The sum of the levels of
    // every combination of open gates is kept in an 8-entry table per side.
    const uint32_t toneOff = (ToneOnA ? 0u : 1u) | (ToneOnB ? 0u : 2u) | (ToneOnC ? 0u : 4u);
    const uint32_t noiseOff = (NoiseOnA ? 0u : 1u) | (NoiseOnB ? 0u : 2u) | (NoiseOnC ? 0u : 4u);
    const bool envelope[3] = {!FixedVolA, !FixedVolB, !FixedVolC};
    const int32_t* const volL[3] = {VolA_L.data(), VolB_L.data(), VolC_L.data()};
    const int32_t* const volR[3] = {VolA_R.data(), VolB_R.data(), VolC_R.data()};
    const uint8_t* regs = YMRegisters.Regs;
    int32_t mixL[8], mixR[8];
    auto setLevels = [&] {
        int32_t l[3], r[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t idx = envelope[c] ? (static_cast<uint32_t>(EnvPos) & 31u)
                                             : ((regs[8 + c] & 0x0Fu) * 2u + 1u);
            l[c] = volL[c][idx];
            r[c] = volR[c][idx];
        }
        for (uint32_t g = 0; g < 8; ++g) {
            mixL[g] = ((g & 1) ? l[0] : 0) + ((g & 2) ? l[1] : 0) + ((g & 4) ? l[2] : 0);
            mixR[g] = ((g & 1) ? r[0] : 0) + ((g & 2) ? r[1] : 0) + ((g & 4) ? r[2] : 0);
        }
    };
    setLevels();
    const bool anyEnvelope = envelope[0] || envelope[1] || envelope[2];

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
    int64_t sumL = SumL, sumR = SumR;
    uint32_t ticksInSample = TicksInSample;
    int64_t sampleAcc = SampleAcc;
    int64_t due = sampleAcc >> 16;
    uint32_t ticksDone = TicksDone;
    int32_t framesFilled = FramesFilled;
    const int32_t bufferFrames = BufferFrames;
    Buf* const out = OutBuffer;
    uint32_t slot = FilterSlot();

    auto writeBack = [&] {
        ToneCountA = static_cast<uint16_t>(countA);
        ToneCountB = static_cast<uint16_t>(countB);
        ToneCountC = static_cast<uint16_t>(countC);
        ToneOutA = static_cast<uint8_t>(outs & 1u);
        ToneOutB = static_cast<uint8_t>((outs >> 1) & 1u);
        ToneOutC = static_cast<uint8_t>((outs >> 2) & 1u);
        NoiseCount = static_cast<uint16_t>(noiseCount);
        NoiseShift = noiseShift;
        EnvCount = envCount;
        SumL = sumL;
        SumR = sumR;
        TicksInSample = ticksInSample;
        SampleAcc = sampleAcc;
        TicksDone = ticksDone;
        FramesFilled = framesFilled;
        if (Filter)
            FiltIndex = static_cast<int32_t>(slot);
    };

    do {
        // Generators (the counters never pass 16 bits: periods are 12 bits
        // for the tones and at most 62 for the noise).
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
        if (envCount == 0) {
            ay_detail::EnvStep();
            if (anyEnvelope)
                setLevels();
        }
        if (++envCount >= envPeriod)
            envCount = 0;

        // Mixer.
        int32_t L = 0, R = 0;
        GetDMASample(L, R);
        const uint32_t noise = 0u - ((noiseShift >> 16) & 1u);  // all bits set or clear
        const uint32_t gates = (outs | toneOff) & (noise | noiseOff) & 7u;
        L = AddWrap(L, mixL[gates]);
        R = AddWrap(R, mixR[gates]);
        if (Filter)
            slot = FilterStep(slot, L, R);
        sumL += L;
        sumR += R;
        ++ticksDone;
        ++ticksInSample;

        if (static_cast<int64_t>(ticksInSample) >= due) {
            // Frame complete: carry the fraction, take off the ticks used.
            sampleAcc += YMStepPerSample;
            sampleAcc -= static_cast<int64_t>(ticksInSample) << 16;
            if (sampleAcc < 0)
                sampleAcc = 0;  // less than one tick per frame: one frame per tick
            due = sampleAcc >> 16;

            out[framesFilled] = Buf{MeanOf(sumL, ticksInSample), MeanOf(sumR, ticksInSample)};
            ++framesFilled;
            sumL = 0;
            sumR = 0;
            ticksInSample = 0;

            if (framesFilled >= bufferFrames) {
                writeBack();
                if (owed > ticksDone)
                    TicksPending = true;
                return;
            }
        }
    } while (owed > ticksDone);

    writeBack();
    YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
    TicksDone = 0;
}

// The filtered loop is dominated by the two 33-tap dot products; on x86-64
// hosts with AVX2 a second copy of it runs them four 64-bit lanes at a time
// (chosen once, at load time). Both copies compute the same exact integers.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void RenderFiltered(uint32_t owed)
{
    RenderLoop<true>(owed);
}

void RenderUnfiltered(uint32_t owed)
{
    RenderLoop<false>(owed);
}

}  // namespace

void RenderTicks()
{
    const uint32_t owed = TicksOwed();
    if (OutBuffer == nullptr || FramesFilled >= BufferFrames) {
        // Nowhere to put a frame: keep every owed tick for the next buffer.
        if (owed > TicksDone)
            TicksPending = true;
        return;
    }
    if (FilterEnabled) {
        PrepareRotK();
        RenderFiltered(owed);
    } else {
        RenderUnfiltered(owed);
    }
}
