// STE DMA sound and Microwire: register map, trace texts, sample fetching at
// each rate in mono and stereo, frame looping and one-shot ends, the frame
// counter, the control write with its catch-up and its deferral while ticks
// are pending, the silent advance used by seeking, the slice limit, memory
// bounds of sample reads, and the Microwire shifting.
//
// The tests run on a real STE machine image (InitMachine) and call the
// handlers directly outside a slice, where the CPU time is
// M68000Context.CycleCount, so a test sets the time by storing it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "atari/atari.h"
#include "atari/dma.h"
#include "atari/hex_text.h"
#include "atari/mfp.h"
#include "ay/ay.h"
#include "cpu68k/m68000.h"

namespace {

constexpr uint32_t kCtrl = 0xFF8901;
constexpr uint32_t kMode = 0xFF8921;
constexpr uint8_t kMono = 0x80;

// The random cases' numbers: a fixed linear congruential sequence, so every
// run tries the same cases. next(n) is in 0 .. n-1.
struct CaseNumbers {
  uint32_t seed;
  uint32_t operator()(uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  }
};

struct Pair {
  int32_t left, right;
  bool operator==(const Pair&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pair& p) { return os << "(" << p.left << "," << p.right << ")"; }

// A run of equal ticks.
struct TickRun {
  Pair value;
  int ticks;
};

class DMASound : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultClocks();
    ReplayRate = 50;
    PlayOffset = 8;
    CurrentSong = 1;
    FileData.assign({0x60, 0xFE});  // init: BRA.S * (only used when a test runs the CPU)
    InitMachine(true);
    ASSERT_FALSE(MachineHalted);
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
    FilterEnabled = false;
    log_.clear();
    AtariErrorHandler = [this](const std::string& m) { log_.push_back(m); };
  }
  void TearDown() override {
    AtariErrorHandler = nullptr;
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
    TicksPending = false;
    DMARestartPending = false;
    FilterEnabled = true;
    ResetDMA();
  }

  static void At(uint32_t t) { M68000Context.CycleCount = t; }
  static void W(uint32_t a, uint32_t v) { DMAWriteByte(a, v, nullptr); }
  static uint32_t R(uint32_t a) { return DMAReadByte(a, nullptr); }
  static void WW(uint32_t a, uint32_t v) { DMAWriteWord(a, v, nullptr); }
  static uint32_t RW(uint32_t a) { return DMAReadWord(a, nullptr); }

  static void SetStart(uint32_t a) {
    W(0xFF8903, a >> 16);
    W(0xFF8905, a >> 8);
    W(0xFF8907, a);
  }
  static void SetEnd(uint32_t a) {
    W(0xFF890F, a >> 16);
    W(0xFF8911, a >> 8);
    W(0xFF8913, a);
  }
  static void SetFrame(uint32_t start, uint32_t end, uint8_t mode) {
    SetStart(start);
    SetEnd(end);
    W(kMode, mode);
  }
  static uint32_t Counter() { return R(0xFF8909) << 16 | R(0xFF890B) << 8 | R(0xFF890D); }
  static void Poke(uint32_t a, std::initializer_list<int> bytes) {
    for (int b : bytes) PokeRAMByte(a++, uint8_t(b));
  }

  static Pair Tick() {
    Pair p{0, 0};
    GetDMASample(p.left, p.right);
    return p;
  }
  // Ticks until the sound stops (the silent tick at the end included) or
  // `limit` ticks, as runs of equal values.
  static std::vector<TickRun> Runs(int limit) {
    std::vector<TickRun> runs;
    for (int i = 0; i < limit && DMAPlaying; ++i) {
      const Pair p = Tick();
      if (!runs.empty() && runs.back().value == p)
        ++runs.back().ticks;
      else
        runs.push_back({p, 1});
    }
    return runs;
  }

  std::vector<std::string> log_;
};

// ------------------------------------------------------------------ register map and trace texts

TEST_F(DMASound, RegistersReadBackAsWrittenWithTheirMasks) {
  struct Case {
    uint32_t addr;
    uint8_t written, readBack;
  };
  const Case cases[] = {
      {0xFF8903, 0xAB, 0xAB}, {0xFF8905, 0xCD, 0xCD}, {0xFF8907, 0xEF, 0xEE},  // start, bit 0 dropped
      {0xFF890F, 0x12, 0x12}, {0xFF8911, 0x34, 0x34}, {0xFF8913, 0x57, 0x56},  // end, bit 0 dropped
      {kMode, 0xFF, 0x83},                                                       // rate and mono bits only
      {0xFF8923, 0x5A, 0x5A}, {0xFF8925, 0xA5, 0xA5},                            // Microwire low bytes
      {0xFF8900, 0x77, 0x00}, {0xFF8902, 0x77, 0x00}, {0xFF8920, 0x77, 0x00},    // even bytes: nothing
      {0xFF8909, 0x77, 0x00}, {0xFF890B, 0x77, 0x00}, {0xFF890D, 0x77, 0x00},    // counter: read only
      {0xFF8915, 0x77, 0x00}, {0xFF89FF, 0x77, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr);
    W(c.addr, c.written);
    EXPECT_EQ(R(c.addr), c.readBack);
  }
  EXPECT_EQ(DMAStartReg, 0xABCDEEu);
  EXPECT_EQ(DMAEndReg, 0x123456u);
  // Control keeps bits 0-1; a word access reaches the odd byte of its word.
  WW(0xFF8900, 0xFF02);
  EXPECT_EQ(R(kCtrl), 0x02);
  EXPECT_EQ(RW(0xFF8900), 0x02u);
  WW(0xFF8920, 0x0081);
  EXPECT_EQ(RW(0xFF8920), 0x81u);
  EXPECT_EQ(RW(0xFF8902), 0xABu);
}

TEST_F(DMASound, EveryAccessLeavesItsTraceText) {
  SetFrame(0x012340, 0x056780, 0x81);
  log_.clear();
  struct Case {
    std::function<void()> access;
    std::string text;
  };
  const Case cases[] = {
      {[] { R(kCtrl); }, "read STE DAC FF8901"},
      {[] { R(0xFF8990); }, "read STE DAC FF8990"},
      {[] { RW(0xFF8902); }, "read STE DAC FF8903"},
      {[] { RW(0xFF8922); }, "Read Microwire Data Register"},
      {[] { RW(0xFF8924); }, "Read Microwire Mask Register"},
      {[] { R(0xFF8922); }, "read STE DAC FF8922"},
      {[] { W(0xFF8905, 0x99); }, "write to STE DAC (C:00,M:81,S:019940,E:056780)"},
      {[] { W(kCtrl, 0x02); }, "write to STE DAC (C:02,M:81,S:019940,E:056780)"},
      {[] { WW(0xFF8912, 0x1234); }, "write to STE DAC (C:02,M:81,S:019940,E:056734)"},
      {[] { W(0xFF8925, 0x01); }, "write to STE DAC (C:02,M:81,S:019940,E:056734)"},
      {[] { WW(0xFF8922, 0x1234); }, "Write Microwire Data Register"},
      {[] { WW(0xFF8924, 0x07FF); }, "Write Microwire Mask Register"},
  };
  for (const auto& c : cases) {
    log_.clear();
    c.access();
    ASSERT_EQ(log_.size(), 1u) << c.text;
    EXPECT_EQ(log_[0], c.text);
  }
}

