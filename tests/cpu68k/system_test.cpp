// Program control and system instructions: MOVE from/to SR and CCR, MOVE USP, TRAP, TRAPV,
// LINK, UNLK, RESET, STOP, RTE, RTS, RTR, JSR, JMP; the status-register load with its mode
// switch, trace and interrupts after SR writes, privilege violations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kSSP = 0x8000, kUSP = 0x6000;
constexpr uint32_t kDevice = 0xF00000;
// Exception vector v leads to kHandlers + 16 v; the handler area is all NOPs.
constexpr uint32_t kHandlers = 0x40000;
constexpr uint32_t Handler(unsigned v) { return kHandlers + 16 * v; }

int g_resetCalls;
uint32_t g_resetPC;
bool g_resetEndsSlice;
void OnReset() {
  ++g_resetCalls;
  g_resetPC = M68000GetPC();
  if (g_resetEndsSlice) M68000EndSlice();
}

class System : public ::testing::Test {
 protected:
  void SetUp() override {
    m.AddDevice({kDevice, kDevice + 0xFF,
                 [this](uint32_t a, bool w) {
                   log.push_back({'r', a, 0, w});
                   return 0u;
                 },
                 [this](uint32_t a, uint32_t v, bool w) { log.push_back({'w', a, v, w}); }});
    m.Install();
    prog = Program::Load("system", 0x1000);
    m.LoadProgram(prog);
    for (unsigned v = 2; v < 64; ++v) m.SetLong(4 * v, Handler(v));
    for (uint32_t a = kHandlers; a < Handler(64); a += 2) m.SetWord(a, 0x4E71);
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    g_resetCalls = 0;
    g_resetEndsSlice = false;
  }

  // Sets SR as a whole; a user-mode SR puts the SSP away and makes kUSP the active A7.
  void SetSR(uint16_t sr) {
    auto& c = M68000Context;
    if (!(sr & 0x2000)) {
      c.InactiveSP = c.AddrRegs[7];
      c.AddrRegs[7] = kUSP;
    } else {
      c.InactiveSP = kUSP;
    }
    c.StatusReg = sr;
  }
  // Runs from `label` with SR `sr` for `cycles`; returns the cycles counted.
  uint32_t RunAt(const std::string& label, uint16_t sr, uint32_t cycles = 1) {
    SetSR(sr);
    M68000Context.ProgramCounter = prog.Sym(label);
    M68000Context.CycleCount = 0;
    result = M68000Execute(cycles);
    return M68000Context.CycleCount;
  }
  // Gives the user mode its own data and program lists (copies of the supervisor lists, with the
  // stack page $7F00-$7FFF of the word-read list served from `userStack`).
  void SplitUserMaps() {
    auto& c = M68000Context;
    userProg = {c.SuperProgramMap[0], c.SuperProgramMap[1]};
    userByteRead = CopyList(c.SuperByteReadMap);
    userWordRead = CopyList(c.SuperWordReadMap);
    userWordRead.insert(userWordRead.begin(), {0x7F00, 0x7FFF, nullptr, userStack.data()});
    userByteWrite = CopyList(c.SuperByteWriteMap);
    userWordWrite = CopyList(c.SuperWordWriteMap);
    c.UserProgramMap = userProg.data();
    c.UserByteReadMap = userByteRead.data();
    c.UserWordReadMap = userWordRead.data();
    c.UserByteWriteMap = userByteWrite.data();
    c.UserWordWriteMap = userWordWrite.data();
  }
  void SetUserStackLong(uint32_t a, uint32_t v) {
    for (int i = 0; i < 4; ++i) userStack[((a - 0x7F00) + i) ^ 1] = uint8_t(v >> (24 - 8 * i));
  }
  bool UserMapsCurrent() const {
    auto& c = M68000Context;
    return c.ProgramMap == c.UserProgramMap && c.ByteReadMap == c.UserByteReadMap &&
           c.WordReadMap == c.UserWordReadMap && c.ByteWriteMap == c.UserByteWriteMap &&
           c.WordWriteMap == c.UserWordWriteMap;
  }
  bool SuperMapsCurrent() const {
    auto& c = M68000Context;
    return c.ProgramMap == c.SuperProgramMap && c.ByteReadMap == c.SuperByteReadMap &&
           c.WordReadMap == c.SuperWordReadMap && c.ByteWriteMap == c.SuperByteWriteMap &&
           c.WordWriteMap == c.SuperWordWriteMap;
  }
  // Checks an exception frame at A7: SR then the stacked PC.
  void ExpectFrame(uint16_t sr, uint32_t pc, const std::string& what) {
    uint32_t sp = M68000Context.AddrRegs[7];
    EXPECT_EQ(m.Word(sp), sr) << what;
    EXPECT_EQ(m.Long(sp + 2), pc) << what;
  }

