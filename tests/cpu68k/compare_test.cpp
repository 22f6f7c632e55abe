// CMP, CMPA, CMPM and EOR (opcode line B).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "step_cases.h"

using namespace m68ktest;

namespace {

class Compare : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("compare", 0x1000);
    m.LoadProgram(prog);
  }
  TestMachine m;
  Program prog;
};

// Every addressing mode of every form, in the order of the cost table.
TEST_F(Compare, CyclesOfEveryFormAndMode) {
  const CostBlock blocks[] = {
      //                 Dn An (An) (An)+ -(An) d16 d8 abs.W abs.L d16PC d8PC #imm
      {"cmp_b_ea", {4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8}},  // no An
      {"cmp_w_ea", {4, 4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8}},
      {"cmp_l_ea", {6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14}},
      {"cmpa_w_ea", {6, 6, 10, 10, 12, 14, 16, 14, 18, 14, 16, 10}},
      {"cmpa_l_ea", {6, 6, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14}},
      //                 Dn (An) (An)+ -(An) d16 d8 abs.W abs.L, then CMPM
      {"eor_b_ea", {4, 12, 12, 14, 16, 18, 16, 20, 12}},
      {"eor_w_ea", {4, 12, 12, 14, 16, 18, 16, 20, 12}},
      {"eor_l_ea", {8, 20, 20, 22, 24, 26, 24, 28, 20}},
  };
  for (auto& b : blocks) RunCostBlock(m, prog, b);
}

