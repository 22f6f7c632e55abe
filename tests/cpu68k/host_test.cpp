// The host interface, the bus through region lists and interrupt acceptance, seen from the host
// and from region handlers called inside a slice.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    TestMachine::Device dev;
    dev.first = 0xFF8800;
    dev.last = 0xFF88FF;
    dev.read = [this](uint32_t a, bool word) {
      reads.push_back(a);
      if (onAccess) onAccess();
      return word ? 0x1234u + (a & 0xFF) : 0x56u;
    };
    dev.write = [this](uint32_t a, uint32_t v, bool word) {
      writes.push_back({a, v, word});
      if (onAccess) onAccess();
    };
    m.AddDevice(dev);
    TestMachine::Device mfp;
    mfp.first = 0xFFFA00;
    mfp.last = 0xFFFA2F;
    mfp.read = [this](uint32_t a, bool) {
      reads.push_back(a);
      return 0xAAu;
    };
    m.AddDevice(mfp);
    m.Install();
    prog = Program::Load("host", 0x1000);
    m.LoadProgram(prog);
    // Every vector points at an RTE-free NOP field at $6000; interrupt vectors are set per test.
    for (uint32_t v = 2; v < 64; ++v) m.SetLong(v * 4, 0x6000 + v * 0x10);
    for (uint32_t a = 0x6000; a < 0x6400; a += 2) m.SetWord(a, 0x4E71);
  }
  void Start(const char* label, uint16_t sr = 0x2700) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(label)), ResetDone);
    M68000Context.StatusReg = sr;
    M68000Context.CycleCount = 0;
  }
  struct Write {
    uint32_t a, v;
    bool word;
  };
  TestMachine m;
  Program prog;
  std::vector<uint32_t> reads;
  std::vector<Write> writes;
  std::function<void()> onAccess;
};

// ---------------------------------------------------------------- stopped, halted, reset

TEST_F(Host, StoppedCpuOnlyCountsCycles) {
  Start("read_dev_twice");
  M68000Context.IrqRequests[0] = IrqStoppedBit;
  EXPECT_EQ(M68000Execute(1234), ExecDone);
  EXPECT_EQ(M68000Context.CycleCount, 1234u);
  EXPECT_TRUE(reads.empty());
  M68000Context.ProgramCounter |= 1;  // stopped with an odd PC: halted
  EXPECT_EQ(M68000Execute(1234), ExecHalted);
  EXPECT_EQ(M68000Context.CycleCount, 1234u);
}

TEST_F(Host, ResetWithoutVectorsRegionHaltsUntilAnInterruptIsGranted) {
  // Program list without address 0.
  std::vector<uint8_t> mem(0x1000);
  TM68000ProgramRegion progs[] = {M68000ProgramRegion(0x10000, 0x10FFF, mem.data()), M68000ProgramListEnd()};
  M68000Context.SuperProgramMap = M68000Context.UserProgramMap = progs;
  EXPECT_EQ(M68000Reset(), ResetRefused);
  EXPECT_EQ(M68000Context.ProgramCounter, 1u);
  EXPECT_EQ(M68000Execute(100), ExecHalted);
  EXPECT_EQ(M68000Execute(100), ExecHalted);
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  EXPECT_NE(M68000Execute(100), ExecHalted);
}

TEST_F(Host, ResetWithOddInitialPcHalts) {
  EXPECT_EQ(m.Reset(0x8000, 0x1001), ResetHalted);
  EXPECT_EQ(M68000Execute(100), ExecHalted);
  EXPECT_EQ(m.Reset(0x8000, 0x1000), ResetDone);
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x8000u);
  EXPECT_EQ(M68000Context.StatusReg, 0x2700);
}

TEST_F(Host, ResetFromRegionHandlerIsRefused) {
  Start("read_dev_twice");
  uint32_t result = 0;
  uint32_t d0 = 0;
  onAccess = [&] {
    d0 = M68000Context.DataRegs[5];
    result = M68000Reset();
    onAccess = nullptr;
  };
  M68000Context.DataRegs[5] = 77;
  M68000Execute(1);
  EXPECT_EQ(result, ResetRefused);
  EXPECT_EQ(d0, 77u);
  EXPECT_EQ(M68000Context.DataRegs[5], 77u);
}

TEST(HostArgs, RequestInterruptArguments) {
  std::memset(&M68000Context, 0, sizeof M68000Context);
  struct Case {
    int32_t level, vector, result;
  } bad[] = {{0, -1, IrqBadArgument}, {8, -1, IrqBadArgument}, {4, 256, IrqBadArgument}, {4, -3, IrqBadArgument},
             {-1, 5, IrqBadArgument}};
  for (auto c : bad) EXPECT_EQ(M68000RequestInterrupt(c.level, c.vector), c.result) << c.level << "," << c.vector;
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  EXPECT_EQ(M68000Context.IrqRequests[4], 28);
  EXPECT_EQ(M68000RequestInterrupt(6, IrqSpurious), IrqQueued);
  EXPECT_EQ(M68000Context.IrqRequests[6], 24);
  EXPECT_EQ(M68000RequestInterrupt(4, 0x4D), IrqAlreadyPending);
  EXPECT_EQ(M68000Context.IrqRequests[4], 28);
  EXPECT_EQ(M68000Context.IrqRequests[0], (1 << 4) | (1 << 6));
  EXPECT_EQ(M68000ContextSize(), 216);
}