  TestMachine m;
  Program prog;
  std::vector<Access> log;
  uint32_t result = 0;
  std::vector<TM68000ProgramRegion> userProg;
  std::vector<TM68000DataRegion> userByteRead, userWordRead, userByteWrite, userWordWrite;
  std::vector<uint8_t> userStack = std::vector<uint8_t>(0x100);
};

// ---------------------------------------------------------------- MOVE from SR

TEST_F(System, MoveFromSrWritesTheSrWordToEachDestination) {
  struct Case {
    const char* label;
    uint16_t sr;
    uint32_t addr;  // 0: D1
    uint32_t a0After, a7After, cycles;
  } cases[] = {
      {"fromsr_dn", 0x2715, 0, 0x3000, kSSP, 6},
      {"fromsr_ind", 0x2715, 0x3000, 0x3000, kSSP, 12},
      {"fromsr_postinc", 0x2715, 0x3000, 0x3002, kSSP, 12},
      {"fromsr_predec", 0x2715, 0x2FFE, 0x2FFE, kSSP, 14},
      {"fromsr_disp", 0x2715, 0x3008, 0x3000, kSSP, 16},
      {"fromsr_index", 0x2715, 0x3010, 0x3000, kSSP, 18},
      {"fromsr_absw", 0x2715, 0x3020, 0x3000, kSSP, 16},
      // Not privileged: works in user mode, on the user stack.
      {"fromsr_user", 0x0015, kUSP - 2, 0x3000, kUSP - 2, 14},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    auto& ctx = M68000Context;
    ctx.AddrRegs[0] = 0x3000;
    ctx.DataRegs[1] = 0xABCD0000;
    ctx.DataRegs[2] = 0x0001000C;  // index .W = 12
    if (c.addr) m.SetWord(c.addr, 0);
    EXPECT_EQ(RunAt(c.label, c.sr), c.cycles) << c.label;
    if (c.addr) {
      EXPECT_EQ(m.Word(c.addr), c.sr) << c.label;
    } else {
      EXPECT_EQ(ctx.DataRegs[1], 0xABCD0000u | c.sr) << c.label;
    }
    EXPECT_EQ(ctx.AddrRegs[0], c.a0After) << c.label;
    EXPECT_EQ(ctx.AddrRegs[7], c.a7After) << c.label;
    EXPECT_EQ(ctx.StatusReg, c.sr) << c.label;
  }
}

TEST_F(System, MoveFromSrToMemoryIsOneWriteWithoutRead) {
  EXPECT_EQ(RunAt("fromsr_absl", 0x2704), 20u);
  EXPECT_EQ(log, (std::vector<Access>{{'w', kDevice + 0x10, 0x2704, true}}));
}

// ---------------------------------------------------------------- MOVE to CCR and SR