// The compares change no register but the (An)+ / -(An) ones, and never X.
TEST_F(Compare, CmpFlagsAtEachSize) {
  const StepCase cases[] = {
      {"cmp_w_d0d1", {{rD0, 1}, {rD1, 0}}, {}, X, {}, {}, X | N | Cf, 4},
      {"cmp_w_d0d1", {{rD0, 1}, {rD1, 0}}, {}, 0, {}, {}, N | Cf, 4},
      {"cmp_w_d0d1", {{rD0, 0xFFFF0005}, {rD1, 0x00000005}}, {}, X | N | V | Cf, {}, {}, X | Z, 4},
      {"cmp_b_d1d0", {{rD0, 0x12345600}, {rD1, 0xFFFFFF01}}, {}, X, {}, {}, X | N | Cf, 4},
      {"cmp_l_d1d0", {{rD0, 0x80000000}, {rD1, 1}}, {}, 0, {}, {}, V, 6},
      {"cmp_l_d1d0", {{rD0, 1}, {rD1, 0x80000000}}, {}, 0, {}, {}, N | V | Cf, 6},
      {"cmp_w_imm_8000", {{rD0, 0x12340000}}, {}, 0, {}, {}, N | V | Cf, 8},
      // The high byte of a byte immediate is ignored; the PC moves past one extension word.
      {"cmp_b_imm_ff12", {{rD0, 0x00000012}}, {}, 0, {}, {}, Z, 8},
      {"cmp_w_a0d0", {{rA0, 0xFFFF0005}, {rD0, 5}}, {}, 0, {}, {}, Z, 4},
      {"cmp_l_a0d0", {{rA0, 0xFFFF0005}, {rD0, 5}}, {}, 0, {}, {}, Cf, 6},
      {"cmp_b_postinc_a7", {{rA7, 0x7000}, {rD0, 5}}, {{0x7000, 1, 5}}, 0, {{rA7, 0x7002}}, {}, Z, 8},
      {"cmp_b_predec_a0", {{rA0, 0x5001}, {rD0, 5}}, {{0x5000, 1, 6}}, 0, {{rA0, 0x5000}}, {}, N | Cf, 10},
      {"cmp_l_postinc_a0", {{rA0, 0x5000}, {rD0, 0x12345678}}, {{0x5000, 4, 0x12345678}}, 0, {{rA0, 0x5004}}, {},
       Z, 14},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

// CMPA compares all 32 bits, a word source sign-extended first.
TEST_F(Compare, CmpaIsA32BitCompare) {
  const StepCase cases[] = {
      {"cmpa_w_imm_ffff", {{rA0, 0xFFFFFFFF}}, {}, X, {}, {}, X | Z, 10},
      {"cmpa_w_imm_ffff", {{rA0, 0x0000FFFF}}, {}, 0, {}, {}, Cf, 10},
      {"cmpa_w_d0", {{rD0, 0x00018000}, {rA0, 0xFFFF8000}}, {}, 0, {}, {}, Z, 6},
      {"cmpa_w_d0", {{rD0, 0x00008000}, {rA0, 0x00008000}}, {}, 0, {}, {}, Cf, 6},
      {"cmpa_l_d0", {{rD0, 0x00008000}, {rA0, 0x00008000}}, {}, 0, {}, {}, Z, 6},
      {"cmpa_l_d0", {{rD0, 1}, {rA0, 0x80000000}}, {}, 0, {}, {}, V, 6},
      // The same register as source and destination: compared after its update.
      {"cmpa_l_postinc_same", {{rA0, 0x5000}}, {{0x5000, 4, 0x5004}}, 0, {{rA0, 0x5004}}, {}, Z, 14},
      {"cmpa_w_predec_same", {{rA0, 0x5002}}, {{0x5000, 2, 0x5000}}, 0, {{rA0, 0x5000}}, {}, Z, 12},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

// CMPM (Ay)+,(Ax)+: flags of (Ax) - (Ay); the source is read and Ay stepped first.
TEST_F(Compare, CmpmStepsBothRegisters) {
  const StepCase cases[] = {
      // A7 steps 2 for a byte: source at the old A7, destination at the old A7 + 2.
      {"cmpm_b_a7a7", {{rA7, 0x7000}}, {{0x7000, 2, 0x0100}, {0x7002, 2, 0x0000}}, X, {{rA7, 0x7004}}, {},
       X | N | Cf, 12},
      {"cmpm_b_a0a1", {{rA0, 0x5000}, {rA1, 0x5100}}, {{0x5000, 1, 0x7F}, {0x5100, 1, 0x80}}, 0,
       {{rA0, 0x5001}, {rA1, 0x5101}}, {}, V, 12},
      {"cmpm_w_a0a0", {{rA0, 0x5000}}, {{0x5000, 4, 0x00030004}}, 0, {{rA0, 0x5004}}, {}, 0, 12},
      {"cmpm_w_a0a0", {{rA0, 0x5000}}, {{0x5000, 4, 0x00040003}}, 0, {{rA0, 0x5004}}, {}, N | Cf, 12},
      {"cmpm_l_a0a1", {{rA0, 0x5000}, {rA1, 0x5100}}, {{0x5000, 4, 1}, {0x5100, 4, 2}}, 0,
       {{rA0, 0x5004}, {rA1, 0x5104}}, {}, 0, 20},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

TEST_F(Compare, EorResultsAndFlags) {
  const StepCase cases[] = {
      {"eor_l_d0d0", {{rD0, 0x12345678}}, {}, X | N | V | Cf, {{rD0, 0}}, {}, X | Z, 8},
      // EOR Dn,Dm writes Dm (bits 0-2) at the size and keeps its upper bits.
      {"eor_b_d1d0", {{rD0, 0x123456F0}, {rD1, 0x0000000F}}, {}, X | Z | V | Cf, {{rD0, 0x123456FF}}, {}, X | N, 4},
      {"eor_w_d1d0", {{rD0, 0xAAAA5555}, {rD1, 0x00005555}}, {}, 0, {{rD0, 0xAAAA0000}}, {}, Z, 4},
      {"eor_w_d1_ind", {{rA0, 0x5000}, {rD1, 0x0F0F}}, {{0x5000, 2, 0xFF00}}, V | Cf, {}, {{0x5000, 2, 0xF00F}}, N,
       12},
      {"eor_b_d0_postinc_a7", {{rA7, 0x7000}, {rD0, 0x0F}}, {{0x7000, 2, 0x0F55}}, 0, {{rA7, 0x7002}},
       {{0x7000, 2, 0x0055}}, Z, 12},
      {"eor_l_d0_predec_a7", {{rA7, 0x7000}, {rD0, 0x0000FFFF}}, {{0x6FFC, 4, 0xFFFFFFFF}}, X, {{rA7, 0x6FFC}},
       {{0x6FFC, 4, 0xFFFF0000}}, X | N, 22},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

// CMP Dn,Dm followed by Scc for the 14 tests: each condition must read as the signed or unsigned
// relation of Dm to Dn (V: the difference does not fit the size).
TEST_F(Compare, ConditionsAfterCmpMatchTheRelation) {
  struct Size {
    const char* at;
    int bits;
    std::vector<uint32_t> values;
  } sizes[] = {
      {"cmp_w_conditions", 16, {0, 1, 0xFFFF, 0x7FFF, 0x8000, 0x1234, 0xFFFF0000}},
      {"cmp_l_conditions", 32, {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x12345678}},
  };
  for (auto& sz : sizes) {
    const uint32_t mask = sz.bits == 32 ? 0xFFFFFFFF : 0xFFFF;
    auto sgn = [&](uint32_t v) -> int64_t {
      v &= mask;
      return sz.bits == 32 ? int64_t(int32_t(v)) : int64_t(int16_t(uint16_t(v)));
    };
    for (uint32_t src : sz.values) {
      for (uint32_t dst : sz.values) {
        SCOPED_TRACE(testing::Message() << sz.at << " src " << std::hex << src << " dst " << dst);
        StartAt(m, prog.Sym(sz.at), X);
        M68000Context.DataRegs[0] = src;
        M68000Context.DataRegs[1] = dst;
        M68000Context.AddrRegs[0] = 0x5000;
        m.RunUntil(prog.Sym(sz.at), prog.Sym(std::string(sz.at) + "_end"));
        const uint64_t us = src & mask, ud = dst & mask;
        const int64_t ss = sgn(src), sd = sgn(dst), diff = sd - ss;
        const bool v = diff != sgn(uint32_t(diff)), n = sgn(uint32_t(diff)) < 0;
        const bool want[14] = {ud > us, ud <= us, ud >= us, ud < us, ud != us, ud == us, !v,
                               v,       !n,       n,        sd >= ss, sd < ss, sd > ss,  sd <= ss};
        for (int k = 0; k < 14; ++k) EXPECT_EQ(m.Byte(0x5000 + k), want[k] ? 0xFF : 0x00) << "condition " << k + 2;
        EXPECT_EQ(M68000Context.StatusReg & X, X);
      }
    }
  }
}

TEST_F(Compare, InvalidModesAreIllegal) {
  for (uint16_t op : {
           0xB008,  // CMP.B A0,D0
           0xB03F,  // CMP.B mode 7 register 7
           0xB07D,  // CMP.W mode 7 register 5
           0xB0FE,  // CMPA.W mode 7 register 6
           0xB1FD,  // CMPA.L mode 7 register 5
           0xB13A,  // EOR.B D0,(d16,PC)
           0xB17B,  // EOR.W D0,(d8,PC,Xn)
           0xB37C,  // EOR.W D1,#imm
           0xB1BC,  // EOR.L D0,#imm
       })
    ExpectIllegal(m, op);
}

// On a device region EOR reads and then writes the same address; CMP and CMPM only read, CMPM
// the source before the destination.
TEST(CompareDevice, BusAccessesOnADevice) {
  TestMachine m;
  struct Access {
    char kind;
    uint32_t addr, value;
  };
  std::vector<Access> log;
  uint16_t regs[16] = {0xFF00};
  m.AddDevice({0x200000, 0x20001F,
               [&](uint32_t a, bool) {
                 uint32_t v = regs[(a >> 1) & 15];
                 log.push_back({'R', a, v});
                 return v;
               },
               [&](uint32_t a, uint32_t v, bool) {
                 regs[(a >> 1) & 15] = uint16_t(v);
                 log.push_back({'W', a, v});
               }});
  m.Install();
  Program prog = Program::Load("compare", 0x1000);
  m.LoadProgram(prog);
  auto expectLog = [&](std::vector<Access> want) {
    ASSERT_EQ(log.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      EXPECT_EQ(log[k].kind, want[k].kind) << k;
      EXPECT_EQ(log[k].addr, want[k].addr) << k;
      if (want[k].kind == 'W') {
        EXPECT_EQ(log[k].value, want[k].value) << k;
      }
    }
    log.clear();
  };

  StartAt(m, prog.Sym("eor_w_d1_ind"), 0);
  M68000Context.AddrRegs[0] = 0x200000;
  M68000Context.DataRegs[1] = 0x0F0F;
  EXPECT_EQ(m.Step(), 12u);
  expectLog({{'R', 0x200000, 0}, {'W', 0x200000, 0xF00F}});

  StartAt(m, prog.Sym("cmp_w_ind_a0"), 0);
  M68000Context.AddrRegs[0] = 0x200000;
  M68000Context.DataRegs[0] = 0xF00F;
  EXPECT_EQ(m.Step(), 8u);
  expectLog({{'R', 0x200000, 0}});
  EXPECT_EQ(M68000Context.StatusReg & 0x1F, Z);

  StartAt(m, prog.Sym("cmpm_l_a0a1"), 0);
  M68000Context.AddrRegs[0] = 0x200010;
  M68000Context.AddrRegs[1] = 0x200000;
  EXPECT_EQ(m.Step(), 20u);
  expectLog({{'R', 0x200010, 0}, {'R', 0x200012, 0}, {'R', 0x200000, 0}, {'R', 0x200002, 0}});
  EXPECT_EQ(M68000Context.AddrRegs[0], 0x200014u);
  EXPECT_EQ(M68000Context.AddrRegs[1], 0x200004u);
}

}  // namespace