// ---------------------------------------------------------------- budget and slices

TEST_F(Host, SliceShorterThanFirstInstructionCountsTheWholeInstruction) {
  Start("slow12");
  EXPECT_EQ(M68000Execute(10), ExecDone);
  EXPECT_EQ(M68000Context.CycleCount, 16u);
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("slow12") + 4);
}

TEST_F(Host, EndSliceFromHandlerEndsAfterTheInstruction) {
  Start("read_dev_twice");
  onAccess = [] { M68000EndSlice(); };
  EXPECT_EQ(M68000Execute(100000), ExecDone);
  EXPECT_EQ(M68000Context.CycleCount, 16u);  // MOVE.W abs.L,Dn
  EXPECT_EQ(reads.size(), 1u);
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("read_dev_twice") + 6);
  M68000EndSlice();  // outside a slice: no effect
  EXPECT_EQ(M68000Context.CycleCount, 16u);
}

TEST_F(Host, CycleCountSeenFromHandlersAndRestart) {
  Start("read_dev_twice");
  std::vector<uint32_t> seen;
  uint32_t restartedAt = 0, afterRestart = 1;
  onAccess = [&] {
    seen.push_back(M68000GetCycleCount());
    if (seen.size() == 2) {
      restartedAt = M68000RestartCycleCount();
      afterRestart = M68000GetCycleCount();
    }
  };
  M68000Context.CycleCount = 1000;
  EXPECT_EQ(M68000Execute(1000), ExecDone);
  ASSERT_EQ(seen.size(), 3u);
  // A handler sees the count at the start of the current instruction.
  EXPECT_EQ(seen[0], 1000u);
  EXPECT_EQ(seen[1], 1016u);
  EXPECT_EQ(restartedAt, 1016u);
  EXPECT_EQ(afterRestart, 0u);
  EXPECT_EQ(seen[2], 16u);
  // The slice ran 1000 cycles (and no more: NOPs fit exactly): 1016 + ... = 16 at the restart
  // point, so the count holds the cycles run after it.
  EXPECT_EQ(M68000Context.CycleCount, 1000u - 16u);
  EXPECT_EQ(M68000RestartCycleCount(), 984u);
  EXPECT_EQ(M68000Context.CycleCount, 0u);
  EXPECT_EQ(M68000ReadCycleCount(0), 0u);
}

TEST_F(Host, InterruptRequestedFromHandlerIsTakenAfterTheInstruction) {
  Start("read_dev_twice", 0x2300);
  m.SetLong(0x70, 0x6800);  // level 4 autovector
  for (uint32_t a = 0x6800; a < 0x6900; a += 2) m.SetWord(a, 0x4E71);
  int32_t rq = -1;
  onAccess = [&] {
    if (reads.size() == 3) rq = M68000RequestInterrupt(4, IrqAutoVector);
  };
  EXPECT_EQ(M68000Execute(200), ExecDone);
  EXPECT_EQ(rq, IrqQueued);
  // Three MOVEs (48), the interrupt (44), then NOPs to the full budget.
  EXPECT_EQ(M68000Context.CycleCount, 200u);
  EXPECT_EQ(M68000Context.StatusReg & 0x0700, 0x0400);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("read_dev_twice") + 18);  // after the third MOVE
  EXPECT_EQ(M68000Context.ProgramCounter, 0x6800u + 2 * ((200 - 48 - 44) / 4));
}

TEST_F(Host, TraceAfterSrWriteTakesOneInstructionThenTheException) {
  Start("trace_on");
  m.SetLong(9 * 4, 0x6800);
  for (uint32_t a = 0x6800; a < 0x7000; a += 2) m.SetWord(a, 0x4E71);
  EXPECT_EQ(M68000Execute(1000), ExecDone);
  // MOVE to SR (16), the traced NOP (4), the trace exception (34), then NOPs.
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("after_traced"));
  EXPECT_EQ(m.Word(0x8000 - 6), 0xA700);
  EXPECT_EQ(M68000Context.StatusReg & 0x8000, 0);
  EXPECT_EQ(M68000Context.CycleCount, 1002u);  // 54, then 237 NOPs: the last one overshoots by 2
}

TEST_F(Host, TrapWhileTracingGetsNoTraceException) {
  Start("trap_traced", 0xA700);
  m.SetLong(9 * 4, 0x6800);
  M68000Execute(1);
  EXPECT_EQ(M68000Context.ProgramCounter, 0x6000u + 35 * 0x10);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("trap_traced") + 2);
}

TEST_F(Host, RestartCycleCountUnderTrace) {
  Start("read_dev_twice", 0xA700);
  m.SetLong(9 * 4, 0x6800);
  for (uint32_t a = 0x6800; a < 0x7000; a += 2) m.SetWord(a, 0x4E71);
  uint32_t after = 1;
  onAccess = [&] {
    M68000RestartCycleCount();
    after = M68000GetCycleCount();
    onAccess = nullptr;
  };
  M68000Execute(500);
  EXPECT_EQ(after, 0u);
  // After the restart: the MOVE (16), the trace exception (34), 113 NOPs.
  EXPECT_EQ(M68000Context.CycleCount, 502u);
}