TEST_F(System, MoveToCcrAndSrFromEachSource) {
  struct Form {
    const char* suffix;
    uint32_t cycles, a0After;
  } forms[] = {
      {"_dn", 12, 0x3000},     {"_ind", 16, 0x3000},    {"_postinc", 16, 0x3002}, {"_predec", 18, 0x2FFE},
      {"_disp", 20, 0x3000},   {"_index", 22, 0x3000},  {"_absw", 20, 0x3000},    {"_absl", 24, 0x3000},
      {"_pcdisp", 20, 0x3000}, {"_pcindex", 22, 0x3000}, {"_imm", 16, 0x3000},
  };
  // Source word $2AFB: to CCR only X N V C count (bits 5-7 and the high byte dropped); to SR the
  // undefined bits 14, 12, 11 and 5-7 are dropped.
  struct Dest {
    const char* prefix;
    uint16_t srAfter;
  } dests[] = {{"toccr", 0x271B}, {"tosr", 0x221B}};
  for (const auto& d : dests) {
    for (const auto& f : forms) {
      std::string label = std::string(d.prefix) + f.suffix;
      ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
      for (uint32_t a : {0x3000u, 0x2FFEu, 0x3008u, 0x3010u, 0x3020u, 0x13000u}) m.SetWord(a, 0x2AFB);
      auto& ctx = M68000Context;
      ctx.AddrRegs[0] = 0x3000;
      ctx.DataRegs[1] = 0xFFFF2AFB;
      ctx.DataRegs[2] = 0x0001000C;
      EXPECT_EQ(RunAt(label, 0x2700), f.cycles) << label;
      EXPECT_EQ(ctx.StatusReg, d.srAfter) << label;
      EXPECT_EQ(ctx.AddrRegs[0], f.a0After) << label;
      EXPECT_EQ(ctx.AddrRegs[7], kSSP) << label;
    }
  }
}

TEST_F(System, MoveToSrSwitchesStackPointersAndMapsWithS) {
  SplitUserMaps();
  // MOVE #$0000,SR: the SSP is put away, the USP becomes A7, the user set is current.
  EXPECT_EQ(RunAt("tosr_user", 0x271F), 16u);
  auto& c = M68000Context;
  EXPECT_EQ(c.StatusReg, 0x0000);
  EXPECT_EQ(c.AddrRegs[7], kUSP);
  EXPECT_EQ(c.InactiveSP, kSSP);
  EXPECT_TRUE(UserMapsCurrent());

  // MOVE (A7)+,SR: the popped SSP is what moves to InactiveSP.
  ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  SplitUserMaps();
  m.SetWord(kSSP, 0x0004);
  EXPECT_EQ(RunAt("tosr_user_pop", 0x2700), 16u);
  EXPECT_EQ(c.StatusReg, 0x0004);
  EXPECT_EQ(c.AddrRegs[7], kUSP);
  EXPECT_EQ(c.InactiveSP, kSSP + 2);
  EXPECT_TRUE(UserMapsCurrent());

  // MOVE #$FFFF,SR keeps supervisor mode and leaves SR = $A71F.
  ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  SplitUserMaps();
  EXPECT_EQ(RunAt("tosr_all", 0x2700), 16u);
  EXPECT_EQ(c.StatusReg, 0xA71F);
  EXPECT_EQ(c.AddrRegs[7], kSSP);
  EXPECT_EQ(c.InactiveSP, kUSP);
  EXPECT_TRUE(SuperMapsCurrent());
}

TEST_F(System, FetchGoesOnInTheCachedRegionAfterASwitchToUserMode) {
  // The user program list holds only the handler area: the switch does not re-map the PC, so
  // the next instruction (a privileged one in user mode) still runs from the region in use.
  SplitUserMaps();
  userProg = {M68000ProgramRegion(kHandlers, kHandlers + 0xFFFF, m.ram() + kHandlers), M68000ProgramListEnd()};
  M68000Context.UserProgramMap = userProg.data();
  EXPECT_EQ(RunAt("tosr_user", 0x2700, 100), 102u);
  EXPECT_EQ(result, ExecDone);
  EXPECT_EQ(m.Long(kSSP - 4), prog.Sym("tosr_user_pop"));
  EXPECT_EQ(M68000Context.ProgramCounter, Handler(8) + 2 * 13);
}

// ---------------------------------------------------------------- privilege