TEST_F(DMASound, StateTextUsesTwentyFourBitAddresses) {
  SetFrame(0xFFFFFE, 0x000002, 0x03);
  EXPECT_EQ(DMAStateText(), " (C:00,M:03,S:FFFFFE,E:000002)");
}

// ------------------------------------------------------------------ fetching samples

// Each rate in mono: the first tick after the start fetches the byte at the
// frame start, every sample follows in order for as many ticks as one sample
// period holds (MCClock / rate cycles of 32-cycle ticks), and the tick after
// the last sample is silent and stops the sound.
TEST_F(DMASound, EachRateFetchesEverySampleInOrderForItsPeriod) {
  constexpr int kSamples = 40;
  constexpr uint32_t kStart = 0x10000;
  for (uint8_t rate = 0; rate < 4; ++rate) {
    SCOPED_TRACE(testing::Message() << "rate index " << int(rate));
    ResetDMA();
    for (int k = 0; k < kSamples; ++k) PokeRAMByte(kStart + uint32_t(k), uint8_t(k + 1));
    SetFrame(kStart, kStart + kSamples, kMono | rate);
    At(1000);
    W(kCtrl, 1);
    ASSERT_TRUE(DMAPlaying);

    const double hz = 6258.25 * (1 << rate);
    const double ticksPerSample = YMClock / 8.0 / hz;  // 40.05 at rate 0, 5.007 at rate 3
    const auto runs = Runs(100000);
    ASSERT_EQ(runs.size(), size_t(kSamples + 1));
    int total = 0;
    for (int k = 0; k < kSamples; ++k) {
      EXPECT_EQ(runs[size_t(k)].value, (Pair{(k + 1) * 128, (k + 1) * 128})) << "sample " << k;
      EXPECT_GE(runs[size_t(k)].ticks, int(std::floor(ticksPerSample))) << "sample " << k;
      EXPECT_LE(runs[size_t(k)].ticks, int(std::ceil(ticksPerSample))) << "sample " << k;
      total += runs[size_t(k)].ticks;
    }
    EXPECT_NEAR(total, kSamples * ticksPerSample, 1.0);
    EXPECT_EQ(runs.back().value, (Pair{0, 0}));
    EXPECT_EQ(runs.back().ticks, 1);
    EXPECT_FALSE(DMAPlaying);
  }
}

TEST_F(DMASound, RateIndexThreeLastsFiveOrSixTicksFromTheFirstTick) {
  PokeRAMByte(0x20000, 0x10);
  PokeRAMByte(0x20001, 0x20);
  SetFrame(0x20000, 0x20004, kMono | 3);
  W(kCtrl, 1);
  EXPECT_EQ(Tick(), (Pair{0x10 * 128, 0x10 * 128})) << "first tick: byte at the frame start";
  int same = 1;
  while (Tick().left == 0x10 * 128) ++same;
  EXPECT_TRUE(same == 5 || same == 6) << same;
}

// Stereo frames fetch pairs, left at the even address and right at the next;
// mono plays every byte on both sides. Bytes are signed, scaled by 128.
TEST_F(DMASound, StereoTakesPairsAndMonoTakesEveryByte) {
  Poke(0x30000, {0x01, 0x81, 0x7F, 0x80, 0x00, 0xFF});
  SetFrame(0x30000, 0x30006, 3);  // stereo
  W(kCtrl, 1);
  auto runs = Runs(1000);
  std::vector<Pair> stereo;
  for (const auto& r : runs) stereo.push_back(r.value);
  EXPECT_EQ(stereo, (std::vector<Pair>{{128, -16256}, {16256, -16384}, {0, -128}, {0, 0}}));

  SetFrame(0x30000, 0x30006, kMono | 3);
  W(kCtrl, 1);
  runs = Runs(1000);
  std::vector<int32_t> mono;
  for (const auto& r : runs) {
    EXPECT_EQ(r.value.left, r.value.right);
    mono.push_back(r.value.left);
  }
  EXPECT_EQ(mono, (std::vector<int32_t>{128, -16256, 16256, -16384, 0, -128, 0}));
}

// Stereo at a given rate plays pairs at that rate: twice the bytes per second
// of mono at the same rate.
TEST_F(DMASound, StereoPairLastsOneSamplePeriod) {
  for (uint8_t rate = 0; rate < 4; ++rate) {
    SCOPED_TRACE(testing::Message() << "rate index " << int(rate));
    ResetDMA();
    for (int k = 0; k < 20; ++k) PokeRAMByte(0x40000 + uint32_t(k), uint8_t(k + 1));
    SetFrame(0x40000, 0x40014, rate);
    W(kCtrl, 1);
    const auto runs = Runs(100000);
    ASSERT_EQ(runs.size(), 11u);
    const double ticksPerSample = YMClock / 8.0 / (6258.25 * (1 << rate));
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(runs[size_t(k)].value, (Pair{(2 * k + 1) * 128, (2 * k + 2) * 128}));
      EXPECT_NEAR(runs[size_t(k)].ticks, ticksPerSample, 1.0);
    }
  }
}

// ------------------------------------------------------------------ looping and one-shot ends

TEST_F(DMASound, OneShotFrameStopsTheClockAndStaysSilentUntilRestarted) {
  Poke(0x10000, {5, 6});
  SetFrame(0x10000, 0x10002, kMono | 3);
  W(kCtrl, 1);
  Runs(100000);
  ASSERT_FALSE(DMAPlaying);
  const double stopped = DMATime;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Tick(), (Pair{0, 0}));
  EXPECT_EQ(DMATime, stopped);
  int32_t l = 5, r = 7;
  GetDMASample(l, r);
  EXPECT_EQ(l, 5) << "idle: the caller's values stay";
  EXPECT_EQ(r, 7);
  EXPECT_EQ(R(kCtrl), 1) << "the control register still shows the play bit";

  // A new control write with the play bit starts the frame again.
  At(5000);
  W(kCtrl, 1);
  EXPECT_TRUE(DMAPlaying);
  EXPECT_EQ(DMAStartTime, 5000.0);
  EXPECT_EQ(Tick(), (Pair{5 * 128, 5 * 128}));
}

TEST_F(DMASound, LoopingFrameRepeatsAndPicksUpNewRegistersAtTheLoop) {
  Poke(0x10000, {1, 2, 3, 4});
  Poke(0x20000, {9, 10});
  SetFrame(0x10000, 0x10004, kMono | 3);
  W(kCtrl, 3);

  auto sequence = [](int ticks) {
    std::vector<Pair> seq;
    for (int i = 0; i < ticks; ++i) {
      const Pair p = Tick();
      if (seq.empty() || !(seq.back() == p)) seq.push_back(p);
    }
    return seq;
  };
  auto m = [](int v) { return Pair{v * 128, v * 128}; };
  // Two whole loops (samples of 5 or 6 ticks: 4 samples < 24 ticks).
  EXPECT_EQ(sequence(40), (std::vector<Pair>{m(1), m(2), m(3), m(4), m(1), m(2), m(3), m(4)}));

  // New start, end and mode while the frame plays: heard from the next loop.
  while (Tick() != m(1)) {
  }
  SetFrame(0x20000, 0x20002, 2);  // stereo, one pair, rate index 2
  W(kCtrl, 3);                     // play bit still set: the frame goes on
  EXPECT_EQ(DMAStart, 0x10000u);
  auto seq = sequence(60);
  ASSERT_GE(seq.size(), 4u);
  EXPECT_EQ(seq[0], m(1));
  EXPECT_EQ(seq[1], m(2));
  EXPECT_EQ(seq[2], m(3));
  EXPECT_EQ(seq[3], m(4));
  EXPECT_EQ(seq.size(), 5u) << "then the one stereo pair, looping";
  EXPECT_EQ(seq.back(), (Pair{9 * 128, 10 * 128}));
  EXPECT_FALSE(DMAMono);
  EXPECT_EQ(DMARate, 2);
}

