// MFP timers and registers: periods and read-back, start/stop/prescaler changes, interrupt
// delivery through VR/IER/IPR/ISR/IMR, refused interrupts, the region handlers, and the timers
// driving a real 68000 program.
//
// Most tests drive the MFP functions directly outside a slice: there the core's cycle counter is
// just M68000Context.CycleCount, so a test sets the time by storing it, and a level-6 request
// shows up in IrqRequests until the test accepts it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/mfp.h"
#include "cpu68k/m68000.h"

namespace {

constexpr uint32_t RegAddr(int index) { return 0xFFFA01 + 2 * uint32_t(index); }

class MFP : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&M68000Context, 0, sizeof M68000Context);
    savedClock_ = CyclesPerMFPClock;
    CyclesPerMFPClock = 3.25;  // 8021247 Hz / 2468076 Hz, the default clocks
    ResetMFP();
  }
  void TearDown() override {
    CyclesPerMFPClock = savedClock_;
    std::memset(&M68000Context, 0, sizeof M68000Context);
  }

  static void At(int32_t t) { M68000Context.CycleCount = uint32_t(t); }
  static int32_t Now() { return int32_t(M68000GetCycleCount()); }
  static int32_t Tick(int timer) { return TimerTick(Now(), MFPTimers[timer]); }
  // Through the region handlers, as the 68000 reaches the registers.
  static void Write(int index, uint8_t v) { MFPWriteByte(RegAddr(index), v, nullptr); }
  static uint8_t Read(int index) { return uint8_t(MFPReadByte(RegAddr(index), nullptr)); }
  static bool Level6Pending() { return (M68000Context.IrqRequests[0] & 0x40) != 0; }
  // The CPU takes the level-6 request: answers its vector, or -1 when none was pending.
  static int Accept() {
    if (!Level6Pending()) return -1;
    M68000Context.IrqRequests[0] &= uint8_t(~0x40);
    return M68000Context.IrqRequests[6];
  }

  double savedClock_ = 0;
};

// ------------------------------------------------------------------ reset state

TEST_F(MFP, ResetStateHasVectorBase40AndEveryTimerStopped) {
  for (int i = 0; i < MFPRegCount; ++i) Write(i, 0xFF);  // dirty everything first
  ResetMFP();
  for (int i = 0; i < MFPRegCount; ++i) {
    if (i >= MFP_TADR && i <= MFP_TDDR) continue;
    EXPECT_EQ(Read(i), i == MFP_VR ? 0x40 : 0x00) << "register " << i;
  }
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(Tick(t), -1) << "timer " << t;
    EXPECT_EQ(Read(MFP_TADR + t), 0) << "data 256 reads as 0";
    EXPECT_EQ(MFPTimers[t].Data, 256);
    EXPECT_EQ(MFPTimers[t].PendingIrq, 0);
    EXPECT_FALSE(MFPTimers[t].Enabled || MFPTimers[t].Unmasked);
  }
}

// ------------------------------------------------------------------ periods

struct PeriodCase {
  uint8_t control;
  uint8_t data;
  int32_t period;
};

TEST_F(MFP, PeriodForEveryPrescalerTruncates) {
  const PeriodCase cases[] = {
      {1, 0, 3328},   {2, 0, 8320},   {3, 0, 13312},  {4, 0, 41600},  {5, 0, 53248},
      {6, 0, 83200},  {7, 0, 166400}, {1, 123, 1599}, {2, 123, 3997}, {3, 123, 6396},
      {4, 123, 19987}, {5, 123, 25584}, {6, 123, 39975}, {7, 123, 79950}, {1, 1, 13},
      {2, 1, 32},     {4, 1, 162},    {2, 255, 8287},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " data " << int(c.data));
    ResetMFP();
    At(500);
    Write(MFP_IERA, 0x20);  // enabled, masked: an expiry shows as the IPR bit only
    Write(MFP_TADR, c.data);
    Write(MFP_TACR, c.control);
    EXPECT_EQ(MFPTimers[MFPTimerA].Period, c.period);
    EXPECT_EQ(Tick(MFPTimerA), c.period);
    At(500 + c.period - 1);
    EXPECT_EQ(Tick(MFPTimerA), 1);
    EXPECT_EQ(Read(MFP_IPRA), 0);
    At(500 + c.period);
    EXPECT_EQ(Tick(MFPTimerA), c.period) << "reloads and runs on";
    EXPECT_EQ(Read(MFP_IPRA), 0x20);
    EXPECT_FALSE(Level6Pending());
  }
}

TEST_F(MFP, EachControlRegisterDrivesItsTimer) {
  // TCDCR bits 4-6 drive timer C and bits 0-2 timer D; bits 3 and 7 are ignored.
  At(0);
  Write(MFP_TBCR, 2);
  Write(MFP_TCDCR, 0x8B);  // C stopped (bits 4-6 = 0), D prescaler 16 (3 of 0xB)
  EXPECT_EQ(Tick(MFPTimerA), -1);
  EXPECT_EQ(Tick(MFPTimerB), 8320);
  EXPECT_EQ(Tick(MFPTimerC), -1);
  EXPECT_EQ(Tick(MFPTimerD), 13312);
  Write(MFP_TCDCR, 0x71);  // C prescaler 200, D prescaler 4
  EXPECT_EQ(Tick(MFPTimerC), 166400);
  EXPECT_EQ(Read(MFP_TCDCR), 0x71);
}

