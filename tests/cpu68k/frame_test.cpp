// The core frame: execution loop, budget arithmetic, host interface, exceptions.
#include <gtest/gtest.h>

#include "harness.h"

using namespace m68ktest;

namespace {

// SetUp points the illegal-instruction, line A and line F vectors at blocks of eight NOPs, so a
// fault lands on code that runs on.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("frame", 0x1000);
    m.LoadProgram(prog);
    m.SetLong(4 * 4, 0x2000);   // illegal-instruction handler
    m.SetLong(10 * 4, 0x2100);  // line A
    m.SetLong(11 * 4, 0x2200);  // line F
    for (uint32_t a : {0x2000u, 0x2100u, 0x2200u})
      for (uint32_t i = 0; i < 16; i += 2) m.SetWord(a + i, 0x4E71);
  }
  TestMachine m;
  Program prog;
};

// A NOP costs 4 cycles here. Whole instructions run until the budget is met or exceeded: 101 runs
// 26 NOPs and counts 104. A budget of 0 or 1 still runs one instruction.
TEST_F(Frame, BudgetRunsWholeInstructionsAndCountsOvershoot) {
  struct Case {
    uint32_t cycles, nops, counted;
  } cases[] = {{100, 25, 100}, {101, 26, 104}, {0, 1, 4}, {1, 1, 4}, {4, 1, 4}, {5, 2, 8}};
  for (auto c : cases) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym("nops")), ResetDone);
    M68000Context.CycleCount = 0;
    EXPECT_EQ(M68000Execute(c.cycles), ExecDone);
    EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym("nops") + 2 * c.nops) << c.cycles;
    EXPECT_EQ(M68000Context.CycleCount, c.counted) << c.cycles;
  }
}

// From SSP 0x8000, each shared exception pushes six bytes. The SR sits at 0x7FFA and the faulting
// instruction's own address at 0x7FFC. The exception costs 34 cycles and leaves the SR as it was.
TEST_F(Frame, SharedExceptionsStackTheirOwnAddress) {
  struct Case {
    const char* at;
    uint32_t handler;
  } cases[] = {{"illegal_at", 0x2000}, {"linea_at", 0x2100}, {"linef_at", 0x2200}};
  for (auto c : cases) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(c.at)), ResetDone);
    M68000Context.StatusReg = 0x2315;  // S, IPL 3, X N C
    M68000Context.CycleCount = 0;
    M68000Execute(1);
    EXPECT_EQ(M68000Context.ProgramCounter, c.handler) << c.at;
    EXPECT_EQ(M68000Context.AddrRegs[7], 0x7FFAu);
    EXPECT_EQ(m.Word(0x7FFA), 0x2315) << c.at;
    EXPECT_EQ(m.Long(0x7FFC), prog.Sym(c.at));
    EXPECT_EQ(M68000Context.CycleCount, 34u);
    EXPECT_EQ(M68000Context.StatusReg, 0x2315);
  }
}

TEST_F(Frame, MoveqSetsRegisterAndFlags) {
  ASSERT_EQ(m.Reset(0x8000, prog.Sym("moveq_at")), ResetDone);
  M68000Context.DataRegs[3] = 5;
  // The 12-cycle budget is spent with no overshoot.
  M68000Execute(12);
  EXPECT_EQ(M68000Context.DataRegs[3], 0xFFFFFFFFu);
  EXPECT_EQ(M68000Context.DataRegs[4], 0u);
  EXPECT_EQ(M68000Context.DataRegs[5], 127u);
  EXPECT_EQ(M68000Context.StatusReg & 0xFF, 0);
  EXPECT_EQ(M68000Context.CycleCount, 12u);
}

}  // namespace
