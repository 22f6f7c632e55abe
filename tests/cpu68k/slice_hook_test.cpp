// The slice-end hook lets the host go on with a next slice from inside M68000Execute. Whatever the
// host does in the hook (reading or restarting the cycle count, requesting interrupts), a run
// through the hook must end exactly as the same slices run by separate M68000Execute calls with
// the same host steps between them: same registers, SR, PC, cycle counts seen by the host, device
// accesses and memory, whether the processor runs or waits in STOP.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kCode = 0x1000, kHandler = 0x2000, kUsedRAM = 0x10000, kPort = 0xFF8800;

// A loop that fills a ring of longs and writes a device port, and a level-4 handler.
const std::vector<uint16_t> kLoop = {
    0x7000,                  // moveq #0,d0
    0x5280,                  // loop: addq.l #1,d0
    0x20C0,                  // move.l d0,(a0)+
    0xB1C9,                  // cmpa.l a1,a0
    0x6602,                  // bne.s skip
    0x204A,                  // movea.l a2,a0
    0x33C0, 0x00FF, 0x8800,  // skip: move.w d0,$FF8800
    0x60EE,                  // bra.s loop
};
const std::vector<uint16_t> kHandlerCode = {0x5287, 0x4E73};  // addq.l #1,d7; rte

// A loop that waits in STOP for interrupts.
const std::vector<uint16_t> kStopLoop = {
    0x5280,          // loop: addq.l #1,d0
    0x4E72, 0x2000,  // stop #$2000
    0x60F8,          // bra.s loop
};

struct Outcome {
  std::string log;  // what the host saw at each slice end and each port write
  std::string state;
};

class SliceHook : public ::testing::Test {
 protected:
  void Load(const std::vector<uint16_t>& code) {
    m.AddDevice({kPort, kPort + 1, nullptr, [this](uint32_t, uint32_t v, bool) {
                   Note("w%u@%u ", v, M68000GetCycleCount());
                 }});
    m.Install();
    for (size_t i = 0; i < code.size(); ++i) m.SetWord(kCode + 2 * uint32_t(i), code[i]);
    for (size_t i = 0; i < kHandlerCode.size(); ++i) m.SetWord(kHandler + 2 * uint32_t(i), kHandlerCode[i]);
    m.SetLong(28 * 4, kHandler);  // level 4 autovector
    ASSERT_EQ(m.Reset(0x8000, kCode), ResetDone);
    auto& c = M68000Context;
    c.AddrRegs[0] = c.AddrRegs[2] = 0x4000;
    c.AddrRegs[1] = 0x4100;
    c.StatusReg = 0x2000;
    c.CycleCount = 0;
    M68000SaveContext(&start);
    ram.assign(m.ram(), m.ram() + kUsedRAM);
  }

  void Restore() {
    M68000LoadContext(&start);
    std::memcpy(m.ram(), ram.data(), ram.size());
    log.clear();
  }

  template <typename... T>
  void Note(const char* format, T... values) {
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    log += text;
  }

  // The host's work after slice i: note the time and PC, now and then request an interrupt or
  // restart the cycle count.
  void Between(size_t i) {
    Note("s%zu:%u/%u ", i, M68000GetCycleCount(), M68000GetPC());
    if (i % 5 == 2) Note("irq%d ", M68000RequestInterrupt(4, IrqAutoVector));
    if (i % 7 == 3) M68000RestartCycleCount();
  }

  std::string State() { return ContextAndRAM(m, kUsedRAM); }

  Outcome Separately(const std::vector<uint32_t>& slices) {
    Restore();
    for (size_t i = 0; i < slices.size(); ++i) {
      EXPECT_EQ(M68000Execute(slices[i]), ExecDone);
      Between(i);
    }
    return {log, State()};
  }

  Outcome ThroughTheHook(const std::vector<uint32_t>& slices) {
    Restore();
    current = this;
    plan = &slices;
    next = 0;
    M68000SetSliceEndHook([]() -> uint32_t {
      SliceHook& t = *current;
      t.Between(t.next);
      ++t.next;
      return t.next < t.plan->size() ? (*t.plan)[t.next] : 0;
    });
    EXPECT_EQ(M68000Execute(slices[0]), ExecDone);
    M68000SetSliceEndHook(nullptr);
    return {log, State()};
  }

  static inline SliceHook* current = nullptr;
  const std::vector<uint32_t>* plan = nullptr;
  size_t next = 0;
  TestMachine m;
  TS68000CONTEXT start{};
  std::vector<uint8_t> ram;
  std::string log;
};

TEST_F(SliceHook, GoingOnInTheHookIsRunningTheSlicesOneCallEach) {
  Load(kLoop);
  const std::vector<std::vector<uint32_t>> plans = {
      {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
      {160, 160, 160, 160, 160, 160, 160, 160, 160, 160, 160},
      {3, 250, 7, 1, 90, 44, 2, 301, 12, 8, 160, 5, 77, 1000, 4, 33},
      {5000, 1, 20000, 2, 3},
  };
  for (const auto& plan : plans) {
    const Outcome a = Separately(plan);
    const Outcome b = ThroughTheHook(plan);
    EXPECT_EQ(a.log, b.log);
    EXPECT_TRUE(a.state == b.state) << "plan starting with " << plan[0] << " ends in another state";
    EXPECT_NE(a.log.find("irq0"), std::string::npos);  // interrupts were requested and taken
  }
}

TEST_F(SliceHook, AStoppedProcessorIdlesThroughTheSlicesTheHookGives) {
  Load(kStopLoop);
  // Short slices, so that most end while the processor waits in STOP for the interrupts that
  // every fifth host step requests.
  for (uint32_t length : {3u, 10u, 77u}) {
    const std::vector<uint32_t> plan(40, length);
    const Outcome a = Separately(plan);
    const Outcome b = ThroughTheHook(plan);
    EXPECT_EQ(a.log, b.log);
    EXPECT_TRUE(a.state == b.state) << "slices of " << length;
    EXPECT_EQ(next, plan.size());  // the hook was called at the end of every slice
    EXPECT_GT(M68000Context.DataRegs[7], 3u);  // interrupts woke the processor
  }
}

}  // namespace