// An SR write that sets T traces the next instruction also when a region handler's request for
// a masked interrupt paused the slice during the write.
TEST(HostTrace, SrWriteThatSetsTraceWhileAHandlerPausesTheSlice) {
  TestMachine m;
  m.AddDevice({0xFF8800, 0xFF88FF,
               [](uint32_t, bool) -> uint32_t {
                 M68000RequestInterrupt(2, IrqAutoVector);
                 return 0xA300;  // T, S, IPL 3: level 2 stays masked
               },
               {}});
  m.Install();
  Program prog = Program::Load("host", 0x1000);
  m.LoadProgram(prog);
  m.SetLong(9 * 4, 0x6800);
  for (uint32_t a = 0x6800; a < 0x6900; a += 2) m.SetWord(a, 0x4E71);
  ASSERT_EQ(m.Reset(0x8000, prog.Sym("trace_from_dev")), ResetDone);
  EXPECT_EQ(M68000Execute(100), ExecDone);
  // MOVE abs.L to SR (24), the traced NOP (4), the trace exception (34), then NOPs.
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x8000u - 6);
  EXPECT_EQ(m.Word(0x8000 - 6), 0xA300);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("trace_from_dev_traced"));
  EXPECT_EQ(M68000Context.CycleCount, 62u + 4 * 10);
  EXPECT_EQ(M68000Context.IrqRequests[0], 1 << 2);
}

// ---------------------------------------------------------------- fetch faults and RESET

TEST_F(Host, JumpOutsideEveryProgramRegionFaults) {
  Start("jmp_far");
  EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
  EXPECT_EQ(M68000Context.ProgramCounter, 0x400000u);
  EXPECT_EQ(M68000Context.CycleCount, 12u);
  EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
  EXPECT_EQ(M68000Context.CycleCount, 12u);
}

TEST_F(Host, RunningOffTheRegionEndFaults) {
  Start("run_off_end");
  M68000Context.ProgramCounter = m.ramSize() - 4;
  m.SetWord(m.ramSize() - 4, 0x4E71);
  m.SetWord(m.ramSize() - 2, 0x4E71);
  EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
  EXPECT_EQ(M68000Context.ProgramCounter, m.ramSize());
  EXPECT_EQ(M68000Context.CycleCount, 8u);
}

// An instruction with extension words that fills a program region to its last word runs whole;
// the next opcode word lies in no region and the fetch faults there, though RAM goes on behind
// the region with an instruction that must not run (MOVEQ #5,D7).
TEST_F(Host, InstructionEndingAtTheRegionEndRunsThenTheFetchFaults) {
  struct Case {
    const char* name;
    std::vector<uint16_t> words;
    uint32_t cycles;
  } cases[] = {
      {"move.w #imm,d0", {0x303C, 0x1234}, 8},
      {"move.l #imm,abs.l", {0x23FC, 0x1234, 0x5678, 0x0000, 0x6000}, 28},
      {"lea abs.l,a0", {0x41F9, 0x0000, 0x6000}, 12},
      {"movem.l d0-d1,-(a7)", {0x48E7, 0xC000}, 24},
      {"addi.w #imm,d1", {0x0641, 0x0001}, 8},
      {"add.l #imm,d2", {0xD4BC, 0x0000, 0x0001}, 16},
      {"dbra d3", {0x51CB, 0xFFFE}, 14},
  };
  const PM68000ProgramRegion ram = M68000Context.SuperProgramMap;
  for (const auto& c : cases) {
    auto& ctx = M68000Context;
    ctx.SuperProgramMap = ctx.UserProgramMap = ram;
    Start("run_off_end");
    uint32_t a = 0x5000;
    for (uint16_t w : c.words) {
      m.SetWord(a, w);
      a += 2;
    }
    m.SetWord(a, 0x7E05);
    TM68000ProgramRegion progs[] = {M68000ProgramRegion(0x5000, a - 1, m.ram() + 0x5000), M68000ProgramListEnd()};
    ctx.SuperProgramMap = ctx.UserProgramMap = ctx.ProgramMap = progs;
    ctx.ProgramCounter = 0x5000;
    ctx.DataRegs[3] = 0;  // DBRA falls through
    ctx.DataRegs[7] = 0;
    EXPECT_EQ(M68000Execute(1000), ExecFetchFault) << c.name;
    EXPECT_EQ(ctx.ProgramCounter, a) << c.name;
    EXPECT_EQ(ctx.CycleCount, c.cycles) << c.name;
    EXPECT_EQ(ctx.DataRegs[7], 0u) << c.name;
    ctx.SuperProgramMap = ctx.UserProgramMap = ram;
  }
}

