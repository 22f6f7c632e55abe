// The low-pass filter of the render loop against the filter as defined: a
// plain 33-tap dot product per tick over the history, summed in 64 bits and
// divided by 2^24 toward zero. Random inputs of every kind (held levels,
// values that change on every tick, full 32-bit values) and coefficient sets
// go through RenderTicks in odd-sized pieces; every tick's value must be the
// same, in each copy of the loop the host can run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "ay_test_util.h"

namespace {

using aytest::FreshChip;
using aytest::OweTicks;

// Both sides' histories as FIRFilter keeps them, and the filter on them.
struct ReferenceFilter {
    TFiltHist left{}, right{};
    int index = 0;

    static int32_t Side(TFiltHist& h, int index, int32_t x, const TFilt_K& k)
    {
        h[static_cast<size_t>(index)] = x;
        int64_t acc = 0;
        for (int j = 0; j < 33; ++j)
            acc += int64_t{h[static_cast<size_t>((index - j + 33) % 33)]} * k[static_cast<size_t>(j)];
        return static_cast<int32_t>(acc / (int64_t{1} << 24));
    }

    // Filters one tick; adds its values to the sums.
    void Tick(int32_t l, int32_t r, const TFilt_K& k, int64_t& sumL, int64_t& sumR)
    {
        sumL += Side(left, index, l, k);
        sumR += Side(right, index, r, k);
        index = (index + 1) % 33;
    }
};

enum class Input { HeldLevels, EveryTick, FullRange, Mixed };

// Left, right pairs of `ticks` filter inputs.
std::vector<int32_t> MakeInputs(Input kind, size_t ticks, std::mt19937& rng)
{
    std::vector<int32_t> v;
    auto uniform = [&rng](int64_t lo, int64_t hi) {
        return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
    };
    // Levels the mixer and DMA sound give: held for a while, as the chip does.
    const int32_t levels[] = {0, 72, 1737, 12717, 19076, 32766, 57228, -16384, 16256, -3000};
    auto level = [&] { return levels[uniform(0, std::size(levels) - 1)] + uniform(-2, 2); };
    int32_t l = 0, r = 0;
    while (v.size() < 2 * ticks) {
        Input k = kind;
        if (kind == Input::Mixed)
            k = static_cast<Input>(uniform(0, 2));
        const int run = uniform(1, k == Input::HeldLevels ? 300 : 80);
        for (int i = 0; i < run; ++i) {
            switch (k) {
            case Input::HeldLevels:
                if (i == 0 || uniform(0, 40) == 0) {
                    l = level();
                    r = uniform(0, 3) == 0 ? l : level();
                }
                break;
            case Input::EveryTick:
                l = uniform(-80000, 80000);
                r = uniform(-80000, 80000);
                break;
            default:
                l = uniform(INT32_MIN, INT32_MAX);
                r = uniform(0, 1) ? l : uniform(INT32_MIN, INT32_MAX);
                break;
            }
            v.push_back(l);
            v.push_back(r);
        }
    }
    v.resize(2 * ticks);
    return v;
}

TFilt_K DesignedAt(double clock)
{
    const double saved = YMClock;
    YMClock = clock;
    DesignFIR();
    const TFilt_K k = Filt_K;
    YMClock = saved;
    DesignFIR();
    return k;
}

TFilt_K RandomCoefficients(bool symmetric, std::mt19937& rng)
{
    // DesignFIR never makes coefficients beyond 2^26 in magnitude.
    std::uniform_int_distribution<int32_t> c(-(1 << 26), 1 << 26);
    TFilt_K k{};
    for (size_t j = 0; j < k.size(); ++j)
        k[j] = c(rng);
    if (symmetric)
        for (size_t j = 0; j < 16; ++j)
            k[32 - j] = k[j];
    return k;
}

TEST(YMFilter, RenderLoopGivesTheDotProductOfEveryTick)
{
    std::mt19937 rng(20240611);
    const std::vector<TFilt_K> coefficientSets = {
        DesignedAt(aytest::kDefaultYMClock), DesignedAt(4000000.0), DesignedAt(0.0),
        RandomCoefficients(true, rng), RandomCoefficients(false, rng)};
    const TFilt_K other = DesignedAt(1000000.0);
    constexpr size_t kTicks = 24000;  // fewer than a frame takes at the step used below

    for (bool wide : {false, true}) {
        if (wide && !WideFilterAvailable)
            continue;  // no such copy on this host
        WideFilter = wide;
        for (size_t set = 0; set < coefficientSets.size(); ++set) {
            for (Input kind : {Input::HeldLevels, Input::EveryTick, Input::FullRange, Input::Mixed}) {
                SCOPED_TRACE(testing::Message() << "wide " << wide << " coefficients " << set
                                                << " input " << static_cast<int>(kind));
                // A silent chip, so the DMA stream is the filter's input;
                // no frame completes, so SumL and SumR add up every tick.
                FreshChip(true);
                YMStepPerSample = INT32_MAX;
                ResetYM();
                WriteYMRegister(7, 0x3F);
                const std::vector<int32_t> inputs = MakeInputs(kind, kTicks, rng);
                StubDMAPlaying = true;
                StubDMAStream = inputs.data();
                StubDMAStreamPairs = kTicks;
                std::vector<Buf> buffer(4);
                OutBuffer = buffer.data();
                BufferFrames = 4;
                FramesFilled = 0;

                TFilt_K k = coefficientSets[set];
                Filt_K = k;
                FilterInputsChanged();
                ReferenceFilter ref;
                int64_t sumL = 0, sumR = 0;
                size_t done = 0;
                auto reference = [&](size_t ticks) {
                    for (size_t t = 0; t < ticks; ++t, ++done)
                        ref.Tick(inputs[2 * done], inputs[2 * done + 1], k, sumL, sumR);
                };
                for (int piece = 0; done < kTicks - 400; ++piece) {
                    // Pieces of 1 to 150 ticks, now and then one through
                    // MixTick, history entries changed from outside (a seek
                    // clears both), or other coefficients.
                    const uint32_t ticks = std::uniform_int_distribution<uint32_t>(1, 150)(rng);
                    OweTicks(ticks);
                    RenderTicks();
                    reference(ticks);
                    ASSERT_EQ(SumL, sumL) << "piece " << piece << ", tick " << done;
                    ASSERT_EQ(SumR, sumR) << "piece " << piece << ", tick " << done;
                    switch (piece % 13) {
                    case 3:
                        MixTick();
                        reference(1);
                        break;
                    case 5:
                    case 9: {
                        const size_t j = std::uniform_int_distribution<size_t>(0, 32)(rng);
                        const int32_t x = static_cast<int32_t>(rng());
                        (piece % 13 == 5 ? FiltHistL : FiltHistR)[j] = x;
                        (piece % 13 == 5 ? ref.left : ref.right)[j] = x;
                        FilterInputsChanged();
                        break;
                    }
                    case 7:
                        FiltHistL.fill(0);
                        FiltHistR.fill(0);
                        FiltIndex = 0;
                        FilterInputsChanged();
                        ref = ReferenceFilter{};
                        break;
                    case 11:
                        k = k == other ? coefficientSets[set] : other;
                        Filt_K = k;
                        FilterInputsChanged();
                        break;
                    default:
                        break;
                    }
                }
                EXPECT_EQ(FramesFilled, 0);
                EXPECT_EQ(FiltHistL, ref.left);
                EXPECT_EQ(FiltHistR, ref.right);
                EXPECT_EQ(FiltIndex, ref.index);
                OutBuffer = nullptr;
                BufferFrames = 0;
                StubDMAStream = nullptr;
                StubDMAPlaying = false;
            }
        }
    }
    WideFilter = WideFilterAvailable;
    YMStepPerSample = aytest::kDefaultStepPerSample;
    DesignFIR();
}

TEST(YMFilter, FramesAreTheTruncatedMeansOfTheFilteredTicks)
{
    // Whole ticks per frame, so that frames start every `per` ticks; small
    // buffers that fill in the middle of what is owed. 300-tick frames of
    // full-range values have sums far beyond 32 bits.
    std::mt19937 rng(77);
    const struct {
        uint32_t per;
        Input kind;
    } cases[] = {{6, Input::Mixed}, {1, Input::EveryTick}, {300, Input::FullRange}};
    constexpr size_t kTicks = 9000;
    for (bool wide : {false, true}) {
        if (wide && !WideFilterAvailable)
            continue;
        WideFilter = wide;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << " ticks per frame " << c.per);
            FreshChip(true);
            YMStepPerSample = static_cast<int32_t>(c.per << 16);
            ResetYM();
            WriteYMRegister(7, 0x3F);
            const std::vector<int32_t> inputs = MakeInputs(c.kind, kTicks, rng);
            StubDMAPlaying = true;
            StubDMAStream = inputs.data();
            StubDMAStreamPairs = kTicks;

            // The frames as defined, from the plain filter's values.
            std::vector<Buf> want;
            ReferenceFilter ref;
            int64_t sumL = 0, sumR = 0;
            auto mean = [&c](int64_t sum) {
                return static_cast<int16_t>(std::clamp<int64_t>(sum / c.per, -32768, 32767));
            };
            for (size_t t = 0; t < kTicks; ++t) {
                ref.Tick(inputs[2 * t], inputs[2 * t + 1], Filt_K, sumL, sumR);
                if ((t + 1) % c.per == 0) {
                    want.push_back(Buf{mean(sumL), mean(sumR)});
                    sumL = sumR = 0;
                }
            }

            std::vector<Buf> got;
            std::vector<Buf> buffer(7);
            OutBuffer = buffer.data();
            BufferFrames = 7;
            FramesFilled = 0;
            for (size_t owed = 0; owed < kTicks;) {
                const uint32_t ticks = std::min<uint32_t>(
                    std::uniform_int_distribution<uint32_t>(1, 200)(rng),
                    static_cast<uint32_t>(kTicks - owed));
                OweTicks(ticks);
                owed += ticks;
                RenderTicks();
                while (FramesFilled >= BufferFrames) {
                    got.insert(got.end(), buffer.begin(), buffer.end());
                    FramesFilled = 0;
                    if (!TicksPending)
                        break;
                    TicksPending = false;
                    RenderTicks();
                }
            }
            got.insert(got.end(), buffer.begin(), buffer.begin() + FramesFilled);
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(got[i].Left, want[i].Left) << "frame " << i;
                ASSERT_EQ(got[i].Right, want[i].Right) << "frame " << i;
            }
            OutBuffer = nullptr;
            BufferFrames = 0;
            FramesFilled = 0;
            StubDMAStream = nullptr;
            StubDMAPlaying = false;
        }
    }
    WideFilter = WideFilterAvailable;
    YMStepPerSample = aytest::kDefaultStepPerSample;
}