TEST_F(MFP, ControlValuesWithBit3RunAsDelayModeOfTheirLowBits) {
  At(0);
  Write(MFP_TACR, 8);  // event count: stops
  EXPECT_EQ(Tick(MFPTimerA), -1);
  EXPECT_EQ(Read(MFP_TACR), 8) << "the value written is stored";
  Write(MFP_TACR, 9);  // pulse width with prescaler 4: runs as delay mode, prescaler 4
  EXPECT_EQ(Tick(MFPTimerA), 3328);
  Write(MFP_TACR, 1);  // same prescaler: nothing changes
  EXPECT_EQ(MFPTimers[MFPTimerA].LastEvent, 0);
  Write(MFP_TACR, 8);
  EXPECT_EQ(Tick(MFPTimerA), -1);
}

// ------------------------------------------------------------------ counter read-back

struct ReadBackCase {
  uint8_t control;
  int32_t after;  // cycles after the start
  uint8_t reads;
};

TEST_F(MFP, CounterReadBackForEveryPrescaler) {
  // Data 100. A count lasts prescaler x 3.25 cycles: 13, 32.5, 52, 162.5, 208, 325, 650.
  const ReadBackCase cases[] = {
      {1, 0, 100},     {1, 12, 100},     {1, 13, 99},      {1, 1299, 1},  {1, 1300, 100},
      {2, 32, 100},    {2, 33, 99},      {2, 64, 99},      {2, 65, 98},   {3, 51, 100},
      {3, 52, 99},     {4, 162, 100},    {4, 163, 99},     {4, 325, 98},  {5, 207, 100},
      {5, 208, 99},    {6, 324, 100},    {6, 325, 99},     {7, 649, 100}, {7, 650, 99},
      {7, 64999, 1},   {7, 65000, 100},  {7, 65650, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "control " << int(c.control) << " +" << c.after);
    ResetMFP();
    At(1000);
    Write(MFP_TADR, 100);
    Write(MFP_TACR, c.control);
    At(1000 + c.after);
    EXPECT_EQ(Read(MFP_TADR), c.reads);
  }
}

TEST_F(MFP, DataRegisterZeroCountsFrom256) {
  At(0);
  Write(MFP_TBDR, 0);
  Write(MFP_TBCR, 1);
  EXPECT_EQ(Read(MFP_TBDR), 0) << "256 reads as 0";
  At(13);
  EXPECT_EQ(Read(MFP_TBDR), 255);
  At(3327);
  EXPECT_EQ(Read(MFP_TBDR), 1);
  At(3328);
  EXPECT_EQ(Tick(MFPTimerB), 3328);
  EXPECT_EQ(Read(MFP_TBDR), 0) << "right after an expiry the count reads the reload value";
}

TEST_F(MFP, DataWriteWhileRunningTakesEffectAtTheNextExpiry) {
  At(0);
  Write(MFP_TADR, 100);
  Write(MFP_TACR, 1);  // period 1300
  At(650);
  Write(MFP_TADR, 10);
  EXPECT_EQ(Read(MFP_TADR), 50) << "reads the live count, not the value written";
  EXPECT_EQ(Tick(MFPTimerA), 650) << "this period keeps the old value";
  At(1300);
  EXPECT_EQ(Tick(MFPTimerA), 130) << "then 10 x 13 cycles";
  EXPECT_EQ(Read(MFP_TADR), 10);
  At(1300 + 13 * 3);
  EXPECT_EQ(Read(MFP_TADR), 7);
}

TEST_F(MFP, ExpiryReloadsAtTheClockRatioInForce) {
  // The data and control values stay; only the clock ratio changes between two expiries.
  At(0);
  Write(MFP_TADR, 100);
  Write(MFP_TACR, 1);  // period 4 x 100 x 3.25 = 1300
  At(1300);
  EXPECT_EQ(Tick(MFPTimerA), 1300);
  CyclesPerMFPClock = 2.0;
  At(2600);
  EXPECT_EQ(Tick(MFPTimerA), 800) << "4 x 100 x 2";
  CyclesPerMFPClock = 3.25;
  At(3400);
  EXPECT_EQ(Tick(MFPTimerA), 1300) << "and back";
}

TEST_F(MFP, DataWriteWhileStoppedLoadsAtOnce) {
  At(0);
  Write(MFP_TCDR, 77);
  EXPECT_EQ(Read(MFP_TCDR), 77);
  At(9999);
  Write(MFP_TCDCR, 0x10);  // C prescaler 4
  EXPECT_EQ(Tick(MFPTimerC), 1001) << "trunc(4 x 77 x 3.25)";
}