// Loops follow one another without a gap: the next loop starts where the
// last sample ended, not at the tick that found the end, so a short loop
// keeps the pitch its rate gives (4 samples at 50066 Hz: 20.03 ticks, not 21).
TEST_F(DMASound, LoopsKeepTheirExactLength) {
  struct Case {
    uint8_t mode;
    uint32_t bytes;
  };
  const Case cases[] = {{kMono | 3, 4}, {3, 8}, {kMono | 2, 3 * 2}, {kMono | 0, 2}, {1, 34}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " bytes " << c.bytes);
    ResetDMA();
    PokeRAMByte(0x10000, 0x7F);
    for (uint32_t a = 1; a < c.bytes; ++a) PokeRAMByte(0x10000 + a, 0x01);
    SetFrame(0x10000, 0x10000 + c.bytes, c.mode);
    W(kCtrl, 3);
    constexpr int kTicks = 200000;
    int loops = 0;
    int32_t last = 0;
    for (int i = 0; i < kTicks; ++i) {
      const int32_t l = Tick().left;
      if (l == 0x7F * 128 && last != l) ++loops;
      last = l;
    }
    const double samples = (c.mode & kMono) ? c.bytes : c.bytes / 2;
    const double ticksPerLoop = samples * (YMClock / 8.0) / (6258.25 * (1 << (c.mode & 3)));
    EXPECT_NEAR(loops, kTicks / ticksPerLoop, 1.0);
  }
}

TEST_F(DMASound, ControlWriteDuringALoopDecidesWhatHappensAtTheEnd) {
  struct Case {
    uint8_t control;
    bool loopsAgain;
    bool stopsAtOnce;
  };
  const Case cases[] = {{3, true, false}, {1, false, false}, {0, false, true}, {2, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(c.control));
    ResetDMA();
    Poke(0x10000, {1, 2, 3});
    SetFrame(0x10000, 0x10003, kMono | 3);
    W(kCtrl, 3);
    Tick();
    W(kCtrl, c.control);
    if (c.stopsAtOnce) {
      EXPECT_FALSE(DMAPlaying);
      EXPECT_EQ(Tick(), (Pair{0, 0}));
      continue;
    }
    EXPECT_TRUE(DMAPlaying);
    EXPECT_EQ(DMALoop, c.loopsAgain);
    Runs(200);
    EXPECT_EQ(DMAPlaying, c.loopsAgain);
  }
}

// A frame whose end is not above its start stops at the first fetch without
// looping; with looping it plays its first sample (stereo: pair) on every tick.
TEST_F(DMASound, EmptyFrames) {
  Poke(0x10000, {0x11, 0x22});
  struct Case {
    uint32_t end;
    uint8_t mode;
    bool loop;
  };
  const Case cases[] = {
      {0x10000, kMono | 3, false}, {0x0FFF0, kMono | 3, false}, {0x10000, 0, false},
      {0x10000, kMono | 3, true},  {0x0FFF0, kMono, true},      {0x10000, 3, true},
      {0x0FFF0, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "end " << c.end << " mode " << int(c.mode) << " loop "
                                    << c.loop);
    ResetDMA();
    SetFrame(0x10000, c.end, c.mode);
    W(kCtrl, c.loop ? 3 : 1);
    if (!c.loop) {
      EXPECT_EQ(Tick(), (Pair{0, 0}));
      EXPECT_FALSE(DMAPlaying);
      continue;
    }
    const Pair first = (c.mode & kMono) ? Pair{0x11 * 128, 0x11 * 128} : Pair{0x11 * 128, 0x22 * 128};
    for (int i = 0; i < 50; ++i) ASSERT_EQ(Tick(), first) << "tick " << i;
    EXPECT_TRUE(DMAPlaying);
  }
}

// ------------------------------------------------------------------ memory bounds