TEST_F(Host, ExtensionWordPastTheRegionEndFaultsAtThatWord) {
  Start("run_off_end");
  // A program region holding only a BRA.W opcode: its displacement word lies in no region.
  m.SetWord(0x5000, 0x6000);
  TM68000ProgramRegion progs[] = {M68000ProgramRegion(0x5000, 0x5001, m.ram() + 0x5000), M68000ProgramListEnd()};
  M68000Context.SuperProgramMap = M68000Context.UserProgramMap = M68000Context.ProgramMap = progs;
  M68000Context.ProgramCounter = 0x5000;
  EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
  EXPECT_EQ(M68000Context.ProgramCounter, 0x5002u);
}

// Entering supervisor mode drops the cached program region; a handler address that then lies
// in no program region must still be found at once, including the addresses 0 and $FFFFFFFF.
// Both exceptions are taken at the slice's end: the trace of a user-mode NOP, and an interrupt
// requested by a region handler during a user-mode MOVE.
TEST_F(Host, ExceptionFromUserModeToAnUnmappedHandlerFaults) {
  for (uint32_t target : {0u, 0xFFFFFFFFu, 0x400000u}) {
    for (bool irq : {false, true}) {
      Start(irq ? "read_dev_twice" : "run_off_end", irq ? 0x0000 : 0x8000);
      TM68000ProgramRegion* saved = M68000Context.SuperProgramMap;
      TM68000ProgramRegion progs[] = {M68000ProgramRegion(0x1000, m.ramSize() - 1, m.ram() + 0x1000),
                                      M68000ProgramListEnd()};
      M68000Context.SuperProgramMap = M68000Context.UserProgramMap = M68000Context.ProgramMap = progs;
      M68000Context.AddrRegs[7] = 0x7000;  // USP
      M68000Context.InactiveSP = 0x8000;   // SSP
      m.SetLong(irq ? 0x70 : 9 * 4, target);
      onAccess = [] { M68000RequestInterrupt(4, IrqAutoVector); };
      EXPECT_EQ(M68000Execute(1), ExecFetchFault) << std::hex << target << " " << irq;
      EXPECT_EQ(M68000Context.ProgramCounter, target);
      EXPECT_EQ(M68000Context.CycleCount, irq ? 16u + 44u : 4u + 34u);
      EXPECT_EQ(m.Long(0x8000 - 4), irq ? prog.Sym("read_dev_twice") + 6 : prog.Sym("run_off_end") + 2);
      EXPECT_EQ(M68000Execute(1), ExecFetchFault);
      M68000Context.SuperProgramMap = M68000Context.UserProgramMap = saved;
    }
  }
}

// An error raised by a region handler passes through M68000Execute; the core leaves the slice
// at the handler call: PC there, run state as outside a slice, CCR byte and cycle count as they
// were before the slice, and the machine can be reset.
TEST_F(Host, HandlerErrorPassesThroughAndLeavesTheSlice) {
  Start("throw_at");
  M68000Context.CycleCount = 7;
  onAccess = [] { throw std::runtime_error("device failure"); };
  EXPECT_THROW(M68000Execute(1000), std::runtime_error);
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("throw_after"));
  EXPECT_EQ(M68000GetPC(), prog.Sym("throw_after"));
  EXPECT_EQ(M68000Context.StatusReg, 0x2700);  // high byte written by the slice, CCR from before it
  EXPECT_EQ(M68000Context.CycleCount, 7u);
  EXPECT_EQ(M68000RunState.RunFlags, 0);
  EXPECT_EQ(M68000RunState.HandlerBudget, -1);
  EXPECT_EQ(M68000RunState.SliceCycles, 0u);
  EXPECT_EQ(M68000RunState.ParkedCycles, 0);
  EXPECT_EQ(M68000GetCycleCount(), 7u);
  onAccess = nullptr;
  EXPECT_EQ(m.Reset(0x8000, prog.Sym("read_dev_twice")), ResetDone);
  EXPECT_EQ(M68000Execute(16), ExecDone);
  EXPECT_EQ(M68000Context.CycleCount, 7u + 16u);
}

TEST_F(Host, ResetWithoutCallbackStopsAtTheReset) {
  Start("reset_here");
  EXPECT_EQ(M68000Execute(1000), prog.Sym("reset_insn"));
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("reset_insn"));
  EXPECT_EQ(M68000Context.CycleCount, 4u);  // the NOP; the RESET is not charged
  EXPECT_EQ(M68000Execute(1000), prog.Sym("reset_insn"));
}

TEST_F(Host, MaskedRequestWakesStoppedCpu) {
  Start("stop_here");
  EXPECT_EQ(M68000Execute(1000), ExecDone);
  EXPECT_EQ(M68000Context.CycleCount, 1000u);  // the rest of the slice counts as run
  EXPECT_TRUE(M68000Context.IrqRequests[0] & IrqStoppedBit);
  M68000Context.StatusReg = 0x2700;  // mask everything below 7
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  EXPECT_FALSE(M68000Context.IrqRequests[0] & IrqStoppedBit);
  M68000Execute(4);
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("after_stop") + 2);
  EXPECT_TRUE(M68000Context.IrqRequests[0] & (1 << 4));
}

// ---------------------------------------------------------------- bus