// The render loop keeps its own state built from the histories, FiltIndex
// and the coefficients: every way of writing them must reach the next
// render, which then filters exactly as the plain filter on the new values.
TEST(YMFilter, EveryWriterOfTheFilterInputsReachesTheNextRender)
{
    std::mt19937 rng(4711);
    const struct {
        const char* name;
        void (*write)();
    } writers[] = {
        {"ResetYM", [] { ResetYM(); WriteYMRegister(7, 0x3F); }},
        {"DesignFIR", [] { YMClock = 3000000.0; DesignFIR(); }},
        {"FIRFilter", [] { FIRFilter(123456, FiltHistL); }},
        {"MixTick", [] { MixTick(); }},
        {"history written directly", [] {
             FiltHistL[3] = 99999;
             FiltHistR[30] = -77777;
             FilterInputsChanged();
         }},
        {"index written directly", [] { FiltIndex = (FiltIndex + 7) % 33; FilterInputsChanged(); }},
        {"coefficients written directly", [] {
             std::reverse(Filt_K.begin(), Filt_K.begin() + 20);
             FilterInputsChanged();
         }},
    };
    constexpr size_t kTicks = 600;
    for (bool wide : {false, true}) {
        if (wide && !WideFilterAvailable)
            continue;
        WideFilter = wide;
        for (const auto& w : writers) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << ", " << w.name);
            FreshChip(true);
            YMStepPerSample = INT32_MAX;  // no frame completes
            ResetYM();
            WriteYMRegister(7, 0x3F);
            const std::vector<int32_t> inputs = MakeInputs(Input::EveryTick, kTicks, rng);
            StubDMAPlaying = true;
            StubDMAStream = inputs.data();
            StubDMAStreamPairs = kTicks;
            std::vector<Buf> buffer(4);
            OutBuffer = buffer.data();
            BufferFrames = 4;
            FramesFilled = 0;

            // Whole turns of the history: FiltIndex is back where it was, so
            // only the write itself can tell the render loop.
            OweTicks(6 * 33);
            RenderTicks();
            ASSERT_EQ(FiltIndex, 0);
            ASSERT_NE(FiltHistL, TFiltHist{});  // a state with something to lose
            w.write();

            // The plain filter from the values as written.
            ReferenceFilter ref{FiltHistL, FiltHistR, FiltIndex};
            const TFilt_K k = Filt_K;
            const int64_t startL = SumL, startR = SumR;
            int64_t sumL = 0, sumR = 0;
            const size_t from = StubDMAStreamPos;
            for (size_t t = 0; t < 150; ++t)
                ref.Tick(inputs[2 * (from + t)], inputs[2 * (from + t) + 1], k, sumL, sumR);
            OweTicks(150);
            RenderTicks();
            EXPECT_EQ(SumL - startL, sumL);
            EXPECT_EQ(SumR - startR, sumR);

            OutBuffer = nullptr;
            BufferFrames = 0;
            StubDMAStream = nullptr;
            StubDMAPlaying = false;
        }
    }
    WideFilter = WideFilterAvailable;
    YMStepPerSample = aytest::kDefaultStepPerSample;
    YMClock = aytest::kDefaultYMClock;
    DesignFIR();
}

}  // namespace