// Sample reads never leave RAM (4 MiB): addresses beyond it read as the value
// the caller passed (silence), whatever the registers hold.
TEST_F(DMASound, SamplesOutsideRAMAreSilent) {
  ASSERT_EQ(RAMSize, 0x400000);
  Poke(0x3FFFFC, {1, 2, 3, 4});
  struct Case {
    uint32_t start, end;
    uint8_t mode;
    std::vector<Pair> heard;
  };
  auto m = [](int v) { return Pair{v * 128, v * 128}; };
  const std::vector<Case> cases = {
      {0x3FFFFC, 0x400004, kMono | 3, {m(1), m(2), m(3), m(4), m(0)}},
      {0x3FFFFC, 0x400004, 3, {{128, 256}, {384, 512}, {0, 0}}},
      {0xFFFF00, 0xFFFF04, kMono | 3, {m(0)}},
      {0xF00000, 0xFFFFFE, 3, {{0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start);
    ResetDMA();
    SetFrame(c.start, c.end, c.mode);
    W(kCtrl, 1);
    std::vector<Pair> heard;
    for (int i = 0; i < 200; ++i) {
      const Pair p = Tick();
      if (heard.empty() || !(heard.back() == p)) heard.push_back(p);
    }
    EXPECT_EQ(heard, c.heard);
  }
  // RAM released under a playing frame: nothing is read.
  ResetDMA();
  SetFrame(0x1000, 0x2000, kMono | 3);
  W(kCtrl, 1);
  FreeMachine();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(Tick(), (Pair{0, 0}));
}

// ------------------------------------------------------------------ frame counter

TEST_F(DMASound, FrameCounterFollowsTheCpuTime) {
  // 160.2 cycles a sample at rate index 3; the frame starts at time 0.
  constexpr uint32_t kStart = 0x10000;
  struct Case {
    uint8_t mode;
    bool loop;
    uint32_t time;
    uint32_t shown;
  };
  const Case cases[] = {
      {kMono | 3, false, 0, kStart},         {kMono | 3, false, 500, kStart + 2},   // n = 3, even
      {kMono | 3, false, 1400, kStart + 8},  {kMono | 3, false, 2800, kStart + 16}, // past the end
      {kMono | 3, true, 2800, kStart},       {kMono | 3, true, 3000, kStart + 2},   // n mod 16
      {3, false, 500, kStart + 6},           {3, false, 1000, kStart + 12},         // pairs: 2n
      {3, false, 1400, kStart + 16},         {3, true, 1400, kStart},               // 8 pairs
      {3, true, 1600, kStart + 2},           {kMono | 0, false, 1300, kStart},      // 1281.7 a sample
      {kMono | 0, false, 2600, kStart + 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " loop " << c.loop << " t " << c.time);
    ResetDMA();
    At(0);
    DMATime = DMAStartTime = 0;
    SetFrame(kStart, kStart + 16, c.mode);
    W(kCtrl, c.loop ? 3 : 1);
    At(c.time);
    EXPECT_EQ(Counter(), c.shown);
    EXPECT_EQ(DMAFrameCounter(), c.shown);
  }
}

TEST_F(DMASound, IdleFrameCounterShowsTheLatchedStart) {
  SetFrame(0x123456, 0x123460, kMono);
  W(kCtrl, 1);
  W(kCtrl, 0);
  SetStart(0x0A0000);
  EXPECT_EQ(R(0xFF8909), 0x12u) << "not the register just written";
  EXPECT_EQ(Counter(), 0x123456u);
  EXPECT_EQ(R(0xFF8903), 0x0Au);
  ResetDMA();
  EXPECT_EQ(Counter(), 0u) << "a reset forgets the last frame";
}

TEST_F(DMASound, StereoCounterWithEndBelowStartStaysInsideTheFrame) {
  SetFrame(0x20000, 0x10000, 3);
  W(kCtrl, 3);
  for (uint32_t t : {0u, 100u, 5000u, 1000000u}) {
    At(t);
    EXPECT_EQ(DMAFrameCounter(), 0x20000u) << t;
  }
  W(kCtrl, 1);
  At(5000);
  EXPECT_EQ(DMAFrameCounter(), 0x10000u) << "one-shot: the end";
}

// ------------------------------------------------------------------ control write, catch-up, deferral

class DMAWithBuffer : public DMASound {
 protected:
  void SetUp() override {
    DMASound::SetUp();
    frames_.assign(64, Buf{0, 0});
    OutBuffer = frames_.data();
    BufferFrames = 64;
    FramesFilled = 0;
    // A constant sample of $40 (8192) in a looping mono frame.
    for (uint32_t a = 0x10000; a < 0x10100; ++a) PokeRAMByte(a, 0x40);
    SetFrame(0x10000, 0x10100, kMono | 3);
  }
  std::vector<Buf> frames_;
};

// A control write that can change the sound first renders the ticks owed up
// to its cycle with the old state.
TEST_F(DMAWithBuffer, ControlWriteCatchesUpWithTheOldState) {
  At(0);
  W(kCtrl, 3);
  ASSERT_TRUE(DMAPlaying);
  At(32 * 12);  // 12 ticks owed, all with the sample playing
  W(kCtrl, 0);  // stop
  EXPECT_FALSE(DMAPlaying);
  ASSERT_EQ(FramesFilled, 2) << "5 + 6 ticks make two frames";
  EXPECT_EQ(frames_[0].Left, 8192);
  EXPECT_EQ(frames_[1].Right, 8192);
  EXPECT_EQ(M68000GetCycleCount(), 0u) << "the catch-up restarted the count";

  // Start: the ticks owed before it are rendered silent.
  At(32 * 12);
  W(kCtrl, 1);
  EXPECT_TRUE(DMAPlaying);
  EXPECT_EQ(DMAStartTime, 0.0) << "started at the CPU time after the rebase";
  ASSERT_GE(FramesFilled, 3);
  EXPECT_EQ(frames_[2].Left, 8192 * 1 / 6) << "the one tick left over from before, then silence";
}

// A control write that finds the buffer full with ticks still owed stores the
// control value only; the next buffer renders those ticks with the old state
// and FlushYMQueue then finishes the write.
TEST_F(DMAWithBuffer, DeferredStartWhileTicksArePending) {
  FramesFilled = BufferFrames;
  TicksPending = true;
  YMTickAcc = int64_t{30} << 32;
  TicksDone = 0;
  At(100);
  log_.clear();
  W(kCtrl, 3);
  EXPECT_TRUE(DMARestartPending);
  EXPECT_EQ(DMAControl, 3);
  EXPECT_FALSE(DMAPlaying) << "no latch yet";
  EXPECT_TRUE(log_.empty()) << "no trace text for a deferred write";

  // Next buffer: the owed ticks first, then the flush.
  FramesFilled = 0;
  TicksPending = false;
  RenderTicks();
  EXPECT_EQ(frames_[0].Left, 0) << "pending ticks render without the DMA sound";
  At(250);
  FlushYMQueue();
  EXPECT_FALSE(DMARestartPending);
  EXPECT_TRUE(DMAPlaying);
  EXPECT_TRUE(DMALoop);
  EXPECT_EQ(DMAStartTime, 250.0);
  EXPECT_EQ(DMATime, 250.0);
}

TEST_F(DMAWithBuffer, DeferredStopKeepsThePendingTicksAudible) {
  At(0);
  W(kCtrl, 3);
  // The buffer fills during the catch-up of a control write with ticks left.
  BufferFrames = 2;
  At(32 * 30);
  W(kCtrl, 0);
  EXPECT_EQ(FramesFilled, 2);
  EXPECT_TRUE(TicksPending);
  EXPECT_TRUE(DMARestartPending);
  EXPECT_TRUE(DMAPlaying) << "still heard until the flush";
  EXPECT_EQ(DMAControl, 0);

  // A second write in the same full buffer: the last value wins.
  W(kCtrl, 2);
  EXPECT_TRUE(DMARestartPending);
  EXPECT_EQ(DMAControl, 2);

  // Next buffer: the pending ticks carry the sample, the flush stops it.
  BufferFrames = 64;
  FramesFilled = 0;
  TicksPending = false;
  RenderTicks();
  const int pendingFrames = FramesFilled;
  ASSERT_GE(pendingFrames, 2);
  EXPECT_EQ(frames_[0].Left, 8192);
  FlushYMQueue();
  EXPECT_FALSE(DMAPlaying);
  EXPECT_FALSE(DMARestartPending);
  At(32 * 12);
  CatchUpSound();
  ASSERT_GE(FramesFilled, pendingFrames + 2);
  EXPECT_GT(frames_[size_t(pendingFrames)].Left, 0) << "the pending ticks' remainder, then silence";
  EXPECT_EQ(frames_[size_t(pendingFrames) + 1].Left, 0) << "silent after the flush";
}

TEST_F(DMAWithBuffer, WritesThatCannotChangeTheSoundRenderNothing) {
  At(32 * 100);
  W(kCtrl, 2);  // loop bit only, nothing playing
  W(kCtrl, 0);
  EXPECT_EQ(FramesFilled, 0);
  EXPECT_EQ(M68000GetCycleCount(), 32u * 100) << "no catch-up, no restart";
  SetFrame(0x20000, 0x20010, 0);
  EXPECT_EQ(FramesFilled, 0);
}

// ------------------------------------------------------------------ seeking

// The literal stepping the silent advance must reproduce: one cycle per step,
// ending or looping the frame at the first step whose position reaches its
// end; the next loop starts where the frame's last sample ended when that
// lies within the last step, else at the step.
void ReferenceAdvance() {
  const auto rate = [] { return 6258.25 * (1 << DMARate); };
  auto pos = [&] {
    const double n = std::trunc((DMATime - DMAStartTime) * rate() / MCClock);
    return uint64_t(DMAStart) + (DMAMono ? uint64_t(n) : 2 * uint64_t(n));
  };
  while (DMAPlaying && DMATime < 0) {
    if (pos() >= DMAEnd) {
      const double samples = DMAEnd > DMAStart ? (DMAMono ? DMAEnd - DMAStart : (DMAEnd - DMAStart) / 2) : 0;
      const double ended = DMAStartTime + samples * MCClock / rate();
      DMAPlaying = false;
      if (DMALoop) {
        LatchDMASound();
        DMAStartTime = ended <= DMATime && ended > DMATime - 1 ? ended : DMATime;
      }
    }
    if (DMAPlaying) DMATime += 1;
  }
}

TEST_F(DMASound, SilentAdvanceMatchesStepByStep) {
  struct Case {
    uint32_t start, end;
    uint8_t mode;
    bool loop;
    double startTime, time;  // the frame's start and the DMA clock, before the advance
    uint32_t nextStart, nextEnd;
    uint8_t nextMode;  // registers for the next loop
  };
  const Case cases[] = {
      {0x10000, 0x10100, kMono | 3, false, -5000, -3000, 0x10000, 0x10100, kMono | 3},
      {0x10000, 0x10010, kMono | 3, false, -500, -300, 0x10000, 0x10010, kMono | 3},
      {0x10000, 0x10010, kMono | 3, false, -5000, -3000, 0x10000, 0x10010, kMono | 3},
      {0x10000, 0x10010, kMono | 3, true, -5000, -3000, 0x10000, 0x10010, kMono | 3},
      {0x10000, 0x10010, 3, true, -100000, -99000.5, 0x10000, 0x10010, 3},
      {0x10000, 0x10002, kMono | 0, true, -20000, -19999, 0x20000, 0x20006, 1},
      {0x10000, 0x10004, 2, true, -9000, -8000, 0x30000, 0x30000, kMono | 3},  // then an empty loop
      {0x10000, 0x10000, kMono | 3, true, -4000, -3999.25, 0x10000, 0x10000, kMono | 3},
      {0x10000, 0x0F000, 3, true, -77, -77, 0x10000, 0x0F000, 3},
      {0x10000, 0x10000, kMono | 3, false, -50, -40, 0x10000, 0x10000, kMono | 3},
      {0x10000, 0x10001 & ~1u, kMono | 1, true, -1, -0.5, 0x10000, 0x10002, kMono | 1},
      {0x10000, 0x20000, kMono | 3, true, -1e6, -2.5e5, 0x10000, 0x10002, kMono | 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.start << "-" << c.end << " mode " << int(c.mode)
                                    << std::dec << " loop " << c.loop << " time " << c.time);
    auto arrange = [&] {
      ResetDMA();
      SetFrame(c.start, c.end, c.mode);
      W(kCtrl, c.loop ? 3 : 1);
      SetFrame(c.nextStart, c.nextEnd, c.nextMode);
      DMAStartTime = c.startTime;
      DMATime = c.time;
    };
    arrange();
    ReferenceAdvance();
    const bool playing = DMAPlaying;
    const double time = DMATime, startTime = DMAStartTime;
    const uint32_t start = DMAStart, end = DMAEnd;
    const bool mono = DMAMono;
    const uint8_t rate = DMARate;

    arrange();
    AdvanceDMASound();
    EXPECT_EQ(DMAPlaying, playing);
    EXPECT_EQ(DMATime, time);
    EXPECT_EQ(DMAStartTime, startTime);
    EXPECT_EQ(DMAStart, start);
    EXPECT_EQ(DMAEnd, end);
    EXPECT_EQ(DMAMono, mono);
    EXPECT_EQ(DMARate, rate);
  }
}

// The same on random frames: fractional frame starts (as looping leaves them), every rate, mono
// and stereo, frames from one sample to a few hundred, looping or not, clocks up to a few
// thousand steps behind: wherever the frame end's step is first estimated, it is the step the
// literal stepping finds.
TEST_F(DMASound, SilentAdvanceMatchesStepByStepOnRandomFrames) {
  CaseNumbers next{12345};
  for (int i = 0; i < 400; ++i) {
    const uint32_t start = 0x10000 + 2 * next(64);
    const uint32_t end = start + 2 * (1 + next(i % 2 ? 4 : 200));
    const uint8_t mode = uint8_t(next(4) | (next(2) ? kMono : 0));
    const bool loop = next(4) != 0;
    const double time = -double(1 + next(4000)) - double(next(4)) * 0.25;
    const double startTime = time - double(next(3000)) - double(next(1000)) / 997.0;
    SCOPED_TRACE(testing::Message() << "case " << i);
    auto arrange = [&] {
      ResetDMA();
      SetFrame(start, end, mode);
      W(kCtrl, loop ? 3 : 1);
      DMAStartTime = startTime;
      DMATime = time;
    };
    arrange();
    ReferenceAdvance();
    const bool playing = DMAPlaying;
    const double t = DMATime, st = DMAStartTime;
    arrange();
    AdvanceDMASound();
    EXPECT_EQ(DMAPlaying, playing);
    EXPECT_EQ(DMATime, t);
    EXPECT_EQ(DMAStartTime, st);
  }
}

// The playback state the silent advance changes.
struct PlayState {
  bool playing, loop;
  uint32_t start, end;
  int mode;  // rate | mono << 7
  double time, startTime;
  static PlayState Now() {
    return {DMAPlaying, DMALoop, DMAStart, DMAEnd, DMARate | (DMAMono ? 0x80 : 0), DMATime, DMAStartTime};
  }
  void Restore() const {
    DMAPlaying = playing;
    DMALoop = loop;
    DMAStart = start;
    DMAEnd = end;
    DMARate = uint8_t(mode & 3);
    DMAMono = (mode & 0x80) != 0;
    DMATime = time;
    DMAStartTime = startTime;
  }
};

// A seek's run of slices: after each, the time moves back by the slice (as the
// rebase does) and the clock is advanced silently; every slice must leave what
// the literal stepping leaves. Over a table of clocks, rates, mono and stereo,
// frame lengths from none and one sample (a loop that ends about every DMA
// period, the slices' usual length) to many, slice lengths, and fractional
// frame starts; half the runs switch to other registers at a loop, so that the
// frame's cached length must follow them.
TEST_F(DMASound, SilentAdvanceMatchesStepByStepOverRunsOfSlices) {
  const double savedClock = MCClock;
  const double clocks[] = {savedClock, 8000000.0, 7833600.5, 32084988.0, 1000.0};
  const uint32_t lengths[] = {0, 2, 4, 6, 34, 512};  // bytes
  const double slices[] = {1, 7, 128, 160, 161, 321, 1282, 1283};
  CaseNumbers next{2024};
  int run = 0;
  for (double clock : clocks)
    for (uint8_t mode = 0; mode < 8; ++mode)
      for (uint32_t length : lengths) {
        ++run;
        MCClock = clock;
        const uint8_t m = uint8_t((mode & 3) | (mode & 4 ? kMono : 0));
        const double slice = slices[next(8)];
        const bool change = next(2) != 0;
        SCOPED_TRACE(testing::Message() << "clock " << clock << " mode " << int(m) << " bytes " << length
                                        << " slice " << slice << " change " << change);
        ResetDMA();
        SetFrame(0x10000, 0x10000 + length, m);
        W(kCtrl, 3);
        DMAStartTime = -double(next(300)) - double(next(1000)) / 997.0;
        DMATime = DMAStartTime + double(next(40));
        for (int i = 0; i < 60 && DMAPlaying; ++i) {
          if (change && i == 20) SetFrame(0x10100, 0x10100 + 2 + 2 * next(3), uint8_t(m ^ 1));
          if (i == 45 && next(3) == 0) W(kCtrl, 1);  // the last loop plays to the end
          DMATime -= slice;
          DMAStartTime -= slice;
          const PlayState before = PlayState::Now();
          AdvanceDMASound();
          const PlayState fast = PlayState::Now();
          before.Restore();
          ReferenceAdvance();
          const PlayState stepped = PlayState::Now();
          ASSERT_EQ(fast.playing, stepped.playing) << "slice " << i;
          ASSERT_EQ(fast.time, stepped.time) << "slice " << i;
          ASSERT_EQ(fast.startTime, stepped.startTime) << "slice " << i;
          ASSERT_EQ(fast.start, stepped.start) << "slice " << i;
          ASSERT_EQ(fast.end, stepped.end) << "slice " << i;
          ASSERT_EQ(fast.mode, stepped.mode) << "slice " << i;
        }
      }
  EXPECT_EQ(run, 5 * 8 * 6);
  MCClock = savedClock;
}

// Frame ends whose step lands on the very span at which the position reaches
// the end, or one double below or above it: the end is at that step, the one
// after, or the one after, as the literal stepping finds. A frame start of
// -(k + span) is exact for spans in [128, 256) and small k, so the step at -k
// has exactly that span.
TEST_F(DMASound, SilentAdvanceFindsEndsOnTheBorderSpan) {
  const double savedClock = MCClock;
  for (int rate = 0; rate < 4; ++rate)
    for (int mono = 0; mono < 2; ++mono) {
      // One stereo sample or two mono ones, about 160 cycles.
      MCClock = 8021247.0 / double(1 << (3 - rate)) / (mono ? 2.0 : 1.0);
      const double need = mono ? 2.0 : 1.0;
      const double r = DMASampleRate(uint8_t(rate));
      double border = need * MCClock / r;  // the least span with trunc(span x rate / clock) >= need
      while (!(border * r / MCClock >= need)) border = std::nextafter(border, 1e9);
      while (std::nextafter(border, 0.0) * r / MCClock >= need) border = std::nextafter(border, 0.0);
      ASSERT_GE(border, 128.0);
      ASSERT_LT(border, 200.0);
      for (double span : {std::nextafter(border, 0.0), border, std::nextafter(border, 1e9)})
        for (double k : {3.0, 17.0}) {
          SCOPED_TRACE(testing::Message() << "rate " << rate << " mono " << mono << " span " << span - border
                                          << " k " << k);
          ResetDMA();
          SetFrame(0x10000, 0x10002, uint8_t(rate | (mono ? kMono : 0)));
          W(kCtrl, 3);
          DMAStartTime = -(k + span);
          ASSERT_EQ(-k - DMAStartTime, span);
          DMATime = -k - 5.0;
          const PlayState before = PlayState::Now();
          AdvanceDMASound();
          const PlayState fast = PlayState::Now();
          before.Restore();
          ReferenceAdvance();
          EXPECT_EQ(fast.time, DMATime);
          EXPECT_EQ(fast.startTime, DMAStartTime);
          EXPECT_EQ(fast.playing, DMAPlaying);
        }
    }
  MCClock = savedClock;
}

// A block of ticks in one call gives what as many single ticks give: the
// same pairs and the same clock, frame and frame-end state after it, across
// sample changes, frame ends, loops and one-shot ends inside the block.
TEST_F(DMASound, BlockOfTicksMatchesTickByTick) {
  CaseNumbers next{777};
  for (int i = 0; i < 300; ++i) {
    // Every tenth frame runs past the end of RAM, which reads as silence.
    const uint32_t start = i % 10 == 9 ? uint32_t(RAMSize) - 2 * next(16) : 0x10000 + 2 * next(64);
    const uint32_t end = start + 2 * (1 + next(i % 3 ? 40 : 2));
    const uint8_t mode = uint8_t(next(4) | (next(2) ? kMono : 0));
    const bool loop = next(4) != 0;
    const uint32_t ticks = 1 + next(300);
    const double startTime = -double(next(50)) - double(next(1000)) / 997.0;
    const double time = startTime + double(next(400));
    SCOPED_TRACE(testing::Message() << "case " << i);
    auto arrange = [&] {
      ResetDMA();
      for (uint32_t a = 0x10000; a < 0x10400; ++a) RAM[a] = uint8_t(a * 7 + i);
      SetFrame(start, end, mode);
      W(kCtrl, loop ? 3 : 1);
      DMAStartTime = startTime;
      DMATime = time;
    };
    arrange();
    std::vector<int32_t> single(2 * ticks);
    for (uint32_t k = 0; k < ticks; ++k) GetDMASample(single[2 * k], single[2 * k + 1]);
    const double t = DMATime, st = DMAStartTime;
    const bool playing = DMAPlaying;
    const uint8_t ipra = MFPRegs[MFP_IPRA];
    arrange();
    std::vector<int32_t> block(2 * ticks, 12345);
    GetDMASamples(block.data(), ticks);
    EXPECT_EQ(block, single);
    EXPECT_EQ(DMATime, t);
    EXPECT_EQ(DMAStartTime, st);
    EXPECT_EQ(DMAPlaying, playing);
    EXPECT_EQ(MFPRegs[MFP_IPRA], ipra);
  }
}

// Every tick plays the sample its time falls in: the whole samples between
// the frame start and the tick's time, trunc(span x rate / MCClock), however
// the playing path keeps that count from one sample to the next. Random
// fractional frame starts, every rate, mono and stereo, several clocks.
TEST_F(DMASound, EveryTickPlaysTheSampleItsTimeFallsIn) {
  CaseNumbers next{4242};
  const double savedClock = MCClock;
  const double clocks[] = {savedClock, 8000000.0, 16000000.0, 7833600.5};
  for (int i = 0; i < 120; ++i) {
    MCClock = clocks[i % 4];
    const uint8_t mode = uint8_t(next(4) | (next(2) ? kMono : 0));
    const bool mono = (mode & kMono) != 0;
    SCOPED_TRACE(testing::Message() << "case " << i << " mode " << int(mode) << " clock " << MCClock);
    ResetDMA();
    for (uint32_t a = 0x10000; a < 0x14000; ++a) RAM[a] = uint8_t(a * 7 + i);
    SetFrame(0x10000, 0x14000, mode);
    W(kCtrl, 1);
    DMAStartTime = -double(next(50)) - double(next(1000)) / 997.0;
    DMATime = DMAStartTime + double(next(400));
    const double rate = DMASampleRate(mode & 3);
    for (int k = 0; k < 3000; ++k) {
      const uint64_t n = uint64_t(std::trunc((DMATime - DMAStartTime) * rate / MCClock));
      const uint32_t pos = 0x10000 + uint32_t(mono ? n : 2 * n);
      const int32_t left = int8_t(RAM[pos ^ 1]) * 128;
      const int32_t right = mono ? left : int8_t(RAM[(pos + 1) ^ 1]) * 128;
      ASSERT_EQ(Tick(), (Pair{left, right})) << "tick " << k;
    }
  }
  MCClock = savedClock;
}

TEST_F(DMASound, SeekingCatchUpAdvancesTheClockInsteadOfRendering) {
  SetFrame(0x10000, 0x10100, kMono | 3);
  At(0);
  W(kCtrl, 1);
  Seeking = true;
  YMTickAcc = 0;
  At(1000);
  CatchUpSound();
  Seeking = false;
  EXPECT_EQ(M68000GetCycleCount(), 0u);
  EXPECT_GE(DMATime, 0.0);
  EXPECT_LT(DMATime, 1.0);
  EXPECT_EQ(DMAStartTime, -1000.0);
  EXPECT_TRUE(DMAPlaying);
  EXPECT_EQ(YMTickAcc >> 32, 0);
}

// ------------------------------------------------------------------ timer A on the frame ends

// The end of every frame (looped or not) is a pulse on timer A's input; in
// event-count mode the timer counts them and interrupts at the end of its count.
TEST_F(DMASound, FrameEndsDriveTimerAInEventCountMode) {
  struct Case {
    uint8_t control, data, ier, imr;
    int frameEnds;
    bool pending;  // IPRA bit 5
    int owed;      // interrupts owed to the CPU
    uint8_t counter;
  };
  const Case cases[] = {
      {8, 3, 0x20, 0x20, 2, false, 0, 1}, {8, 3, 0x20, 0x20, 3, true, 1, 3},
      {8, 3, 0x20, 0x20, 7, true, 1, 2},  {8, 1, 0x20, 0x20, 5, true, 1, 1},
      {8, 2, 0x20, 0x00, 2, true, 0, 2},  {8, 2, 0x00, 0x20, 2, false, 0, 2},
      {0, 2, 0x20, 0x20, 4, false, 0, 2}, {1, 2, 0x20, 0x20, 4, false, 0, 0},
      {9, 2, 0x20, 0x20, 4, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " data " << int(c.data) << " ends "
                                    << c.frameEnds);
    ResetMFP();
    ResetDMA();
    At(0);
    WriteMFPRegister(MFP_TADR, c.data);
    WriteMFPRegister(MFP_TACR, c.control);
    WriteMFPRegister(MFP_IERA, c.ier);
    WriteMFPRegister(MFP_IMRA, c.imr);
    // A frame of one sample at rate index 3 ends every 5 or 6 ticks.
    SetFrame(0x10000, 0x10001 + 1, kMono | 3);
    SetEnd(0x10002);
    W(kCtrl, 3);
    int ends = 0;
    double start = DMAStartTime;
    for (int i = 0; i < 1000 && ends < c.frameEnds; ++i) {
      Tick();
      if (DMAStartTime != start) {
        ++ends;
        start = DMAStartTime;
      }
    }
    ASSERT_EQ(ends, c.frameEnds);
    EXPECT_EQ((MFPRegs[MFP_IPRA] & 0x20) != 0, c.pending);
    EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, c.owed);
    if (c.control == 8 || c.control == 0) {
      EXPECT_EQ(ReadTimerData(MFPTimers[MFPTimerA]), c.counter);
    }
  }
  // A one-shot end counts too; the owed interrupt goes out with the next TimerTick.
  ResetMFP();
  ResetDMA();
  WriteMFPRegister(MFP_TADR, 1);
  WriteMFPRegister(MFP_TACR, 8);
  WriteMFPRegister(MFP_IERA, 0x20);
  WriteMFPRegister(MFP_IMRA, 0x20);
  SetFrame(0x10000, 0x10002, kMono | 3);
  W(kCtrl, 1);
  Runs(100);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 1);
  M68000Context.IrqRequests[0] = 0;
  EXPECT_EQ(TimerTick(0, MFPTimers[MFPTimerA]), -1) << "no delay counting in event mode";
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 0);
  EXPECT_NE(M68000Context.IrqRequests[0] & 0x40, 0) << "level 6 requested";
  EXPECT_EQ(M68000Context.IrqRequests[6], 0x4D) << "vector base $40, channel 13";
}