TEST_F(System, PrivilegedInstructionsInUserModeStackTheirOwnAddress) {
  M68000Context.OnResetInstruction = OnReset;
  for (const char* label : {"priv_tosr", "priv_tosr_postinc", "priv_tousp", "priv_fromusp", "priv_reset",
                            "priv_stop", "priv_rte"}) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    auto& c = M68000Context;
    c.OnResetInstruction = OnReset;
    c.AddrRegs[0] = 0x3000;
    EXPECT_EQ(RunAt(label, 0x0015), 34u) << label;
    EXPECT_EQ(c.ProgramCounter, Handler(8)) << label;
    EXPECT_EQ(c.AddrRegs[7], kSSP - 6) << label;
    EXPECT_EQ(c.InactiveSP, kUSP) << label;
    ExpectFrame(0x0015, prog.Sym(label), label);
    EXPECT_EQ(c.StatusReg, 0x2015) << label;
    EXPECT_EQ(c.AddrRegs[0], 0x3000u) << label;  // no operand touched
    EXPECT_EQ(c.IrqRequests[0] & IrqStoppedBit, 0) << label;
    EXPECT_EQ(g_resetCalls, 0) << label;
  }
}

TEST_F(System, UnassignedLine4SystemOpcodesAreIllegal) {
  // $4E74 and $4E7A-$4E7F: unlisted $4E7x; $42C0: MOVE from CCR; the others name a mode their
  // instruction does not accept (An, (An)+ or -(An) for a jump, PC-relative or #imm destinations,
  // mode 7 registers 5-7).
  for (uint16_t op : {0x4E74, 0x4E7A, 0x4E7B, 0x4E7C, 0x4E7F, 0x42C0, 0x40C8, 0x40FA, 0x40FB, 0x40FC,
                      0x44C8, 0x44FD, 0x46CF, 0x46FE, 0x4E80, 0x4E88, 0x4E98, 0x4EA0, 0x4EBC, 0x4EC7,
                      0x4ED8, 0x4EE0, 0x4EFC, 0x4EFF}) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    m.SetWord(0x5000, op);
    SetSR(0x2700);
    M68000Context.ProgramCounter = 0x5000;
    M68000Context.CycleCount = 0;
    M68000Execute(1);
    EXPECT_EQ(M68000Context.ProgramCounter, Handler(4)) << std::hex << op;
    EXPECT_EQ(m.Long(kSSP - 4), 0x5000u) << std::hex << op;
    EXPECT_EQ(M68000Context.CycleCount, 34u) << std::hex << op;
  }
}

// ---------------------------------------------------------------- returns

TEST_F(System, RteToSupervisorPopsTheFrameFromA7) {
  auto& c = M68000Context;
  m.SetWord(kSSP, 0x2315);
  m.SetLong(kSSP + 2, prog.Sym("jtarget"));
  EXPECT_EQ(RunAt("rte_at", 0x2700), 20u);
  EXPECT_EQ(c.StatusReg, 0x2315);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("jtarget"));
  EXPECT_EQ(c.AddrRegs[7], kSSP + 6);
  EXPECT_EQ(c.InactiveSP, kUSP);
}

TEST_F(System, RteToUserPopsTheSspAndReadsThePcThroughTheUserSet) {
  SplitUserMaps();
  auto& c = M68000Context;
  const uint32_t sp = 0x7FF0;
  c.AddrRegs[7] = sp;
  m.SetWord(sp, 0x0008);
  m.SetLong(sp + 2, prog.Sym("rts_at"));  // what the supervisor set holds
  SetUserStackLong(sp + 2, prog.Sym("jtarget"));
  c.ProgramCounter = prog.Sym("rte_at");
  c.StatusReg = 0x2700;
  c.InactiveSP = kUSP;
  c.CycleCount = 0;
  M68000Execute(1);
  EXPECT_EQ(c.CycleCount, 20u);
  EXPECT_EQ(c.StatusReg, 0x0008);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("jtarget"));
  EXPECT_EQ(c.AddrRegs[7], kUSP);
  EXPECT_EQ(c.InactiveSP, sp + 6);
  EXPECT_TRUE(UserMapsCurrent());
}

