// The rendered sound itself: pitch, panning, envelope waveforms, noise and
// the mixer switches, measured on 44100 Hz frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ay_test_util.h"

namespace {

using aytest::AcRms;
using aytest::CrossingFrequency;
using aytest::FreshChip;
using aytest::Mean;
using aytest::RenderFrames;
using aytest::Side;

constexpr int kSettle = 64;  // frames skipped while the filter fills

void PlayTone(int channel, uint16_t period, uint8_t level)
{
    WriteYMRegister(static_cast<uint8_t>(2 * channel), static_cast<uint8_t>(period & 0xFF));
    WriteYMRegister(static_cast<uint8_t>(2 * channel + 1), static_cast<uint8_t>(period >> 8));
    WriteYMRegister(static_cast<uint8_t>(8 + channel), level);
}

TEST(YMSound, TonePeriodGivesClockOverSixteenPeriodHertz)
{
    const uint16_t periods[] = {1000, 284, 100, 57, 0x0FFF};
    for (bool filter : {true, false}) {
        for (int channel = 0; channel < 3; ++channel) {
            for (uint16_t p : periods) {
                FreshChip(filter);
                WriteYMRegister(7, 0x3F & ~(1 << channel));  // only this channel's tone
                PlayTone(channel, p, 15);
                const auto frames = RenderFrames(22050);
                const double want = aytest::kDefaultYMClock / (16.0 * p);
                // The side the channel is panned to (B: either).
                const auto v = Side(frames, channel == 2, kSettle);
                EXPECT_NEAR(CrossingFrequency(v), want, want * 0.003)
                    << "channel " << channel << " period " << p << " filter " << filter;
            }
        }
    }
}

TEST(YMSound, ToneFollowsAClockChange)
{
    FreshChip(true);
    YMClock = 4000000.0;
    YMStepPerSample = static_cast<int32_t>(std::nearbyint(0.18575963718820862 * YMClock));
    DesignFIR();
    ResetYM();
    WriteYMRegister(7, 0x3E);
    PlayTone(0, 284, 15);
    const auto v = Side(RenderFrames(22050), false, kSettle);
    const double want = 4000000.0 / (16.0 * 284);
    EXPECT_NEAR(CrossingFrequency(v), want, want * 0.003);
    FreshChip(true);
}

TEST(YMSound, ChannelsArePannedLeftMiddleRightUnlessMono)
{
    // AC amplitude of each side for a square wave on one channel.
    for (bool mono : {false, true}) {
        for (int channel = 0; channel < 3; ++channel) {
            FreshChip(false);
            YMMono = mono;
            ResetYM();
            WriteYMRegister(7, 0x3F & ~(1 << channel));
            PlayTone(channel, 200, 15);
            const auto frames = RenderFrames(8000);
            const double l = AcRms(Side(frames, false, kSettle));
            const double r = AcRms(Side(frames, true, kSettle));
            // A full-scale square wave of level 19076 has an RMS of about half of it.
            const double weights[3][2] = {{255, 13}, {170, 170}, {13, 255}};
            const double wl = mono ? 255 : weights[channel][0];
            const double wr = mono ? 255 : weights[channel][1];
            EXPECT_NEAR(l, 19076 / 2.0 * wl / 255, 19076 * 0.02)
                << "ch " << channel << " mono " << mono;
            EXPECT_NEAR(r, 19076 / 2.0 * wr / 255, 19076 * 0.02)
                << "ch " << channel << " mono " << mono;
        }
    }
    YMMono = false;
    BuildVolumeTables();
}

// Levels of the envelope as heard: consecutive frames with the same value
// merged, frames that straddle two envelope steps dropped.
std::vector<int32_t> HeardLevels(const std::vector<Buf>& frames, const TVolTable& table)
{
    std::vector<int32_t> heard;
    for (const Buf& f : frames) {
        if (std::find(table.begin(), table.end(), f.Left) == table.end())
            continue;  // a frame spanning a step
        if (heard.empty() || heard.back() != f.Left)
            heard.push_back(f.Left);
    }
    return heard;
}

std::vector<int32_t> MergedLevels(const std::vector<int>& positions, const TVolTable& table)
{
    std::vector<int32_t> levels;
    for (int p : positions) {
        const int32_t v = table[static_cast<size_t>(p)];
        if (levels.empty() || levels.back() != v)
            levels.push_back(v);
    }
    return levels;
}

TEST(YMSound, EnvelopeShapesAsWaveforms)
{
    // Channel A at envelope level with tone and noise off: the output is the
    // envelope itself. 64 ticks (about 11 frames) per envelope step.
    const struct {
        int shape;
        std::vector<int> positions;  // one period plus what follows
        bool repeats;
    } cases[] = {
        {0x00, {31, 30, 29, 20, 10, 2, 1, 0}, false},  // samples of the decay, then 0 held
        {0x04, {0, 1, 2, 10, 20, 30, 31, 0}, false},   // attack, then 0 held
        {0x08, {31, 16, 0, 31, 16, 0}, true},          // saw down
        {0x0A, {31, 16, 0, 16, 31, 16, 0}, true},      // triangle starting down
        {0x0B, {31, 16, 0, 31}, false},                // decay, then 31 held
        {0x0C, {0, 16, 31, 0, 16, 31}, true},          // saw up
        {0x0D, {0, 16, 31}, false},                    // attack, then 31 held
        {0x0E, {0, 16, 31, 16, 0, 16, 31}, true},      // triangle starting up
    };
    for (const auto& c : cases) {
        FreshChip(false);
        WriteYMRegister(7, 0x3F);
        WriteYMRegister(8, 0x10);
        WriteYMRegister(11, 64);
        WriteYMRegister(12, 0);
        WriteYMRegister(13, static_cast<uint8_t>(c.shape));
        // 3.2 envelope periods of 32 steps.
        const auto frames = RenderFrames(static_cast<int>(64 * 32 * 3.2 / 5.684));
        const std::vector<int32_t> heard = HeardLevels(frames, VolA_L);

        // Every level the shape passes through, in order, is heard.
        size_t at = 0;
        for (int p : c.positions) {
            const int32_t level = VolA_L[static_cast<size_t>(p)];
            while (at < heard.size() && heard[at] != level)
                ++at;
            EXPECT_LT(at, heard.size()) << "shape " << c.shape << ": level of position " << p
                                        << " missing or out of order";
        }
        if (!c.repeats) {
            // A held shape ends on a constant level.
            const int held = c.positions.back();
            for (size_t i = frames.size() - 100; i < frames.size(); ++i)
                ASSERT_EQ(frames[i].Left, VolA_L[static_cast<size_t>(held)]) << "shape " << c.shape;
        }
    }

    // The full step sequence of the triangle, heard level by level.
    FreshChip(false);
    WriteYMRegister(7, 0x3F);
    WriteYMRegister(8, 0x10);
    WriteYMRegister(11, 64);
    WriteYMRegister(13, 0x0A);
    const auto frames = RenderFrames(static_cast<int>(64 * 64 * 1.5 / 5.684));
    std::vector<int> positions;
    for (int i = 31; i >= 0; --i) positions.push_back(i);
    for (int i = 0; i <= 31; ++i) positions.push_back(i);
    for (int i = 31; i >= 16; --i) positions.push_back(i);
    const std::vector<int32_t> want = MergedLevels(positions, VolA_L);
    std::vector<int32_t> heard = HeardLevels(frames, VolA_L);
    heard.resize(std::min(heard.size(), want.size()));
    EXPECT_EQ(heard, want);
}

TEST(YMSound, RepeatingEnvelopeFrequency)
{
    // A repeating shape with period E sounds at clock / (256 E) Hz.
    for (int shape : {0x08, 0x0C, 0x0A, 0x0E}) {
        const uint16_t e = 16;
        FreshChip(true);
        WriteYMRegister(7, 0x3F);
        WriteYMRegister(8, 0x10);
        WriteYMRegister(11, e);
        WriteYMRegister(13, static_cast<uint8_t>(shape));
        const auto v = Side(RenderFrames(22050), false, kSettle);
        const bool triangle = shape == 0x0A || shape == 0x0E;  // twice as long a cycle
        const double want = aytest::kDefaultYMClock / (256.0 * e) / (triangle ? 2 : 1);
        EXPECT_NEAR(CrossingFrequency(v), want, want * 0.003) << "shape " << shape;
    }
}

// Largest normalised autocorrelation of the signal over a range of lags.
double MaxAutocorrelation(const std::vector<double>& v, size_t fromLag, size_t toLag)
{
    const double m = Mean(v);
    double var = 0;
    for (double x : v)
        var += (x - m) * (x - m);
    double best = 0;
    for (size_t lag = fromLag; lag <= toLag; ++lag) {
        double s = 0;
        for (size_t i = 0; i + lag < v.size(); ++i)
            s += (v[i] - m) * (v[i + lag] - m);
        best = std::max(best, std::abs(s) / var);
    }
    return best;
}

TEST(YMSound, NoiseIsNotPeriodic)
{
    // A slow noise has fewer independent values in the window, so its
    // estimated correlations scatter more.
    const struct {
        uint8_t r6;
        size_t fromLag;  // beyond the frames one noise step lasts
        double limit;
    } cases[] = {{0, 2, 0.1}, {5, 4, 0.1}, {31, 14, 0.3}};
    for (const auto& c : cases) {
        FreshChip(true);
        WriteYMRegister(7, 0x37);  // noise on A only, every tone off
        WriteYMRegister(6, c.r6);
        WriteYMRegister(8, 15);
        const auto v = Side(RenderFrames(12000), false, kSettle);
        EXPECT_GT(AcRms(v), 19076 * 0.1) << "R6 " << int(c.r6);
        EXPECT_LT(MaxAutocorrelation(v, c.fromLag, 3000), c.limit) << "R6 " << int(c.r6);
    }
    // For comparison, a tone is strongly periodic under the same measure.
    FreshChip(true);
    WriteYMRegister(7, 0x3E);
    PlayTone(0, 284, 15);
    EXPECT_GT(MaxAutocorrelation(Side(RenderFrames(12000), false, kSettle), 2, 3000), 0.9);
}

TEST(YMSound, MixerBitsSilenceTheirChannel)
{
    // All three channels play a tone at level 15 with different periods; the
    // mixer decides what is heard. Tone and noise off leaves a constant level.
    // A is heard almost only on the left, C on the right, B on both.
    const double unit = 19076 / 2.0;  // AC RMS of a full-level square wave
    const struct {
        uint8_t mixer;
        bool a, b, c;  // channel contributes a square wave
    } tones[] = {
        {0x38, true, true, true},  // tones on, noise off
        {0x3E, true, false, false},
        {0x3D, false, true, false},
        {0x3B, false, false, true},
        {0x3C, true, true, false},
    };
    for (const auto& c : tones) {
        FreshChip(true);
        PlayTone(0, 150, 15);
        PlayTone(1, 211, 15);
        PlayTone(2, 263, 15);
        WriteYMRegister(7, c.mixer);
        const auto frames = RenderFrames(6000);
        const double acL = AcRms(Side(frames, false, kSettle));
        const double acR = AcRms(Side(frames, true, kSettle));
        const double expectL =
            std::hypot(c.a ? unit : 0, c.b ? unit * 170 / 255 : 0, c.c ? unit * 13 / 255 : 0);
        const double expectR =
            std::hypot(c.a ? unit * 13 / 255 : 0, c.b ? unit * 170 / 255 : 0, c.c ? unit : 0);
        EXPECT_NEAR(acL, expectL, unit * 0.06) << "mixer " << int(c.mixer);
        EXPECT_NEAR(acR, expectR, unit * 0.06) << "mixer " << int(c.mixer);
    }

    // Everything off: each channel sounds its constant level (through the
    // filter's DC gain just below 1), nothing changes.
    {
        FreshChip(true);
        PlayTone(0, 150, 15);
        PlayTone(1, 211, 15);
        PlayTone(2, 263, 15);
        WriteYMRegister(6, 31);
        WriteYMRegister(7, 0x3F);
        const auto frames = RenderFrames(3000);
        for (size_t i = kSettle; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].Left, 19076 + 12717 + 973 - 1);
            ASSERT_EQ(frames[i].Right, 19076 + 12717 + 973 - 1);
        }
    }

    // Noise on a single channel (alone or gating its tone) is heard only
    // with that channel's panning; the other channels stay constant.
    const struct {
        uint8_t mixer;
        int channel;
    } noises[] = {{0x37, 0}, {0x2F, 1}, {0x1F, 2}, {0x1B, 2}, {0x36, 0}};
    const double pan[3][2] = {{255, 13}, {170, 170}, {13, 255}};
    for (const auto& c : noises) {
        FreshChip(true);
        PlayTone(0, 150, 15);
        PlayTone(1, 211, 15);
        PlayTone(2, 263, 15);
        WriteYMRegister(6, 31);
        WriteYMRegister(7, c.mixer);
        const auto frames = RenderFrames(6000);
        const double acL = AcRms(Side(frames, false, kSettle));
        const double acR = AcRms(Side(frames, true, kSettle));
        const double loud = std::max(acL, acR);
        EXPECT_GT(loud, unit * 0.3) << "mixer " << int(c.mixer);
        const double* w = pan[c.channel];
        EXPECT_NEAR(acL / loud, w[0] / std::max(w[0], w[1]), 0.02) << "mixer " << int(c.mixer);
        EXPECT_NEAR(acR / loud, w[1] / std::max(w[0], w[1]), 0.02) << "mixer " << int(c.mixer);
    }
}

TEST(YMSound, SilentChipRendersExactZeros)
{
    FreshChip(true);
    PlayTone(0, 100, 0);
    PlayTone(1, 100, 0);
    WriteYMRegister(13, 0x0E);  // the envelope runs but no channel uses it
    for (const Buf& f : RenderFrames(2000)) {
        ASSERT_EQ(f.Left, 0);
        ASSERT_EQ(f.Right, 0);
    }
}

}  // namespace