// ------------------------------------------------------------------ stop, restart, speed change

TEST_F(MFP, StopFreezesTheCountAndRestartFinishesThePeriod) {
  At(100);
  Write(MFP_TACR, 1);  // data 256, period 3328
  At(100 + 1664);      // halfway
  Write(MFP_TACR, 0);
  EXPECT_EQ(Tick(MFPTimerA), -1);
  EXPECT_EQ(Read(MFP_TADR), 128);
  At(50000);
  EXPECT_EQ(Read(MFP_TADR), 128) << "frozen while stopped";
  RebaseMFPTimers(50000);  // the counter restarts; a stopped timer is not shifted
  At(0);
  Write(MFP_TACR, 1);
  EXPECT_EQ(Tick(MFPTimerA), 1664) << "the remaining half";
  EXPECT_EQ(Read(MFP_TADR), 128);

  // Stopped again at the same point and restarted with prescaler 10: the 128 counts left run
  // at 32.5 cycles each.
  Write(MFP_TACR, 0);
  At(7);
  Write(MFP_TACR, 2);
  EXPECT_EQ(Tick(MFPTimerA), 4160);
}

TEST_F(MFP, StoppedDataWriteRestartsTheCount) {
  At(0);
  Write(MFP_TADR, 200);
  Write(MFP_TACR, 1);
  At(13 * 50);
  Write(MFP_TACR, 0);
  EXPECT_EQ(Read(MFP_TADR), 150);
  Write(MFP_TADR, 200);
  EXPECT_EQ(Read(MFP_TADR), 200);
  Write(MFP_TACR, 1);
  EXPECT_EQ(Tick(MFPTimerA), 2600) << "a whole period";
}

TEST_F(MFP, PrescalerChangeKeepsTheShareOfThePeriodDone) {
  At(1000);
  Write(MFP_TACR, 1);  // period 3328
  At(1000 + 1664);
  Write(MFP_TACR, 2);  // prescaler 4 -> 10: 2.5 times the remaining cycles remain
  EXPECT_EQ(MFPTimers[MFPTimerA].Period, 8320);
  EXPECT_EQ(Tick(MFPTimerA), 4160);
  EXPECT_EQ(Read(MFP_TADR), 128) << "the count is where it was";

  At(1000 + 1664 + 4160);
  Write(MFP_IERA, 0x20);
  Tick(MFPTimerA);
  EXPECT_EQ(Read(MFP_IPRA), 0x20) << "expires at the moved time";
  // And back down a quarter into the next period: 8320/4 done -> 3328/4 done.
  At(Now() + 2080);
  Write(MFP_TACR, 1);
  EXPECT_EQ(Tick(MFPTimerA), 3328 - 832);
}

TEST_F(MFP, RebaseShiftsRunningTimersOnly) {
  At(40000);
  Write(MFP_TACR, 1);      // A runs from 40000, next expiry at 43328
  Write(MFP_TCDCR, 0x01);  // D runs from 40000
  At(41000);
  Write(MFP_TCDCR, 0x00);  // D stopped
  int32_t dLast = MFPTimers[MFPTimerD].LastEvent;
  RebaseMFPTimers(41000);
  At(0);
  EXPECT_EQ(Tick(MFPTimerA), 2328);
  EXPECT_EQ(Read(MFP_TADR), 256 - 1000 / 13);
  EXPECT_EQ(MFPTimers[MFPTimerD].LastEvent, dLast);
}

// ------------------------------------------------------------------ interrupt delivery

struct TimerWiring {
  int timer;
  int control;     // register that starts it
  uint8_t start;   // value that gives prescaler 4
  int enable;      // IER/IMR index pair (A: IERA/IMRA, B: IERB/IMRB)
  uint8_t bit;
  int pending;     // IPR index
  int inService;   // ISR index
  int vector40;    // vector with VR = $40
};

const TimerWiring kWiring[] = {
    {MFPTimerA, MFP_TACR, 0x01, 0, 0x20, MFP_IPRA, MFP_ISRA, 0x4D},
    {MFPTimerB, MFP_TBCR, 0x01, 0, 0x01, MFP_IPRA, MFP_ISRA, 0x48},
    {MFPTimerC, MFP_TCDCR, 0x10, 1, 0x20, MFP_IPRB, MFP_ISRB, 0x45},
    {MFPTimerD, MFP_TCDCR, 0x01, 1, 0x10, MFP_IPRB, MFP_ISRB, 0x44},
};

class MFPDelivery : public MFP {
 protected:
  static void EnableAndStart(const TimerWiring& w) {
    Write(w.enable ? MFP_IERB : MFP_IERA, w.bit);
    Write(w.enable ? MFP_IMRB : MFP_IMRA, w.bit);
    Write(w.control, w.start);
  }
};