TEST_F(System, RtrLoadsOnlyTheConditionCodesAndRtsPops) {
  auto& c = M68000Context;
  m.SetWord(kSSP, 0xFFFF);
  m.SetLong(kSSP + 2, prog.Sym("jtarget"));
  EXPECT_EQ(RunAt("rtr_at", 0x2300), 20u);
  EXPECT_EQ(c.StatusReg, 0x231F);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("jtarget"));
  EXPECT_EQ(c.AddrRegs[7], kSSP + 6);

  ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  m.SetLong(kSSP, prog.Sym("jtarget"));
  EXPECT_EQ(RunAt("rts_at", 0x2704), 16u);
  EXPECT_EQ(c.StatusReg, 0x2704);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("jtarget"));
  EXPECT_EQ(c.AddrRegs[7], kSSP + 4);
}

// ---------------------------------------------------------------- jumps

TEST_F(System, JsrAndJmpReachEachControlForm) {
  const uint32_t jt = prog.Sym("jtarget");
  struct Case {
    const char* form;
    const char* next;
    uint32_t target, jsrCycles, jmpCycles;
  } cases[] = {
      {"_ind", "_disp", 0x3000, 16, 8},        {"_disp", "_index", 0x3008, 18, 10},
      {"_index", "_absw", 0x3010, 22, 14},     {"_absw", "_absl", 0x3020, 18, 10},
      {"_absl", "_pcdisp", 0x13000, 20, 12},   {"_pcdisp", "_pcindex", jt, 18, 10},
      {"_pcindex", "_end", jt, 22, 14},
  };
  for (const auto& c : cases) {
    for (bool jsr : {true, false}) {
      std::string op = jsr ? "jsr" : "jmp";
      ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
      auto& ctx = M68000Context;
      ctx.AddrRegs[0] = 0x3000;
      ctx.DataRegs[2] = 0x0001000C;
      EXPECT_EQ(RunAt(op + c.form, 0x2700), jsr ? c.jsrCycles : c.jmpCycles) << op << c.form;
      EXPECT_EQ(ctx.ProgramCounter, c.target) << op << c.form;
      if (jsr) {
        EXPECT_EQ(ctx.AddrRegs[7], kSSP - 4) << op << c.form;
        EXPECT_EQ(m.Long(kSSP - 4), prog.Sym(op + c.next)) << op << c.form;
      } else {
        EXPECT_EQ(ctx.AddrRegs[7], kSSP) << op << c.form;
      }
    }
  }
}

TEST_F(System, JsrAbsWordIsSignExtendedAndPushesEvenWhenTheTargetIsUnmapped) {
  auto& c = M68000Context;
  RunAt("jsr_short_neg", 0x2700);
  EXPECT_EQ(result, ExecFetchFault);
  EXPECT_EQ(c.ProgramCounter, 0xFFFF8000u);
  EXPECT_EQ(c.AddrRegs[7], kSSP - 4);
  EXPECT_EQ(m.Long(kSSP - 4), prog.Sym("jsr_short_neg_end"));
}

// ---------------------------------------------------------------- frames and USP