// The same signal on GPIP 7: low while a frame plays, so that a frame end
// rises (with the fall of the next loop at once), a start falls and a stop
// rises. AER bit 7 picks the edge that sets channel 15 pending.
TEST_F(DMASound, FrameSignalReachesGPIP7) {
  struct Case {
    uint8_t aer;
    uint8_t control;  // 1 one shot, 3 looping
    bool stop;        // stop by a control write instead of playing to the end
    int pendsAtStart, pendsAtEnd;
  };
  const Case cases[] = {
      {0x80, 1, false, 0, 1}, {0x80, 3, false, 0, 1}, {0x80, 1, true, 0, 1},
      {0x00, 1, false, 1, 0}, {0x00, 3, false, 1, 1}, {0x00, 1, true, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "AER " << int(c.aer) << " control " << int(c.control) << " stop " << c.stop);
    ResetMFP();
    ResetDMA();
    At(0);
    WriteMFPRegister(MFP_AER, c.aer);
    WriteMFPRegister(MFP_IERA, 0x80);
    SetFrame(0x10000, 0x10002, kMono | 3);
    W(kCtrl, c.control);
    EXPECT_FALSE(MFPGPIP7Line);
    EXPECT_EQ((MFPRegs[MFP_IPRA] & 0x80) != 0, c.pendsAtStart == 1);
    WriteMFPRegister(MFP_IPRA, 0x7F);
    if (c.stop) {
      W(kCtrl, 0);
    } else {
      const double start = DMAStartTime;
      for (int i = 0; i < 100 && DMAPlaying && DMAStartTime == start; ++i) Tick();
    }
    EXPECT_EQ(MFPGPIP7Line, c.control == 1 || c.stop);
    EXPECT_EQ((MFPRegs[MFP_IPRA] & 0x80) != 0, c.pendsAtEnd == 1);
  }
  // The silent advance of a seek passes frame ends the same way.
  ResetMFP();
  ResetDMA();
  WriteMFPRegister(MFP_AER, 0x80);
  WriteMFPRegister(MFP_IERA, 0x80);
  At(0);
  SetFrame(0x10000, 0x10100, kMono | 3);
  W(kCtrl, 1);
  DMATime = DMAStartTime = -1e6;
  AdvanceDMASound();
  EXPECT_FALSE(DMAPlaying);
  EXPECT_EQ(MFPRegs[MFP_IPRA] & 0x80, 0x80);
}