TEST_F(MFPDelivery, AutomaticEndOfInterruptClearsBitsWhenQueued) {
  for (const auto& w : kWiring) {
    SCOPED_TRACE(testing::Message() << "timer " << w.timer);
    ResetMFP();
    M68000Context.IrqRequests[0] = 0;
    At(0);
    EnableAndStart(w);
    At(3328);
    EXPECT_EQ(Tick(w.timer), 3328);
    EXPECT_EQ(Accept(), w.vector40);
    EXPECT_EQ(Read(w.pending), 0);
    EXPECT_EQ(Read(w.inService), 0);
    // Another vector base: VR $58 stores $58, base $50, software end of interrupt.
    Write(MFP_VR, 0x5F);
    EXPECT_EQ(Read(MFP_VR), 0x58);
    At(6656);
    Tick(w.timer);
    EXPECT_EQ(Accept(), (w.vector40 & 0x0F) | 0x50);
    EXPECT_EQ(Read(w.pending), w.bit);
    EXPECT_EQ(Read(w.inService), w.bit);
  }
}

TEST_F(MFPDelivery, SoftwareEndOfInterruptLeavesBitsUntilTheProgramClearsThem) {
  Write(MFP_VR, 0x48);
  At(0);
  EnableAndStart(kWiring[0]);  // A, period 3328
  Write(MFP_TBCR, 2);          // B runs too but is disabled: no bits of its own
  At(3328);
  Tick(MFPTimerA);
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  EXPECT_EQ(Read(MFP_ISRA), 0x20);

  Write(MFP_IPRA, 0xDF);  // a 0 bit clears its pending bit
  EXPECT_EQ(Read(MFP_IPRA), 0x00);
  Write(MFP_ISRA, 0xFF);  // 1 bits change nothing
  EXPECT_EQ(Read(MFP_ISRA), 0x20);

  // The in-service bit never holds the next request back.
  At(6656);
  Tick(MFPTimerA);
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  At(8320);
  Tick(MFPTimerB);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  EXPECT_EQ(Read(MFP_ISRA), 0x20) << "bits stay set until the program clears them";
  Write(MFP_ISRA, 0xDF);
  EXPECT_EQ(Read(MFP_ISRA), 0x00);

  // Switching to automatic end of interrupt clears both in-service registers; after that the
  // program's writes to them are ignored.
  MFPRegs[MFP_ISRA] = 0x20;
  MFPRegs[MFP_ISRB] = 0x10;
  Write(MFP_VR, 0x40);
  EXPECT_EQ(Read(MFP_ISRA), 0);
  EXPECT_EQ(Read(MFP_ISRB), 0);
  MFPRegs[MFP_ISRA] = 0x20;
  Write(MFP_ISRA, 0x00);
  EXPECT_EQ(Read(MFP_ISRA), 0x20);
}

TEST_F(MFPDelivery, MaskedTimerOnlyPendsAndDisabledTimerChangesNoRegister) {
  At(0);
  Write(MFP_IERA, 0x20);  // A enabled, masked
  Write(MFP_TACR, 1);   // period 3328
  Write(MFP_TADR, 10);  // 130 from the next expiry on
  Write(MFP_TBDR, 50);  // B stays disabled; its data reload still happens
  Write(MFP_TBCR, 1);
  Write(MFP_TBDR, 20);
  At(650);
  EXPECT_EQ(Tick(MFPTimerB), 260) << "disabled: reloads from the register and runs on";
  EXPECT_EQ(Read(MFP_IPRA), 0);
  At(3328);
  EXPECT_EQ(Tick(MFPTimerA), 130);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  EXPECT_EQ(Read(MFP_ISRA), 0);
  EXPECT_FALSE(Level6Pending());

  // Writes to the enable and mask registers change no pending or in-service bit.
  Write(MFP_IMRA, 0x20);
  Write(MFP_IERA, 0x00);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  EXPECT_FALSE(Level6Pending()) << "unmasking a pending timer raises nothing by itself";
}

// ------------------------------------------------------------------ refused interrupts

TEST_F(MFPDelivery, RefusedInterruptsAreOwedAndDeliveredOnePerSlice) {
  At(0);
  EnableAndStart(kWiring[0]);                         // A, period 3328
  ASSERT_EQ(M68000RequestInterrupt(6, 0x99), IrqQueued);  // level 6 busy
  for (int k = 1; k <= 3; ++k) {
    At(3328 * k);
    Tick(MFPTimerA);
  }
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 3);
  EXPECT_EQ(Read(MFP_IPRA), 0x20) << "pending while owed";

  EXPECT_EQ(Accept(), 0x99);
  At(10000);
  Tick(MFPTimerA);  // one per call
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 2);
  At(10010);
  Tick(MFPTimerA);
  Tick(MFPTimerA);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 1) << "refused while the previous one waits";
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  Tick(MFPTimerA);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 0);
  EXPECT_EQ(Read(MFP_IPRA), 0) << "cleared with the last owed interrupt (automatic mode)";
  EXPECT_EQ(Accept(), 0x4D);

  // Owed delivery first, then an expiry in the same call: the expiry is owed in turn.
  ASSERT_EQ(M68000RequestInterrupt(6, 0x99), IrqQueued);
  At(13312);
  Tick(MFPTimerA);
  Accept();
  At(16640);
  Tick(MFPTimerA);
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 1);
}

