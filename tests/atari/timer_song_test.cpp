// End to end: an SNDH test song (assembled at build time) makes a square wave from timer A
// interrupts through the channel A volume register; the render tool turns it into a WAV file,
// whose frequency must follow the timer settings of each subsong.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double kMCClock = 8021247.0;  // the default 68000 clock
constexpr int kRate = 44100;

// Left channel of a 16-bit stereo WAV file written by the render tool (44-byte header).
std::vector<int16_t> ReadLeft(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b(std::istreambuf_iterator<char>(in), {});
  std::vector<int16_t> left;
  if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF") return left;
  for (size_t i = 44; i + 4 <= b.size(); i += 4) left.push_back(int16_t(b[i] | b[i + 1] << 8));
  return left;
}

struct Wave {
  double frequency = 0;  // from the rising crossings of the middle level
  int crossings = 0;
  int swing = 0;  // max - min
};

// Measures the square wave in the frames [from, to) seconds.
Wave Measure(const std::vector<int16_t>& s, double from, double to) {
  Wave w;
  size_t a = size_t(from * kRate), b = std::min(s.size(), size_t(to * kRate));
  if (a + 2 >= b) return w;
  int lo = s[a], hi = s[a];
  for (size_t i = a; i < b; ++i) {
    lo = std::min<int>(lo, s[i]);
    hi = std::max<int>(hi, s[i]);
  }
  w.swing = hi - lo;
  const double mid = (lo + hi) / 2.0;
  double first = -1, last = -1;
  for (size_t i = a + 1; i < b; ++i) {
    if (s[i - 1] < mid && s[i] >= mid) {
      double t = double(i - 1) + (mid - s[i - 1]) / double(s[i] - s[i - 1]);  // interpolated
      if (first < 0) first = t;
      last = t;
      ++w.crossings;
    }
  }
  if (w.crossings > 1) w.frequency = (w.crossings - 1) * double(kRate) / (last - first);
  return w;
}

std::vector<int16_t> Render(int song, double seconds) {
  const auto out = std::filesystem::temp_directory_path() /
                   ("quillet_timer_square_" + std::to_string(song) + "_" +
                    std::to_string(::getpid()) + ".wav");
  const std::string cmd = std::string("\"") + QUILLET_RENDER + "\" --st --song " + std::to_string(song) +
                          " --seconds " + std::to_string(seconds) + " \"" + ATARI_PROG_DIR "/timer_square.sndh\" \"" +
                          out.string() + "\" > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  auto left = ReadLeft(out.string());
  std::filesystem::remove(out);
  return left;
}

double SquareFrequency(int period) { return kMCClock / (2.0 * period); }

// The measured frequency lands within a few parts per million; a bound of 1e-4 still tells the
// truncated period of subsong 2 (3997 cycles) from a rounded one (3998).
constexpr double kTolerance = 1e-4;

TEST(TimerSong, SquareWaveFrequencyFollowsTheTimerSettings) {
  struct Case {
    int song;
    int period;  // timer A period in cycles
  };
  const Case cases[] = {{1, 3328}, {2, 3997}, {3, 6662}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "subsong " << c.song);
    const auto left = Render(c.song, 2.5);
    ASSERT_GE(left.size(), size_t(2.4 * kRate));
    const Wave w = Measure(left, 0.3, 2.4);
    EXPECT_GT(w.swing, 2000) << "a full-scale square wave";
    EXPECT_NEAR(w.frequency, SquareFrequency(c.period), SquareFrequency(c.period) * kTolerance);
  }
}

TEST(TimerSong, PrescalerChangeFromThePlayRoutineChangesTheFrequency) {
  // Subsong 4 starts as subsong 1 and switches timer A to prescaler 10 at the 50th vertical
  // blank (50 Hz replay: about one second in).
  const auto left = Render(4, 2.5);
  ASSERT_GE(left.size(), size_t(2.4 * kRate));
  const Wave before = Measure(left, 0.2, 0.9);
  const Wave after = Measure(left, 1.2, 2.4);
  EXPECT_NEAR(before.frequency, SquareFrequency(3328), SquareFrequency(3328) * kTolerance);
  EXPECT_NEAR(after.frequency, SquareFrequency(8320), SquareFrequency(8320) * kTolerance);
}

}  // namespace