// The silent advance of a seek counts the frame ends it passes, including the
// many ends of an empty looping frame crossed in one jump.
TEST_F(DMASound, SeekingCountsFrameEnds) {
  struct Case {
    uint32_t end;
    double time;
    uint8_t counterAfter;
  };
  // Data 7: after k ends the counter shows 7 - k mod 7 (7 when k is a multiple).
  const Case cases[] = {
      {0x10010, -25700, 7 - 10 % 7},  // 16-sample frame of 2563.4 cycles: 10 ends
      {0x10000, -1000, 7 - 1000 % 7},  // empty frame: one end per cycle
  };
  for (const auto& c : cases) {
    ResetMFP();
    ResetDMA();
    WriteMFPRegister(MFP_TADR, 7);
    WriteMFPRegister(MFP_TACR, 8);
    SetFrame(0x10000, c.end, kMono | 3);
    W(kCtrl, 3);
    DMAStartTime = DMATime = c.time;
    AdvanceDMASound();
    EXPECT_EQ(ReadTimerData(MFPTimers[MFPTimerA]), c.counterAfter) << std::hex << c.end;
  }
}

// ------------------------------------------------------------------ Microwire// ------------------------------------------------------------------ Microwire

TEST_F(DMASound, MicrowireMaskRotatesOnceAroundAfterADataWrite) {
  WW(0xFF8924, 0x07FF);
  WW(0xFF8922, 0x1234);
  std::vector<uint32_t> mask, data;
  for (int i = 1; i <= 20; ++i) mask.push_back(RW(0xFF8924));
  EXPECT_EQ(mask[0], 0x0FFEu);
  EXPECT_EQ(mask[14], 0x83FFu) << "15th read: still rotated";
  EXPECT_EQ(mask[15], 0x07FFu) << "16th read: the written value again";
  for (size_t i = 16; i < mask.size(); ++i) EXPECT_EQ(mask[i], 0x07FFu) << "no more shifting";
  EXPECT_EQ(MicrowireData, 0x1234u) << "data rotated with the mask";
  EXPECT_EQ(MicrowireShift, 0);
}