TEST_F(Host, HandlersGetTheMaskedAddress) {
  Start("byte_read");
  M68000Context.AddrRegs[0] = 0x01FFFA01;
  M68000Execute(1);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0], 0xFFFA01u);
  EXPECT_EQ(M68000Context.DataRegs[0] & 0xFF, 0xAAu);
}

TEST_F(Host, UnmappedAccesses) {
  Start("post_inc_long");
  M68000Context.AddrRegs[0] = 0x500000;
  M68000Context.AddrRegs[1] = 0x500000;
  M68000Context.DataRegs[0] = 0x11223344;
  M68000Execute(1);
  EXPECT_EQ(M68000Context.AddrRegs[0], 0x500004u);  // the write is lost, the step is not
  M68000Execute(1);
  EXPECT_EQ(M68000Context.DataRegs[1], 0xFFFFFFFFu);
}

// An address with bits 24-31 set reaches the 24-bit address, in the first region as anywhere
// else, for every size: in RAM, and in a direct region that claims all 2^32 addresses, whose
// host memory past $1000000 holds other bytes that no access may reach.
TEST_F(Host, AddressesWithBitsAbove23ReachThe24BitAddress) {
  const std::vector<uint8_t> bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::vector<uint8_t> whole(0x1000000 + 0x400, 0xEE);
  TM68000DataRegion wholeRegion = {0, 0xFFFFFFFF, nullptr, whole.data()};
  std::vector<TM68000DataRegion> list = {wholeRegion, M68000DataListEnd()};
  for (bool ram : {true, false}) {
    Start("high_byte_addresses");
    auto& ctx = M68000Context;
    if (!ram) {
      ctx.ByteReadMap = ctx.SuperByteReadMap = ctx.UserByteReadMap = list.data();
      ctx.WordReadMap = ctx.SuperWordReadMap = ctx.UserWordReadMap = list.data();
      ctx.ByteWriteMap = ctx.SuperByteWriteMap = ctx.UserByteWriteMap = list.data();
      ctx.WordWriteMap = ctx.SuperWordWriteMap = ctx.UserWordWriteMap = list.data();
    }
    // The 68000 bytes at $200 on (the swapped layout: 68000 byte A at host byte A ^ 1).
    for (uint32_t i = 0; i < 16; ++i) {
      const uint8_t b = i < 8 ? bytes[i] : 0;
      if (ram) m.SetByte(0x200 + i, b);
      else whole[(0x200 + i) ^ 1] = b;
    }
    ctx.AddrRegs[0] = ram ? 0xAB000200u : 0x01000200u;
    ctx.DataRegs[3] = 0x99;
    ctx.DataRegs[4] = 0xA1A2;
    ctx.DataRegs[5] = 0xB1B2B3B4;
    for (int i = 0; i < 6; ++i) M68000Execute(1);
    EXPECT_EQ(ctx.DataRegs[0] & 0xFF, 0x11u) << ram;
    EXPECT_EQ(ctx.DataRegs[1] & 0xFFFF, 0x2233u) << ram;
    EXPECT_EQ(ctx.DataRegs[2], 0x44556677u) << ram;
    std::vector<uint8_t> written;
    for (uint32_t a = 0x209; a < 0x210; ++a) written.push_back(ram ? m.Byte(a) : whole[a ^ 1]);
    EXPECT_EQ(written, (std::vector<uint8_t>{0x99, 0xA1, 0xA2, 0xB1, 0xB2, 0xB3, 0xB4})) << ram;
  }
  for (size_t i = 0x1000000; i < whole.size(); ++i) ASSERT_EQ(whole[i], 0xEE) << i;
}

// A region of an odd number of bytes ends at an even address, whose byte would lie one past the
// region's host memory in the swapped layout: it reads $FF and a write to it is lost. The region
// is tried first in the lists and behind RAM.
TEST_F(Host, ByteAtTheEvenLastAddressOfAnOddSizedRegionStaysInside) {
  for (bool first : {true, false}) {
    std::vector<uint8_t> odd = {0x11, 0x22, 0x33};  // the 68000 bytes $200001, $200000, (none)
    TM68000DataRegion oddRegion = {0x200000, 0x200002, nullptr, odd.data()};
    TM68000DataRegion ram = M68000Context.SuperByteReadMap[0];
    std::vector<TM68000DataRegion> list = {first ? oddRegion : ram, first ? ram : oddRegion, M68000DataListEnd()};
    struct Case {
      uint32_t a, d0;
      std::vector<uint8_t> after;
    } cases[] = {{0x200000, 0x22, {0x11, 0x5A, 0x33}}, {0x200002, 0xFF, {0x11, 0x22, 0x33}}};
    for (const auto& c : cases) {
      Start("byte_rw");
      auto& ctx = M68000Context;
      ctx.ByteReadMap = ctx.ByteWriteMap = ctx.SuperByteReadMap = ctx.SuperByteWriteMap = list.data();
      ctx.UserByteReadMap = ctx.UserByteWriteMap = list.data();
      ctx.AddrRegs[0] = c.a;
      ctx.DataRegs[1] = 0x5A;
      odd = {0x11, 0x22, 0x33};
      M68000Execute(1);
      M68000Execute(1);
      EXPECT_EQ(ctx.DataRegs[0] & 0xFF, c.d0) << std::hex << c.a << " first " << first;
      EXPECT_EQ(odd, c.after) << std::hex << c.a << " first " << first;
      ctx.SuperByteReadMap = ctx.UserByteReadMap = ctx.SuperWordReadMap;
      ctx.SuperByteWriteMap = ctx.UserByteWriteMap = ctx.SuperWordWriteMap;
    }
  }
}