TEST_F(System, LinkAndUnlk) {
  struct Case {
    const char* label;
    uint32_t a6, a7, memAt, memValue;  // memValue stored at memAt before
    uint32_t a6After, a7After, pushedAt, pushed, cycles;
  } cases[] = {
      {"link_a6", 0x11112222, kSSP, 0, 0, kSSP - 4, kSSP - 12, kSSP - 4, 0x11112222, 16},
      // A7 as the register: the long stored is A7's value from before the instruction.
      {"link_a7", 0x11112222, kSSP, 0, 0, 0x11112222, kSSP - 12, kSSP - 4, kSSP, 16},
      {"unlk_a6", 0x7000, kSSP, 0x7000, 0x12345678, 0x12345678, 0x7004, 0, 0, 12},
      // UNLK A7 leaves A7 holding the long read.
      {"unlk_a7", 0x11112222, 0x7000, 0x7000, 0x5550, 0x11112222, 0x5550, 0, 0, 12},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(c.a7, 0x1000), ResetDone);
    auto& ctx = M68000Context;
    ctx.AddrRegs[6] = c.a6;
    if (c.memAt) m.SetLong(c.memAt, c.memValue);
    EXPECT_EQ(RunAt(c.label, 0x2700), c.cycles) << c.label;
    EXPECT_EQ(ctx.AddrRegs[6], c.a6After) << c.label;
    EXPECT_EQ(ctx.AddrRegs[7], c.a7After) << c.label;
    if (c.pushedAt) {
      EXPECT_EQ(m.Long(c.pushedAt), c.pushed) << c.label;
    }
  }
}

TEST_F(System, MoveUspReachesTheInactiveStackPointer) {
  auto& c = M68000Context;
  c.AddrRegs[0] = 0x5550;
  EXPECT_EQ(RunAt("tousp", 0x2700), 4u);
  EXPECT_EQ(c.InactiveSP, 0x5550u);
  EXPECT_EQ(c.AddrRegs[7], kSSP);

  EXPECT_EQ(RunAt("fromusp", 0x2700), 4u);
  EXPECT_EQ(c.AddrRegs[1], kUSP);

  EXPECT_EQ(RunAt("fromusp_a7", 0x2700), 4u);  // replaces the SSP in use
  EXPECT_EQ(c.AddrRegs[7], kUSP);
  EXPECT_EQ(c.InactiveSP, kUSP);
  EXPECT_EQ(c.StatusReg, 0x2700);
}

// ---------------------------------------------------------------- traps

TEST_F(System, TrapAndTrapvTakeTheirVectorsWithTheNextAddress) {
  struct Case {
    const char* label;
    const char* next;
    uint16_t sr;
    int vector;  // -1: no exception
    uint32_t cycles;
  } cases[] = {
      {"trap0", "trap15", 0x2700, 32, 34},
      {"trap15", "trapv_at", 0x0704, 47, 34},  // from user mode
      {"trapv_at", "trapv_end", 0x2702, 7, 38},
      {"trapv_at", "trapv_end", 0x271D, -1, 4},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    auto& ctx = M68000Context;
    EXPECT_EQ(RunAt(c.label, c.sr), c.cycles) << c.label;
    if (c.vector < 0) {
      EXPECT_EQ(ctx.ProgramCounter, prog.Sym(c.next)) << c.label;
      EXPECT_EQ(ctx.StatusReg, c.sr) << c.label;
      EXPECT_EQ(ctx.AddrRegs[7], kSSP) << c.label;
      continue;
    }
    EXPECT_EQ(ctx.ProgramCounter, Handler(unsigned(c.vector))) << c.label;
    EXPECT_EQ(ctx.AddrRegs[7], kSSP - 6) << c.label;
    ExpectFrame(c.sr, prog.Sym(c.next), c.label);
    EXPECT_EQ(ctx.StatusReg, c.sr | 0x2000) << c.label;
  }
}

TEST_F(System, TrapWhileTracingGetsNoTraceException) {
  auto& c = M68000Context;
  EXPECT_EQ(RunAt("trap0", 0xA700), 34u);
  EXPECT_EQ(c.ProgramCounter, Handler(32));
  ExpectFrame(0xA700, prog.Sym("trap15"), "trap0");
  EXPECT_EQ(c.StatusReg, 0x2700);
}

// ---------------------------------------------------------------- STOP