TEST_F(MFPDelivery, OwedInterruptInSoftwareModeLeavesItsBitsSet) {
  Write(MFP_VR, 0x48);
  At(0);
  EnableAndStart(kWiring[2]);  // C, period 3328
  M68000RequestInterrupt(6, 0x99);
  At(3328);
  Tick(MFPTimerC);
  EXPECT_EQ(Read(MFP_IPRB), 0x20);
  EXPECT_EQ(Read(MFP_ISRB), 0x20) << "in service as soon as it is owed";
  Write(MFP_ISRB, 0x00);  // the program ends the service early; the owed request still comes
  Accept();
  Tick(MFPTimerC);
  EXPECT_EQ(Accept(), 0x45);
  EXPECT_EQ(MFPTimers[MFPTimerC].PendingIrq, 0);
  EXPECT_EQ(Read(MFP_IPRB), 0x20) << "only the program clears it";
  EXPECT_EQ(Read(MFP_ISRB), 0x00);
}

TEST_F(MFPDelivery, TwoTimersDueTogetherTakeTurns) {
  At(0);
  EnableAndStart(kWiring[0]);  // A and D, both period 3328
  EnableAndStart(kWiring[3]);
  At(3328);
  Tick(MFPTimerA);
  Tick(MFPTimerD);
  EXPECT_EQ(MFPTimers[MFPTimerD].PendingIrq, 1);
  EXPECT_EQ(Read(MFP_IPRB), 0x10);
  EXPECT_EQ(Accept(), 0x4D);
  At(3400);
  Tick(MFPTimerA);
  Tick(MFPTimerD);
  EXPECT_EQ(Accept(), 0x44);
  EXPECT_EQ(Read(MFP_IPRB), 0);
}

TEST_F(MFPDelivery, OwedInterruptsOfADisabledOrMaskedTimerAreDropped) {
  for (int reg : {MFP_IERA, MFP_IMRA}) {
    SCOPED_TRACE(reg);
    ResetMFP();
    M68000Context.IrqRequests[0] = 0;
    At(0);
    EnableAndStart(kWiring[0]);
    M68000RequestInterrupt(6, 0x99);
    At(3328);
    Tick(MFPTimerA);
    ASSERT_EQ(MFPTimers[MFPTimerA].PendingIrq, 1);
    Write(reg, 0);
    Accept();
    At(3400);
    Tick(MFPTimerA);
    EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, 0);
    EXPECT_FALSE(Level6Pending());
  }
}

// ------------------------------------------------------------------ region handlers

// ------------------------------------------------------------------ GPIP 7 (channel 15)

// The line's edges as AER bit 7 selects them, through enable, mask, pending and in-service.
TEST_F(MFP, GPIP7EdgeSetsPendingAndRequestsTheHighestChannel) {
  struct Case {
    uint8_t aer;       // AER before the edges
    bool fall, rise;   // drive the line low, then high again
    uint8_t ier, imr;  // IERA, IMRA
    bool pending;      // IPRA bit 7 after the edges
  };
  const Case cases[] = {
      {0x80, true, true, 0x80, 0x80, true},    // rising edge selected: the rise pends
      {0x80, true, false, 0x80, 0x80, false},  // the fall alone does not
      {0x00, true, false, 0x80, 0x80, true},   // falling edge selected: the fall pends
      {0x00, true, true, 0x80, 0x80, true},    // one pending bit for both
      {0x80, true, true, 0x00, 0x80, false},   // disabled: nothing pends
      {0x80, true, true, 0x80, 0x00, true},    // masked: pends, but requests nothing
      {0x7F, true, true, 0xFF, 0xFF, true},    // the other bits play no part
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "AER " << int(c.aer) << " fall " << c.fall << " rise " << c.rise
                                    << " IER " << int(c.ier) << " IMR " << int(c.imr));
    ResetMFP();
    M68000Context.IrqRequests[0] = 0;
    Write(MFP_AER, c.aer);
    Write(MFP_IERA, c.ier);
    Write(MFP_IMRA, c.imr);
    if (c.fall) MFPDriveGPIP7(false);
    if (c.rise) MFPDriveGPIP7(true);
    EXPECT_EQ((Read(MFP_IPRA) & 0x80) != 0, c.pending);
    MFPInputTick();
    const bool requested = c.pending && (c.imr & 0x80);
    EXPECT_EQ(Accept(), requested ? 0x4F : -1);
    EXPECT_EQ((Read(MFP_IPRA) & 0x80) != 0, c.pending && !requested) << "taken: no longer pending";
    EXPECT_EQ(Read(MFP_ISRA), 0) << "automatic end of interrupt";
  }
}

