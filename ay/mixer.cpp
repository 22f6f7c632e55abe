// The plain per-tick mixer: level tables, the mixing of one tick (MixTick),
// the 33-tap low-pass filter as a dot product over its history (FIRFilter)
// and its design. The render loops are the fast twins of MixTick and
// FIRFilter and must give the same values.
#include "ay/mixer.h"

#include <cmath>
#include <numbers>

#include "ay/deferred.h"
#include "ay/filter.h"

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

namespace ay_detail {
uint32_t VolumesBuilt = 0;
}  // namespace ay_detail

using namespace ay_detail;

namespace {

// Contribution of one channel: its level when the gate is open. The gate is
// the tone flip-flop (or 1 when the tone is off) and-ed with the noise output
// when the noise is on; a channel with both off always sounds.
void MixChannel(int32_t& L, int32_t& R, bool toneOn, uint8_t toneOut, bool noiseOn, uint32_t noise,
                bool fixed, uint8_t amplitude, const TVolTable& volL, const TVolTable& volR)
{
    const uint32_t gate = (toneOn ? toneOut : 1u) & (noiseOn ? noise : 1u);
    const uint32_t idx = LevelIndex(!fixed, amplitude);
    const int32_t mask = -static_cast<int32_t>(gate & 1u);
    L = AddWrap(L, volL[idx] & mask);
    R = AddWrap(R, volR[idx] & mask);
}

// Nearest integer, ties to even (the default rounding mode).
double Rnd(double x)
{
    return std::nearbyint(x);
}

}  // namespace

void MixTick()
{
    int32_t L = 0, R = 0;
    TakeDMASample(L, R);

    const uint32_t noise = (NoiseShift >> 16) & 1u;
    const TRegisterAY& r = YMRegisters;
    MixChannel(L, R, ToneOnA, ToneOutA, NoiseOnA, noise, FixedVolA, r.AmplitudeA(), VolA_L, VolA_R);
    MixChannel(L, R, ToneOnB, ToneOutB, NoiseOnB, noise, FixedVolB, r.AmplitudeB(), VolB_L, VolB_R);
    MixChannel(L, R, ToneOnC, ToneOutC, NoiseOnC, noise, FixedVolC, r.AmplitudeC(), VolC_L, VolC_R);

    // Both sides filter into the same slot: FiltIndex moves on once.
    if (FilterEnabled) {
        const int32_t slot = FiltIndex;
        L = FIRFilter(L, FiltHistL);
        FiltIndex = slot;
        R = FIRFilter(R, FiltHistR);
    }

    SumL += L;
    SumR += R;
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

void ClearFilter()
{
    if (!FilterEnabled)
        return;
    FiltHistL.fill(0);
    FiltHistR.fill(0);
    FiltIndex = 0;
    FilterInputsChanged();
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