// Byte writes to handler regions go to the first region of the list that holds the address, in
// a slice that writes several times (a handler region that took one write stays the choice only
// where no earlier region covers the address) and after the host edits a list between slices.
std::vector<std::pair<char, uint32_t>> portWrites;
template <char NAME>
void LogPortWrite(uint32_t a, uint32_t, PM68000DataRegion) {
  portWrites.push_back({NAME, a});
}

TEST_F(Host, ByteWritesGoToTheFirstRegionThatHoldsThem) {
  auto* logA = reinterpret_cast<void*>(&LogPortWrite<'A'>);
  auto* logB = reinterpret_cast<void*>(&LogPortWrite<'B'>);
  auto* logC = reinterpret_cast<void*>(&LogPortWrite<'C'>);
  TM68000DataRegion ram = M68000Context.SuperByteWriteMap[0];
  std::vector<TM68000DataRegion> list = {ram, {0xFF8800, 0xFF8801, logA, nullptr}, {0xFF8800, 0xFF88FF, logB, nullptr},
                                         M68000DataListEnd()};
  auto& ctx = M68000Context;
  auto start = [&] {
    Start("byte_ports");
    ctx.ByteWriteMap = ctx.SuperByteWriteMap = ctx.UserByteWriteMap = list.data();
    ctx.AddrRegs[0] = 0xFF8802;
    ctx.AddrRegs[1] = 0xFF8800;
    portWrites.clear();
  };
  start();
  M68000Execute(100);
  using W = std::vector<std::pair<char, uint32_t>>;
  EXPECT_EQ(portWrites, (W{{'B', 0xFF8802}, {'A', 0xFF8800}, {'B', 0xFF8802}}));

  // The same list, edited in place between slices: a region put in front of the one that took
  // the last write, another handler for that one.
  list[1].FirstAddr = list[1].LastAddr = 0xFF8805;
  start();
  M68000Execute(1);
  list[1] = {0xFF8800, 0xFF8803, logA, nullptr};
  list[2].Handler = logC;
  M68000Execute(100);
  EXPECT_EQ(portWrites, (W{{'B', 0xFF8802}, {'A', 0xFF8800}, {'A', 0xFF8802}}));
  list[1].FirstAddr = list[1].LastAddr = 0xFF8805;
  start();
  M68000Execute(100);
  EXPECT_EQ(portWrites, (W{{'C', 0xFF8802}, {'C', 0xFF8800}, {'C', 0xFF8802}}));
  ctx.SuperByteWriteMap = ctx.UserByteWriteMap = ctx.SuperWordWriteMap;
}

// Read-modify-write instructions on memory that reads directly but whose writes go to a handler:
// the read from memory, the write to the handler alone, the address step after it, the flags
// of the result, the cycles as anywhere else.
TEST_F(Host, ReadModifyWriteWithADirectReadAndAHandledWrite) {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  static std::vector<std::pair<uint32_t, uint32_t>>* sink;
  sink = &seen;
  auto* log = reinterpret_cast<void*>(+[](uint32_t a, uint32_t v, PM68000DataRegion) { sink->push_back({a, v}); });
  auto& ctx = M68000Context;
  Start("rmw_write_dev");
  const TM68000DataRegion* bytes = ctx.SuperByteWriteMap;
  const TM68000DataRegion* words = ctx.SuperWordWriteMap;
  std::vector<TM68000DataRegion> byteList = {{0x3000, 0x30FF, log, nullptr}, bytes[0], M68000DataListEnd()};
  std::vector<TM68000DataRegion> wordList = {{0x3000, 0x30FF, log, nullptr}, words[0], M68000DataListEnd()};
  ctx.ByteWriteMap = ctx.SuperByteWriteMap = ctx.UserByteWriteMap = byteList.data();
  ctx.WordWriteMap = ctx.SuperWordWriteMap = ctx.UserWordWriteMap = wordList.data();
  m.SetWord(0x3000, 0x7FFE);
  m.SetLong(0x3004, 0xFFFFFFFF);
  ctx.AddrRegs[0] = 0x3000;
  ctx.AddrRegs[1] = 0x3000;
  struct Step {
    uint32_t cycles, a0;
    uint8_t ccr;
  } steps[] = {{12, 0x3002, 0x0A}, {14, 0x3001, 0x08}, {16, 0x3001, 0x0A}, {24, 0x3001, 0x11}};
  for (const Step& s : steps) {
    const uint32_t before = ctx.CycleCount;
    M68000Execute(1);
    EXPECT_EQ(ctx.CycleCount - before, s.cycles);
    EXPECT_EQ(ctx.AddrRegs[0], s.a0);
    EXPECT_EQ(ctx.StatusReg & 0x1F, s.ccr);
  }
  ctx.ByteWriteMap = ctx.SuperByteWriteMap = ctx.UserByteWriteMap = const_cast<TM68000DataRegion*>(bytes);
  ctx.WordWriteMap = ctx.SuperWordWriteMap = ctx.UserWordWriteMap = const_cast<TM68000DataRegion*>(words);
  // The memory kept its values: every write went to the handler.
  EXPECT_EQ(m.Word(0x3000), 0x7FFE);
  EXPECT_EQ(m.Long(0x3004), 0xFFFFFFFFu);
  using W = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(seen, (W{{0x3000, 0x8001}, {0x3001, 0xFD}, {0x3000, 0x80FE}, {0x3004, 0x0000}, {0x3006, 0x0001}}));
}