TEST_F(DMASound, MicrowireShiftsOnHighByteAndWordReadsOnly) {
  struct Case {
    std::function<uint32_t()> read;
    bool shifts;
  };
  const Case cases[] = {
      {[] { return RW(0xFF8922); }, true},  {[] { return RW(0xFF8924); }, true},
      {[] { return R(0xFF8922); }, true},   {[] { return R(0xFF8924); }, true},
      {[] { return R(0xFF8923); }, false},  {[] { return R(0xFF8925); }, false},
      {[] { return R(kCtrl); }, false},     {[] { return RW(0xFF8920); }, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    WW(0xFF8924, 0x8001);
    WW(0xFF8922, 0x4000);
    c.read();
    EXPECT_EQ(MicrowireShift, c.shifts ? 15 : 16);
    EXPECT_EQ(MicrowireMask, c.shifts ? 0x0003u : 0x8001u);
    EXPECT_EQ(MicrowireData, c.shifts ? 0x8000u : 0x4000u);
  }
  // The byte reads show the rotated halves.
  WW(0xFF8924, 0x8001);
  WW(0xFF8922, 0x4000);
  EXPECT_EQ(R(0xFF8922), 0x80u);
  EXPECT_EQ(R(0xFF8923), 0x00u);
  EXPECT_EQ(R(0xFF8924), 0x00u);  // second step: $0006
  EXPECT_EQ(R(0xFF8925), 0x06u);
}

TEST_F(DMASound, MicrowireWritesThatRestartTheTransfer) {
  struct Case {
    std::function<void()> write;
    int shiftAfter;
  };
  const Case cases[] = {
      {[] { WW(0xFF8922, 0xAAAA); }, 16}, {[] { W(0xFF8923, 0x55); }, 16},
      {[] { W(0xFF8922, 0x55); }, 3},     {[] { WW(0xFF8924, 0xFFFF); }, 3},
      {[] { W(0xFF8925, 0x01); }, 3},
  };
  for (const auto& c : cases) {
    WW(0xFF8922, 0);
    for (int i = 0; i < 13; ++i) RW(0xFF8922);
    ASSERT_EQ(MicrowireShift, 3);
    c.write();
    EXPECT_EQ(MicrowireShift, c.shiftAfter);
  }
}

// ------------------------------------------------------------------ machine

TEST_F(DMASound, OnlyTheSTEMapsTheRange) {
  auto covers = [](const std::vector<TM68000DataRegion>& list, uint32_t a) -> const void* {
    for (const auto& r : list) {
      if (r.FirstAddr == RegionListEnd) break;
      if (a >= r.FirstAddr && a <= r.LastAddr) return r.Handler ? r.Handler : r.HostMem;
    }
    return nullptr;
  };
  for (uint32_t a : {0xFF8900u, 0xFF8901u, 0xFF8922u, 0xFF89FFu}) {
    EXPECT_EQ(covers(ByteReadRegions, a), reinterpret_cast<const void*>(&DMAReadByte));
    EXPECT_EQ(covers(WordWriteRegions, a), reinterpret_cast<const void*>(&DMAWriteWord));
  }
  InitMachine(false);
  for (uint32_t a : {0xFF8900u, 0xFF8901u, 0xFF8922u, 0xFF89FFu}) {
    for (auto* list : {&ByteReadRegions, &WordReadRegions, &ByteWriteRegions, &WordWriteRegions})
      EXPECT_EQ(covers(*list, a), nullptr) << std::hex << a;
  }
}

TEST_F(DMASound, ResetClearsRegistersPlaybackAndMicrowire) {
  SetFrame(0x12340, 0x56780, 0x83);
  W(kCtrl, 3);
  WW(0xFF8922, 0x1234);
  WW(0xFF8924, 0x07FF);
  DMARestartPending = true;
  InitMachine(true);
  EXPECT_EQ(DMAControl | DMAMode, 0);
  EXPECT_EQ(DMAStartReg | DMAEndReg | DMAStart | DMAEnd, 0u);
  EXPECT_FALSE(DMAPlaying || DMALoop || DMAMono || DMARestartPending);
  EXPECT_EQ(MicrowireData | MicrowireMask, 0);
  EXPECT_EQ(MicrowireShift, 0);
  EXPECT_EQ(DMATime, 0.0);
  EXPECT_EQ(DMAStartTime, 0.0);
}

// While DMA sound plays every slice lasts at most one sample period and is
// followed by a catch-up.
TEST_F(DMASound, PlayingLimitsEachSliceToOneSamplePeriod) {
  struct Case {
    uint8_t rate;
    int32_t period;
  };
  const Case cases[] = {{0, 1281}, {1, 640}, {2, 320}, {3, 160}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate index " << int(c.rate));
    InitMachine(true);
    ExecSlice();  // into the init loop (BRA.S *, 10 cycles)
    ASSERT_FALSE(MachineHalted);
    At(0);
    LastVBLTime = 0;
    SetFrame(0x10000, 0x80000, kMono | c.rate);
    W(kCtrl, 1);
    EXPECT_EQ(DMASamplePeriod(), c.period);
    ExecSlice();  // buffer "full" (0 frames): no catch-up, the count shows the slice
    EXPECT_GE(int32_t(M68000GetCycleCount()), c.period);
    EXPECT_LT(int32_t(M68000GetCycleCount()), c.period + 10);

    // With room in the buffer the slice is followed by a catch-up.
    std::vector<Buf> frames(100);
    OutBuffer = frames.data();
    BufferFrames = 100;
    FramesFilled = 0;
    At(0);
    ExecSlice();
    EXPECT_LT(M68000GetCycleCount(), 32u) << "caught up and restarted";
    OutBuffer = nullptr;
    BufferFrames = 0;
    FramesFilled = 0;
  }
  W(kCtrl, 0);
  At(0);
  ExecSlice();
  EXPECT_GT(M68000GetCycleCount(), 100000u) << "stopped: the slice runs to the vertical blank";
}

TEST_F(DMASound, AbsurdClocksKeepTheSliceAtLeastOneCycle) {
  SetFrame(0x10000, 0x80000, kMono | 0);
  W(kCtrl, 1);
  const double saved = MCClock;
  MCClock = 1000.0;
  EXPECT_EQ(DMASamplePeriod(), 1);
  MCClock = saved;
}

}  // namespace

// The log texts' numbers: what printf's "%0*X" gives, values wider than the digits asked for
// included.
TEST(LogText, HexAsPrintfGivesIt) {
  for (uint32_t v : {0u, 1u, 9u, 0xAu, 0xFu, 0x10u, 0xFFu, 0x100u, 0x1234u, 0xFF8901u, 0x1000000u, 0x80000001u,
                     0xFFFFFFFFu}) {
    for (int digits : {0, 1, 2, 6, 8}) {
      char want[16];
      std::snprintf(want, sizeof want, "%0*X", digits, v);
      EXPECT_EQ(Hex(v, digits), want) << v << " " << digits;
    }
  }
}