TEST_F(MFP, GPIP7PendingBitFollowsMaskEnableAndInService) {
  Write(MFP_AER, 0x80);
  Write(MFP_IERA, 0x80);
  Write(MFP_VR, 0x58);  // vector base $50, software end of interrupt
  MFPDriveGPIP7(false);
  MFPDriveGPIP7(true);
  MFPInputTick();
  EXPECT_EQ(Accept(), -1) << "masked";
  Write(MFP_IMRA, 0x80);  // unmasking lets the pending edge through
  MFPInputTick();
  EXPECT_EQ(Accept(), 0x5F);
  EXPECT_EQ(Read(MFP_IPRA), 0);
  EXPECT_EQ(Read(MFP_ISRA), 0x80);
  // In service: the next edge pends but waits until the program ends the service.
  MFPDriveGPIP7(false);
  MFPDriveGPIP7(true);
  MFPInputTick();
  EXPECT_EQ(Accept(), -1);
  EXPECT_EQ(Read(MFP_IPRA), 0x80);
  Write(MFP_ISRA, 0x7F);
  MFPInputTick();
  EXPECT_EQ(Accept(), 0x5F);
  // While level 6 is taken the request waits for a later tick.
  Write(MFP_ISRA, 0x00);
  MFPDriveGPIP7(false);
  MFPDriveGPIP7(true);
  ASSERT_EQ(M68000RequestInterrupt(6, 0x4D), IrqQueued);
  MFPInputTick();
  EXPECT_EQ(Accept(), 0x4D);
  EXPECT_EQ(Read(MFP_IPRA), 0x80);
  MFPInputTick();
  EXPECT_EQ(Accept(), 0x5F);
  // Disabling the channel clears its pending bit.
  MFPDriveGPIP7(false);
  MFPDriveGPIP7(true);
  Write(MFP_IERA, 0x20);
  EXPECT_EQ(Read(MFP_IPRA), 0);
  Write(MFP_IERA, 0xA0);
  Write(MFP_ISRA, 0x00);
  MFPInputTick();
  EXPECT_EQ(Accept(), -1);
}

// The edge detector compares the line with AER bit 7: flipping the bit while the line holds
// its level can make the active edge as well.
TEST_F(MFP, GPIP7AERWriteCanMakeTheEdge) {
  Write(MFP_IERA, 0x80);
  Write(MFP_AER, 0x80);  // line high: the comparison falls
  EXPECT_EQ(Read(MFP_IPRA), 0x80);
  Write(MFP_IPRA, 0x7F);
  Write(MFP_AER, 0x00);  // and rises back: no edge
  EXPECT_EQ(Read(MFP_IPRA), 0);
  MFPDriveGPIP7(false);
  Write(MFP_IPRA, 0x7F);
  Write(MFP_AER, 0x80);  // line low: no edge
  EXPECT_EQ(Read(MFP_IPRA), 0);
  ResetMFP();
  EXPECT_TRUE(MFPGPIP7Line) << "the line is high after reset";
}

TEST_F(MFP, RegionAnswersOnOddAddressesOnly) {
  MFPRegs[MFP_GPIP] = 0x81;
  MFPRegs[MFP_UDR] = 0x5A;
  EXPECT_EQ(MFPReadWord(0xFFFA00, nullptr), 0x0081u) << "word read: register in the low byte";
  EXPECT_EQ(MFPReadWord(0xFFFA2E, nullptr), 0x005Au);
  EXPECT_EQ(MFPReadByte(0xFFFA2F, nullptr), 0x5Au);
  for (uint32_t a = 0xFFFA00; a <= 0xFFFA2E; a += 2) {
    EXPECT_EQ(MFPReadByte(a, nullptr), 0u) << std::hex << a;
    MFPWriteByte(a, 0xFF, nullptr);
  }
  EXPECT_EQ(MFPRegs[MFP_GPIP], 0x81) << "even byte writes do nothing";
  EXPECT_EQ(MFPRegs[MFP_VR], 0x40);
  EXPECT_EQ(MFPRegs[MFP_IERA], 0);

  MFPWriteWord(0xFFFA16, 0xAB4F, nullptr);  // VR: low byte, bits 0-2 dropped
  EXPECT_EQ(MFPRegs[MFP_VR], 0x48);
  MFPWriteWord(0xFFFA2E, 0x1234, nullptr);
  EXPECT_EQ(MFPRegs[MFP_UDR], 0x34);
  for (int i : {MFP_GPIP, MFP_AER, MFP_DDR, MFP_SCR, MFP_UCR, MFP_RSR, MFP_TSR}) {
    Write(i, uint8_t(0xC0 + i));
    EXPECT_EQ(Read(i), 0xC0 + i) << "stored register " << i;
  }
  WriteMFPRegister(24, 0xFF);  // beyond the last register: ignored
  WriteMFPRegister(-1, 0xFF);
  EXPECT_EQ(MFPRegs[MFP_GPIP], 0xC0);
}

// ------------------------------------------------------------------ hardening