TEST_F(System, StopEndsTheSliceAndCountsItWhole) {
  auto& c = M68000Context;
  EXPECT_EQ(RunAt("stop2000", 0x2700, 1000), 1000u);
  EXPECT_EQ(result, ExecDone);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("stop2000_end"));
  EXPECT_EQ(c.StatusReg, 0x2000);
  EXPECT_EQ(c.IrqRequests[0] & IrqStoppedBit, IrqStoppedBit);
  // Stopped: slices only count their cycles.
  EXPECT_EQ(M68000Execute(500), ExecDone);
  EXPECT_EQ(c.CycleCount, 1500u);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("stop2000_end"));
  // An interrupt above the new mask wakes it and is taken at the next slice's start.
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  M68000Execute(1);
  EXPECT_EQ(c.ProgramCounter, Handler(28) + 2);
  ExpectFrame(0x2000, prog.Sym("stop2000_end"), "interrupt after STOP");
  EXPECT_EQ(c.IrqRequests[0], 0);

  // A budget that the 4 cycles overdraw stays overdrawn.
  ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  EXPECT_EQ(RunAt("stop2000", 0x2700, 1), 4u);
}

TEST_F(System, StopWithAMaskedRequestPendingStaysStopped) {
  auto& c = M68000Context;
  SetSR(0x2700);
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  EXPECT_EQ(RunAt("stop2700", 0x2700, 100), 100u);
  EXPECT_EQ(c.IrqRequests[0], (1 << 4) | IrqStoppedBit);
  EXPECT_EQ(M68000Execute(100), ExecDone);
  EXPECT_EQ(c.CycleCount, 200u);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("stop2700_end"));
}

TEST_F(System, StopWakesOnAMaskedRequestAndRunsOn) {
  auto& c = M68000Context;
  RunAt("stop2700", 0x2700, 100);
  ASSERT_EQ(c.IrqRequests[0], IrqStoppedBit);
  EXPECT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
  c.CycleCount = 0;
  EXPECT_EQ(M68000Execute(4), ExecDone);
  EXPECT_EQ(c.CycleCount, 4u);  // the NOP after the STOP
  EXPECT_EQ(c.ProgramCounter, prog.Sym("stop2700_end") + 2);
  EXPECT_EQ(c.IrqRequests[0], 1 << 4);  // still pending
}

TEST_F(System, TracedStopTakesTheTraceExceptionAndLeavesTheStop) {
  auto& c = M68000Context;
  // STOP #$2000 with T set: the trace exception follows the STOP at once, ends the stop, and the
  // slice goes on in the trace handler with the parked budget.
  uint32_t counted = RunAt("stop2000", 0xA700, 100);
  EXPECT_EQ(c.IrqRequests[0] & IrqStoppedBit, 0);
  EXPECT_EQ(m.Word(kSSP - 6), 0x2000);
  EXPECT_EQ(m.Long(kSSP - 4), prog.Sym("stop2000_end"));
  // 4 (STOP) + 34 (trace), then NOPs to the end of the 100-cycle budget.
  uint32_t nops = (100 - 38 + 3) / 4;
  EXPECT_EQ(counted, 38 + 4 * nops);
  EXPECT_EQ(c.ProgramCounter, Handler(9) + 2 * nops);
}

// ---------------------------------------------------------------- RESET

TEST_F(System, ResetWithoutCallbackStopsExecuteOnTheReset) {
  auto& c = M68000Context;
  const uint32_t at = prog.Sym("reset_at");
  for (int i = 0; i < 2; ++i) {  // a later Execute meets the same RESET
    c.CycleCount = 0;
    EXPECT_EQ(RunAt("reset_at", 0x2700, 1000), 0u);
    EXPECT_EQ(result, at);
    EXPECT_EQ(c.ProgramCounter, at);
  }
  // With bits 24-31 in the PC the result is the address masked to 24 bits.
  c.ProgramCounter = 0x55000000 | at;
  EXPECT_EQ(M68000Execute(1000), at);
}