TEST_F(Host, LongReadAtTheLastWordOfAHandlerRegion) {
  Start("long_read_dev");
  M68000Context.AddrRegs[0] = 0xFF88FE;
  M68000Execute(1);
  ASSERT_EQ(reads.size(), 1u);  // $FF8900 is unmapped: all ones, no handler
  EXPECT_EQ(reads[0], 0xFF88FEu);
  EXPECT_EQ(M68000Context.DataRegs[0], ((0x1234u + 0xFE) << 16) | 0xFFFF);
}

TEST_F(Host, LongWriteAcrossDirectRegionIntoHandler) {
  // RAM that ends right before the device.
  std::vector<uint8_t> low(0x100);
  Start("long_write_dev");
  TM68000DataRegion* list = M68000Context.WordWriteMap;
  TM68000DataRegion saved = list[0];
  list[0] = {0xFF8700, 0xFF87FF, nullptr, low.data()};
  M68000Context.AddrRegs[0] = 0xFF87FE;
  M68000Context.DataRegs[0] = 0xCAFEBABE;
  M68000Execute(1);
  list[0] = saved;
  uint16_t hi;
  std::memcpy(&hi, &low[0xFE], 2);
  EXPECT_EQ(hi, 0xCAFE);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].a, 0xFF8800u);
  EXPECT_EQ(writes[0].v, 0xBABEu);
}

TEST_F(Host, LongReadsAtTheTopAndBetweenRegions) {
  Start("long_read_dev");
  m.SetWord(0, 0xBEEF);
  M68000Context.AddrRegs[0] = 0xFFFFFE;  // low word from address 0
  M68000Execute(1);
  EXPECT_EQ(M68000Context.DataRegs[0], 0xFFFFBEEFu);
  Start("long_read_dev");
  M68000Context.AddrRegs[0] = 0xFF87FE;  // A + 2 starts the device region, not the last region
  M68000Execute(1);
  EXPECT_EQ(M68000Context.DataRegs[0], 0xFFFFFFFFu);
  EXPECT_TRUE(reads.empty());
}

TEST_F(Host, LongWriteUnmappedHighWordStoresLowWordOnly) {
  Start("long_write_dev");
  m.SetLong(0x100, 0x11111111);
  M68000Context.AddrRegs[0] = 0xFFFFFE;
  M68000Context.DataRegs[0] = 0xAAAABBBB;
  m.SetWord(0, 0);
  M68000Execute(1);
  EXPECT_EQ(m.Word(0), 0xBBBB);
}

TEST_F(Host, EndSliceInFirstHalfOfLongAccessStillMakesTheSecondCall) {
  Start("long_read_dev");
  M68000Context.AddrRegs[0] = 0xFF8810;
  onAccess = [&] {
    if (reads.size() == 1) M68000EndSlice();
  };
  EXPECT_EQ(M68000Execute(100000), ExecDone);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1], 0xFF8812u);
  EXPECT_EQ(M68000Context.DataRegs[0], ((0x1234u + 0x10) << 16) | (0x1234u + 0x12));
  EXPECT_EQ(M68000Context.CycleCount, 12u);
}

TEST_F(Host, GetPcFromHandlers) {
  Start("src_ext");
  std::vector<uint32_t> pcs;
  onAccess = [&] { pcs.push_back(M68000GetPC()); };
  M68000Context.AddrRegs[0] = 0xFF8800 - 0x12;
  M68000Execute(1);  // the MOVE with both operands on the device
  M68000Execute(1);  // NOP
  M68000Execute(1);  // MOVE.W D0,$FF8800
  ASSERT_EQ(pcs.size(), 3u);
  EXPECT_EQ(pcs[0], prog.Sym("src_ext") + 4);      // source read: past the source's word
  EXPECT_EQ(pcs[1], prog.Sym("src_ext") + 8);      // destination write: past the instruction
  EXPECT_EQ(pcs[2], prog.Sym("after_dst"));
  EXPECT_EQ(M68000GetPC(), M68000Context.ProgramCounter);
}

TEST_F(Host, PeekWordChangesNothing) {
  Start("read_dev_twice");
  uint32_t inside = 0, outside = 0;
  onAccess = [&] {
    inside = M68000PeekWord(prog.Sym("read_dev_twice"));
    outside = M68000PeekWord(0x400000);
    onAccess = nullptr;
  };
  EXPECT_EQ(M68000Execute(48), ExecDone);
  EXPECT_EQ(inside, 0x3039u);  // MOVE.W abs.L,D0
  EXPECT_EQ(outside, 0xFFFFFFFFu);
  EXPECT_EQ(M68000Context.CycleCount, 48u);
  EXPECT_EQ(M68000PeekWord(0x1000000 + prog.Sym("read_dev_twice")), 0x3039u);
}

