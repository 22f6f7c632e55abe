// End to end: an SNDH test song (songs/dma_loop.s, assembled at build time) plays DMA sound
// frames on an STE beside a steady sound-chip tone; the render tool turns each subsong into a
// WAV file whose spectrum must show the DMA square wave at the frequency its rate gives, in the
// right channels, mixed with the tone. The song halts the machine if the frame counter ever
// leaves its frame, and waits on the Microwire mask in its init routine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kRate = 44100;
constexpr double kToneHz = 2005311.75 / (16.0 * 568);  // sound-chip channel A: 220.65 Hz
constexpr double kDMAWave = 8192 * 4 / std::numbers::pi;  // fundamental of a +-64 x 128 square
constexpr double kToneWaveLeft = 19076 * 2 / std::numbers::pi;  // 0..19076 square, channel A left

struct Stereo {
  std::vector<double> left, right;
};

Stereo ReadWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  Stereo s;
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF") return s;
  for (size_t i = 44; i + 4 <= b.size(); i += 4) {
    s.left.push_back(int16_t(b[i] | b[i + 1] << 8));
    s.right.push_back(int16_t(b[i + 2] | b[i + 3] << 8));
  }
  return s;
}

// Amplitude of the sine component of frequency f in the frames [from, to) seconds (Hann window,
// so a neighbour a few hertz away does not leak in).
double Amplitude(const std::vector<double>& s, double f, double from, double to) {
  const size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
  if (b <= a + 1) return 0;
  double re = 0, im = 0, wsum = 0;
  const double n = double(b - a - 1);
  for (size_t i = a; i < b; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i - a) / n);
    const double ph = 2 * std::numbers::pi * f * double(i) / kRate;
    re += w * s[i] * std::cos(ph);
    im += w * s[i] * std::sin(ph);
    wsum += w;
  }
  return 2 * std::hypot(re, im) / wsum;
}

Stereo Render(int song, double seconds, int* status = nullptr) {
  const auto out = std::filesystem::temp_directory_path() /
                   ("quillet_dma_loop_" + std::to_string(song) + "_" + std::to_string(::getpid()) + ".wav");
  const std::string cmd = std::string("\"") + QUILLET_RENDER + "\" --ste --song " + std::to_string(song) +
                          " --seconds " + std::to_string(seconds) + " \"" + ATARI_PROG_DIR "/dma_loop.sndh\" \"" +
                          out.string() + "\" > /dev/null";
  const int rc = std::system(cmd.c_str());
  if (status) *status = rc;
  EXPECT_EQ(rc, 0) << cmd;
  Stereo s = ReadWav(out.string());
  std::filesystem::remove(out);
  return s;
}

double RateHz(int index) { return 6258.25 * (1 << index); }

// Mono loops at each rate: the 16-byte square wave sounds at rate / 16 on both sides, with the
// tone mixed in (full weight on the left); neither half nor double the frequency is there, so
// the frame plays at the chosen rate, and it keeps sounding for the whole render (it loops).
TEST(DMASong, MonoLoopAtEachRateMixedWithTheTone) {
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(testing::Message() << "rate index " << r);
    const Stereo s = Render(r + 1, 2.0);
    ASSERT_GE(s.left.size(), size_t(1.9 * kRate));
    const double f = RateHz(r) / 16;
    for (const auto* side : {&s.left, &s.right}) {
      EXPECT_NEAR(Amplitude(*side, f, 0.2, 1.0), kDMAWave, kDMAWave * 0.05) << f << " Hz";
      EXPECT_NEAR(Amplitude(*side, f, 1.0, 1.9), kDMAWave, kDMAWave * 0.05) << "still looping";
      EXPECT_LT(Amplitude(*side, f * 2, 0.2, 1.9), kDMAWave * 0.02);
      EXPECT_LT(Amplitude(*side, f / 2, 0.2, 1.9), kDMAWave * 0.02);
    }
    EXPECT_NEAR(Amplitude(s.left, kToneHz, 0.2, 1.9), kToneWaveLeft, kToneWaveLeft * 0.05);
    EXPECT_NEAR(Amplitude(s.right, kToneHz, 0.2, 1.9), kToneWaveLeft * 13 / 255, kToneWaveLeft * 0.01);
  }
}

// Stereo pairs: the left bytes (even addresses) make a 3129 Hz wave, the right bytes half of
// that, at half the level.
TEST(DMASong, StereoLoopKeepsLeftAndRightApart) {
  const Stereo s = Render(5, 2.0);
  ASSERT_GE(s.left.size(), size_t(1.9 * kRate));
  const double fl = RateHz(3) / 16, fr = RateHz(3) / 32;
  EXPECT_NEAR(Amplitude(s.left, fl, 0.2, 1.9), kDMAWave, kDMAWave * 0.05);
  EXPECT_LT(Amplitude(s.left, fr, 0.2, 1.9), kDMAWave * 0.02);
  EXPECT_NEAR(Amplitude(s.right, fr, 0.2, 1.9), kDMAWave / 2, kDMAWave * 0.025);
  EXPECT_LT(Amplitude(s.right, fl, 0.2, 1.9), kDMAWave * 0.02);
  EXPECT_NEAR(Amplitude(s.left, kToneHz, 0.2, 1.9), kToneWaveLeft, kToneWaveLeft * 0.05);
}

// A one-shot frame of 3136 bytes at 6258.25 Hz sounds for 0.501 s and then stops; the tone
// goes on.
TEST(DMASong, OneShotFrameEndsAndStaysSilent) {
  const Stereo s = Render(6, 1.5);
  ASSERT_GE(s.left.size(), size_t(1.4 * kRate));
  const double f = RateHz(0) / 16;
  EXPECT_NEAR(Amplitude(s.right, f, 0.05, 0.45), kDMAWave, kDMAWave * 0.05);
  EXPECT_LT(Amplitude(s.right, f, 0.6, 1.4), kDMAWave * 0.01);
  EXPECT_NEAR(Amplitude(s.left, kToneHz, 0.6, 1.4), kToneWaveLeft, kToneWaveLeft * 0.05);
  // Where it ends: the last frame with the wave's level on the right (the tone adds at most
  // 973 there) lies at 3136 samples / 6258.25 Hz after the start, within a few milliseconds.
  size_t last = 0;
  for (size_t i = 0; i < s.right.size(); ++i)
    if (std::abs(s.right[i]) > 4000) last = i;
  EXPECT_NEAR(double(last) / kRate, 3136 / RateHz(0), 0.01);
}

// Timer A in event-count mode counts the frame ends: with data 2 its interrupt comes at every
// second end of the 16-sample frame, and the handler's level toggling makes a square wave of a
// quarter of the DMA wave's frequency on channel B (level 12 in the middle: 0..5074 each side).
TEST(DMASong, TimerACountsFrameEnds) {
  const Stereo s = Render(7, 2.0);
  ASSERT_GE(s.left.size(), size_t(1.9 * kRate));
  const double f = RateHz(1) / 16;
  const double channelB = 5074 * 2 / std::numbers::pi;
  for (const auto* side : {&s.left, &s.right}) {
    EXPECT_NEAR(Amplitude(*side, f, 0.2, 1.9), kDMAWave, kDMAWave * 0.05);
    EXPECT_NEAR(Amplitude(*side, f / 4, 0.2, 1.9), channelB, channelB * 0.1);
    EXPECT_LT(Amplitude(*side, f / 2, 0.2, 1.9), channelB * 0.05) << "not at every frame end";
  }
}

}  // namespace
