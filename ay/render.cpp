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
    L += volL[idx] & mask;
    R += volR[idx] & mask;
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
    // gets a filter that leaves the signal as it is. Coefficients are bounded so the 64-bit
    // accumulation of 33 products of 32-bit inputs cannot overflow.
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

void RenderTicks()
{
    const uint32_t owed = TicksOwed();
    if (OutBuffer == nullptr || FramesFilled >= BufferFrames) {
        // Nowhere to put a frame: keep every owed tick for the next buffer.
        if (owed > TicksDone)
            TicksPending = true;
        return;
    }

    do {
        ay_detail::TickGenerators();
        MixOne();
        ++TicksDone;
        ++TicksInSample;

        if (static_cast<int64_t>(TicksInSample) >= (SampleAcc >> 16)) {
            // Frame complete: carry the fraction, take off the ticks used.
            SampleAcc += YMStepPerSample;
            SampleAcc -= static_cast<int64_t>(TicksInSample) << 16;
            if (SampleAcc < 0)
                SampleAcc = 0;  // less than one tick per frame: one frame per tick

            const int64_t n = TicksInSample;
            OutBuffer[FramesFilled] = Buf{Clamp16(SumL / n), Clamp16(SumR / n)};
            ++FramesFilled;
            SumL = 0;
            SumR = 0;
            TicksInSample = 0;

            if (FramesFilled >= BufferFrames) {
                if (owed > TicksDone)
                    TicksPending = true;
                return;
            }
        }
    } while (owed > TicksDone);

    YMTickAcc = static_cast<int64_t>(static_cast<uint64_t>(YMTickAcc) & 0xFFFFFFFFu);
    TicksDone = 0;
}