// ---------------------------------------------------------------- exceptions and interrupts

TEST_F(Host, PrivilegeViolationInUserModeSwitchesStacks) {
  Start("user_move_sr", 0x0000);
  M68000Context.AddrRegs[7] = 0x7000;     // USP
  M68000Context.InactiveSP = 0x8000;      // SSP
  M68000Execute(1);                       // MOVE to SR in user mode: privilege violation
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x8000u - 6);
  EXPECT_EQ(M68000Context.InactiveSP, 0x7000u);
  EXPECT_EQ(m.Word(0x8000 - 6), 0x0000);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("user_move_sr"));
  EXPECT_EQ(M68000Context.ProgramCounter, 0x6000u + 8 * 0x10);
  EXPECT_EQ(M68000Context.CycleCount, 34u);
}

TEST_F(Host, ServiceInterruptAcceptsAtOnceOutsideASlice) {
  Start("rte_here", 0x2315);  // IPL 3, X N C
  m.SetLong(0x134, 0x6900);
  M68000ServiceInterrupt();  // nothing pending
  EXPECT_EQ(M68000RequestInterrupt(2, IrqAutoVector), IrqQueued);
  M68000ServiceInterrupt();  // masked
  EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("rte_here"));
  EXPECT_EQ(M68000Context.CycleCount, 0u);
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x8000u);

  // The frame goes to a device region, so that the core calls handlers on the way.
  M68000Context.AddrRegs[7] = 0xFF8810;
  M68000Context.IrqRequests[0] |= IrqStoppedBit;
  EXPECT_EQ(M68000RequestInterrupt(6, 0x4D), IrqQueued);
  M68000Context.IrqRequests[0] |= IrqStoppedBit;
  M68000ServiceInterrupt();
  EXPECT_EQ(M68000Context.ProgramCounter, 0x6900u);
  EXPECT_EQ(M68000Context.StatusReg, 0x2615);
  EXPECT_EQ(M68000Context.CycleCount, 44u);
  EXPECT_EQ(M68000Context.AddrRegs[7], 0xFF880Au);
  EXPECT_EQ(M68000Context.IrqRequests[0], 1 << 2);  // level 6 taken, the STOP ended
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].a, 0xFF880Cu);
  EXPECT_EQ(writes[0].v, prog.Sym("rte_here") >> 16);
  EXPECT_EQ(writes[1].v, prog.Sym("rte_here") & 0xFFFF);
  EXPECT_EQ(writes[2].a, 0xFF880Au);
  EXPECT_EQ(writes[2].v, 0x2315u);
  EXPECT_EQ(M68000RunState.HandlerBudget, -1);

  // Inside a slice it does nothing: the request is accepted after the instruction.
  Start("read_dev_twice", 0x2300);
  m.SetLong(0x70, 0x6800);
  onAccess = [] {
    if (M68000RequestInterrupt(4, IrqAutoVector) == IrqQueued) M68000ServiceInterrupt();
  };
  M68000Execute(1);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("read_dev_twice") + 6);
  EXPECT_EQ(M68000Context.CycleCount, 16u + 44u);
}

TEST_F(Host, InterruptPriorityAndMask) {
  Start("rte_here", 0x2300);
  m.SetLong(0x70, 0x6800);   // level 4 autovector
  m.SetLong(0x134, 0x6900);  // vector $4D for level 6
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  EXPECT_EQ(M68000RequestInterrupt(6, 0x4D), IrqQueued);
  m.SetWord(0x6900, 0x4E73);  // RTE in the level-6 handler
  // Level 6 is taken first; its RTE restores IPL 3 and level 4 comes in right after it.
  M68000Execute(1);
  EXPECT_EQ(M68000Context.StatusReg & 0x0700, 0x0400);
  EXPECT_EQ(M68000Context.ProgramCounter, 0x6800u);
  EXPECT_EQ(M68000Context.IrqRequests[0], 0);
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x8000u - 6);
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("rte_here"));
  EXPECT_EQ(m.Word(0x8000 - 6) & 0x0700, 0x0300);

  Start("after_stop", 0x2700);
  EXPECT_EQ(M68000RequestInterrupt(6, IrqAutoVector), IrqQueued);
  M68000Execute(1);
  EXPECT_TRUE(M68000Context.IrqRequests[0] & (1 << 6));  // masked
  EXPECT_EQ(M68000RequestInterrupt(7, IrqAutoVector), IrqQueued);
  m.SetLong(0x7C, 0x6A00);
  M68000Execute(1);
  EXPECT_EQ(M68000Context.StatusReg & 0x0700, 0x0700);
  EXPECT_FALSE(M68000Context.IrqRequests[0] & (1 << 7));
  EXPECT_EQ(m.Long(0x8000 - 4), prog.Sym("after_stop") + 2);
}

}  // namespace
