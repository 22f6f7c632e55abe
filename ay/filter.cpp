// The low-pass filter of the render loops: its state built from the plain
// filter's histories, and the out-of-line pieces of its loop.
#include "ay/filter.h"

#include <algorithm>
#include <iterator>

#ifdef AY_WIDE_FILTER
#include <immintrin.h>
#endif

namespace ay_detail {

TFilterState Filt;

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

namespace {

// Out of line: changes are few, and inlined the products' set-up would run
// for every block; the loop's state would not fit the registers either.
[[gnu::noinline]] void AddChangePortable(uint64_t* p, int64_t dL, int64_t dR)
{
    AddChangeImpl(p, dL, dR);
}

bool HostHasWideFilter()
{
#ifdef AY_WIDE_FILTER
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace

[[gnu::noinline]] bool FilterTicksPortable(const int32_t* mixed, uint32_t n, TFrames& frames,
                                           TFilterRun& run)
{
    return FilterTicksImpl<AddChangePortable>(mixed, n, frames, run);
}

#ifdef AY_WIDE_FILTER
// Speed only (twin: AddChangeImpl): both sides' products of two taps in one
// multiply. Out of line for the same reasons as AddChangePortable.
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

}  // namespace ay_detail

const bool WideFilterAvailable = ay_detail::HostHasWideFilter();
bool WideFilter = WideFilterAvailable;

void FilterInputsChanged()
{
    ay_detail::Filt.valid = false;
}