TEST_F(MFP, TimeAroundTheWrapOfTheCycleCounter) {
  const int32_t start = std::numeric_limits<int32_t>::max() - 1000;
  At(start);
  Write(MFP_IERA, 0x20);
  Write(MFP_TACR, 1);
  At(int32_t(uint32_t(start) + 3328));  // past the wrap
  EXPECT_EQ(Read(MFP_TADR), 0);
  EXPECT_EQ(Tick(MFPTimerA), 3328);
  EXPECT_EQ(Read(MFP_IPRA), 0x20);
  RebaseMFPTimers(Now());
  At(0);
  EXPECT_EQ(Tick(MFPTimerA), 3328);
}

TEST_F(MFP, AbsurdClocksKeepARunningTimerRunning) {
  // A tiny or huge cycles-per-MFP-clock ratio must neither stop a running timer (period 0)
  // nor overflow its arithmetic.
  for (double ratio : {0.001, 0.0, -3.0, 1e30}) {
    SCOPED_TRACE(ratio);
    ResetMFP();
    CyclesPerMFPClock = ratio;
    At(0);
    Write(MFP_TACR, 1);
    Write(MFP_TBDR, 1);
    Write(MFP_TBCR, 1);
    EXPECT_GT(MFPTimers[MFPTimerA].Period, 0);
    EXPECT_GT(Tick(MFPTimerA), 0);
    At(100);
    Read(MFP_TADR);
    Write(MFP_TACR, 7);
    Write(MFP_TACR, 0);
    Write(MFP_TACR, 3);
    EXPECT_GE(MFPTimers[MFPTimerA].Counter, 1);
    EXPECT_LE(MFPTimers[MFPTimerA].Counter, 256);
    EXPECT_GT(Tick(MFPTimerA), 0);
    EXPECT_GT(Tick(MFPTimerB), 0);
  }
}

TEST_F(MFPDelivery, OwedCountSaturates) {
  At(0);
  EnableAndStart(kWiring[0]);
  M68000RequestInterrupt(6, 0x99);
  MFPTimers[MFPTimerA].PendingIrq = std::numeric_limits<int32_t>::max();
  At(3328);
  Tick(MFPTimerA);
  EXPECT_EQ(MFPTimers[MFPTimerA].PendingIrq, std::numeric_limits<int32_t>::max());
}

// ------------------------------------------------------------------ with the 68000

struct Program {
  std::vector<uint8_t> bytes;
  std::map<std::string, uint32_t> symbols;
  static Program Load(const std::string& name) {
    Program p;
    std::string stem = std::string(ATARI_PROG_DIR) + "/" + name;
    std::ifstream bin(stem + ".bin", std::ios::binary);
    EXPECT_TRUE(bin.good()) << stem;
    p.bytes.assign(std::istreambuf_iterator<char>(bin), {});
    std::ifstream sym(stem + ".sym");
    std::string line;
    while (std::getline(sym, line)) {
      std::istringstream is(line);
      std::string addr, type, n;
      if (is >> addr >> type >> n) p.symbols[n] = uint32_t(std::stoul(addr, nullptr, 16));
    }
    return p;
  }
  uint32_t Sym(const std::string& n) const {
    auto it = symbols.find(n);
    EXPECT_NE(it, symbols.end()) << n;
    return it == symbols.end() ? 0 : it->second;
  }
};

// RAM at 0-$FFFF (swapped-word layout) and the MFP region with the real handlers.
class MFPWithCPU : public MFP {
 protected:
  static constexpr uint32_t kBase = 0x1000, kRAM = 0x10000;

  void SetUp() override {
    MFP::SetUp();
    M68000UnitInit();
    ram_.assign(kRAM, 0);
    prog_ = {M68000ProgramRegion(0, kRAM - 1, ram_.data()), M68000ProgramListEnd()};
    const TM68000DataRegion ram{0, kRAM - 1, nullptr, ram_.data()};
    auto handler = [](auto f) { return reinterpret_cast<void*>(f); };
    byteRead_ = {ram, {MFPFirstAddr, MFPLastAddr, handler(&MFPReadByte), nullptr}, M68000DataListEnd()};
    wordRead_ = {ram, {MFPFirstAddr, MFPLastAddr, handler(&MFPReadWord), nullptr}, M68000DataListEnd()};
    byteWrite_ = {ram, {MFPFirstAddr, MFPLastAddr, handler(&MFPWriteByte), nullptr}, M68000DataListEnd()};
    wordWrite_ = {ram, {MFPFirstAddr, MFPLastAddr, handler(&MFPWriteWord), nullptr}, M68000DataListEnd()};
    auto& c = M68000Context;
    c.SuperProgramMap = c.UserProgramMap = prog_.data();
    c.SuperByteReadMap = c.UserByteReadMap = byteRead_.data();
    c.SuperWordReadMap = c.UserWordReadMap = wordRead_.data();
    c.SuperByteWriteMap = c.UserByteWriteMap = byteWrite_.data();
    c.SuperWordWriteMap = c.UserWordWriteMap = wordWrite_.data();
    prog = Program::Load("mfp_timers");
    for (size_t i = 0; i < prog.bytes.size(); ++i) SetByte(kBase + uint32_t(i), prog.bytes[i]);
    for (uint32_t v = 8; v < 0x400; v += 4) SetLong(v, prog.Sym("idle"));
  }