TEST_F(System, ResetWithCallbackCallsItAndCharges132) {
  auto& c = M68000Context;
  c.OnResetInstruction = OnReset;
  EXPECT_EQ(RunAt("reset_at", 0x2700, 1), 132u);
  EXPECT_EQ(result, ExecDone);
  EXPECT_EQ(g_resetCalls, 1);
  EXPECT_EQ(g_resetPC, prog.Sym("reset_end"));
  EXPECT_EQ(c.ProgramCounter, prog.Sym("reset_end"));

  // A host call from the callback takes effect: EndSlice ends a long slice after the RESET.
  g_resetEndsSlice = true;
  EXPECT_EQ(RunAt("reset_at", 0x2700, 100000), 132u);
  EXPECT_EQ(result, ExecDone);
  EXPECT_EQ(g_resetCalls, 2);
  EXPECT_EQ(c.ProgramCounter, prog.Sym("reset_end"));
}

// ---------------------------------------------------------------- trace and interrupts after SR writes

TEST_F(System, SrWriteThatSetsTraceTracesTheNextInstruction) {
  struct Case {
    const char* label;
    const char* after;  // the address past the traced instruction
    uint32_t cost;      // of the SR write
    uint32_t a7;        // before the trace frame
  } cases[] = {{"trace_tosr", "trace_tosr_next", 16, kSSP}, {"trace_rte", "trace_rte_next", 20, kSSP + 6}};
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    m.SetWord(kSSP, 0xA700);  // RTE's frame
    m.SetLong(kSSP + 2, prog.Sym("trace_rte_dest"));
    auto& ctx = M68000Context;
    uint32_t counted = RunAt(c.label, 0x2700, 100);
    EXPECT_EQ(result, ExecDone);
    // The NOP after the write ran, then the trace exception with its successor stacked.
    EXPECT_EQ(m.Word(c.a7 - 6), 0xA700) << c.label;
    EXPECT_EQ(m.Long(c.a7 - 4), prog.Sym(c.after)) << c.label;
    EXPECT_EQ(ctx.StatusReg, 0x2700) << c.label;
    // The rest of the budget runs the trace handler untraced.
    uint32_t used = c.cost + 4 + 34;
    uint32_t nops = (100 - used + 3) / 4;
    EXPECT_EQ(counted, used + 4 * nops) << c.label;
    EXPECT_EQ(ctx.ProgramCounter, Handler(9) + 2 * nops) << c.label;
  }
}

TEST_F(System, SrWriteThatClearsTraceIsStillTraced) {
  auto& c = M68000Context;
  uint32_t counted = RunAt("trace_clear", 0xA700, 100);
  EXPECT_EQ(m.Word(kSSP - 6), 0x2700);
  EXPECT_EQ(m.Long(kSSP - 4), prog.Sym("trace_clear_next"));
  uint32_t nops = (100 - 50 + 3) / 4;
  EXPECT_EQ(counted, 50 + 4 * nops);
  EXPECT_EQ(c.ProgramCounter, Handler(9) + 2 * nops);
}

TEST_F(System, SrWriteThatLowersTheMaskTakesAPendingInterruptAtOnce) {
  struct Case {
    const char* label;
    const char* next;
    uint32_t cost;
    uint32_t a7;  // before the interrupt frame
  } cases[] = {{"unmask_tosr", "unmask_tosr_next", 16, kSSP}, {"unmask_rte", "unmask_rte_dest", 20, kSSP + 6}};
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    m.SetWord(kSSP, 0x2300);  // RTE's frame
    m.SetLong(kSSP + 2, prog.Sym("unmask_rte_dest"));
    SetSR(0x2700);
    ASSERT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
    auto& ctx = M68000Context;
    // A budget that the write leaves at exactly one cycle: the interrupt must come before the
    // next instruction, not after it.
    EXPECT_EQ(RunAt(c.label, 0x2700, c.cost + 1), c.cost + 44) << c.label;
    EXPECT_EQ(ctx.ProgramCounter, Handler(28)) << c.label;
    EXPECT_EQ(ctx.AddrRegs[7], c.a7 - 6) << c.label;
    ExpectFrame(0x2300, prog.Sym(c.next), c.label);
    EXPECT_EQ(ctx.StatusReg, 0x2400) << c.label;
  }
}

}  // namespace