  uint8_t Byte(uint32_t a) const { return ram_[a ^ 1]; }
  void SetByte(uint32_t a, uint8_t v) { ram_[a ^ 1] = v; }
  uint32_t Long(uint32_t a) const {
    return uint32_t(Byte(a)) << 24 | uint32_t(Byte(a + 1)) << 16 | uint32_t(Byte(a + 2)) << 8 | Byte(a + 3);
  }
  void SetLong(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) SetByte(a + uint32_t(i), uint8_t(v >> (24 - 8 * i)));
  }

  void Reset(uint32_t pc) {
    SetLong(0, 0x8000);
    SetLong(4, pc);
    ASSERT_EQ(M68000Reset(), ResetDone);
  }

  // The machine's slice loop without the vertical blank: every slice starts by ticking the four
  // timers and runs to the nearest expiry. Records the slice start times at which a level-6
  // request was newly made.
  void RunTo(int32_t until, std::vector<int32_t>& requests) {
    while (Now() < until) {
      const int32_t now = Now();
      int32_t slice = until - now;
      const bool before = Level6Pending();
      for (auto& t : MFPTimers) {
        int32_t left = TimerTick(now, t);
        if (left > 0 && left < slice) slice = left;
      }
      if (!before && Level6Pending()) requests.push_back(now);
      ASSERT_EQ(M68000Execute(uint32_t(slice)), ExecDone);
    }
  }

  std::vector<uint8_t> ram_;
  std::vector<TM68000ProgramRegion> prog_;
  std::vector<TM68000DataRegion> byteRead_, wordRead_, byteWrite_, wordWrite_;
  Program prog;
};

TEST_F(MFPWithCPU, RegisterWritesThatMoveTimersEndTheSlice) {
  struct Case {
    int index;
    bool ends;
  };
  const Case cases[] = {
      {MFP_GPIP, false}, {MFP_IERA, true}, {MFP_IERB, true}, {MFP_IPRA, false}, {MFP_ISRA, false},
      {MFP_IMRA, true},  {MFP_IMRB, true}, {MFP_VR, false},  {MFP_TACR, true},  {MFP_TBCR, true},
      {MFP_TCDCR, true}, {MFP_TADR, true}, {MFP_TDDR, true}, {MFP_UDR, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    Reset(prog.Sym("poke"));
    M68000Context.AddrRegs[0] = RegAddr(c.index);
    M68000Context.DataRegs[0] = 0x41;
    M68000Context.CycleCount = 0;
    ASSERT_EQ(M68000Execute(1000), ExecDone);
    if (c.ends)
      EXPECT_EQ(M68000Context.CycleCount, 8u) << "ends right after the write";
    else
      EXPECT_GE(M68000Context.CycleCount, 1000u);
  }
}

TEST_F(MFPWithCPU, TimerAInterruptsArriveAtTheExactCycleThroughTheVector) {
  struct Case {
    uint8_t vr, data, control;
    int32_t period;
    uint8_t isrSeen;
  };
  const Case cases[] = {
      {0x40, 0, 1, 3328, 0x00},   // automatic end of interrupt: ISRA reads 0 in the handler
      {0x48, 0, 1, 3328, 0x20},   // software end of interrupt: set until the handler's BCLR
      {0x48, 123, 2, 3997, 0x20},
      {0x40, 40, 3, 2080, 0x00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "VR " << int(c.vr) << " control " << int(c.control));
    ResetMFP();
    Reset(prog.Sym("timer_a_setup"));
    SetByte(prog.Sym("vr_value"), c.vr);
    SetByte(prog.Sym("data_value"), c.data);
    SetByte(prog.Sym("ctrl_value"), c.control);
    SetLong(prog.Sym("count"), 0);
    SetByte(prog.Sym("isr_seen"), 0xEE);
    SetByte(prog.Sym("isr_after"), 0xEE);
    M68000Context.CycleCount = 0;

    std::vector<int32_t> requests;
    RunTo(200, requests);  // set-up done, the CPU idles in STOP
    ASSERT_EQ(MFPTimers[MFPTimerA].Period, c.period);
    const int32_t start = MFPTimers[MFPTimerA].LastEvent;
    RunTo(start + 10 * c.period + c.period / 2, requests);

    ASSERT_EQ(requests.size(), 10u);
    for (size_t k = 0; k < requests.size(); ++k)
      EXPECT_EQ(requests[k], start + int32_t(k + 1) * c.period) << "expiry " << k + 1;
    EXPECT_EQ(Long(prog.Sym("count")), 10u);
    EXPECT_EQ(Byte(prog.Sym("isr_seen")), c.isrSeen);
    EXPECT_EQ(Byte(prog.Sym("isr_after")), 0);
    EXPECT_EQ(MFPRegs[MFP_ISRA], 0);
  }
}

}  // namespace
