// ADD, SUB, ADDA, SUBA, ADDX, SUBX (opcode lines D and 9).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"
#include "step_cases.h"

using namespace m68ktest;

namespace {

class Arith : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("arith", 0x1000);
    m.LoadProgram(prog);
  }
  TestMachine m;
  Program prog;
};

// Every addressing mode of every form, in the order of the cost table; ADD and SUB must charge
// the same, so both run against one table.
TEST_F(Arith, CyclesOfEveryFormAndMode) {
  //                       Dn An (An) (An)+ -(An) d16 d8 abs.W abs.L d16PC d8PC #imm
  const std::vector<uint32_t> eaDnB = {4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};  // no An
  const std::vector<uint32_t> eaDnW = {4, 4, 8, 8, 10, 12, 14, 12, 16, 12, 14, 8};
  const std::vector<uint32_t> eaDnL = {8, 8, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16};
  const std::vector<uint32_t> eaAnW = {8, 8, 12, 12, 14, 16, 18, 16, 20, 16, 18, 12};
  const std::vector<uint32_t> eaAnL = {8, 8, 14, 14, 16, 18, 20, 18, 22, 18, 20, 16};
  //                       (An) (An)+ -(An) d16 d8 abs.W abs.L
  const std::vector<uint32_t> dnEaBW = {12, 12, 14, 16, 18, 16, 20};
  const std::vector<uint32_t> dnEaL = {20, 20, 22, 24, 26, 24, 28};
  //                       Dy,Dx -(Ay),-(Ax)
  const std::vector<uint32_t> xBW = {4, 18};
  const std::vector<uint32_t> xL = {8, 30};
  for (std::string op : {"add", "sub"}) {
    const std::string a = op == "add" ? "adda" : "suba", x = op + "x";
    const CostBlock blocks[] = {{op + "_b_ea_dn", eaDnB}, {op + "_w_ea_dn", eaDnW}, {op + "_l_ea_dn", eaDnL},
                                {a + "_w_ea", eaAnW},     {a + "_l_ea", eaAnL},     {op + "_b_dn_ea", dnEaBW},
                                {op + "_w_dn_ea", dnEaBW}, {op + "_l_dn_ea", dnEaL}, {x + "_b", xBW},
                                {x + "_w", xBW},          {x + "_l", xL}};
    for (auto& b : blocks) RunCostBlock(m, prog, b);
  }
}

TEST_F(Arith, AddSubResultsAndFlags) {
  const StepCase cases[] = {
      // ADD.B #$1234,D0 adds the low byte only; the PC moves past one extension word.
      {"add_b_imm", {{rD0, 0xAABBCC01}}, {}, X | N | Z | V | Cf, {{rD0, 0xAABBCC35}}, {}, 0, 8},
      {"add_b_imm", {{rD0, 0x123456CC}}, {}, N | V, {{rD0, 0x12345600}}, {}, X | Z | Cf, 8},
      {"add_w_imm", {{rD0, 0xABCD7FFF}}, {}, X | Cf, {{rD0, 0xABCD8000}}, {}, N | V, 8},
      {"sub_b_imm", {{rD0, 0x12345600}}, {}, 0, {{rD0, 0x123456FF}}, {}, X | N | Cf, 8},
      // Register forms: carry, signed overflow, and the bits above the size kept.
      {"add_b_d1d0", {{rD0, 0x11111180}, {rD1, 0x22222280}}, {}, 0, {{rD0, 0x11111100}}, {}, X | Z | V | Cf, 4},
      {"add_b_d1d0", {{rD0, 0x0000007F}, {rD1, 0xFFFFFF01}}, {}, 0, {{rD0, 0x00000080}}, {}, N | V, 4},
      {"add_w_d1d0", {{rD0, 0x1234FFFF}, {rD1, 0x00000001}}, {}, 0, {{rD0, 0x12340000}}, {}, X | Z | Cf, 4},
      {"add_l_d1d0", {{rD0, 0xFFFFFFFF}, {rD1, 2}}, {}, 0, {{rD0, 1}}, {}, X | Cf, 8},
      {"add_l_d1d0", {{rD0, 0x7FFFFFFF}, {rD1, 1}}, {}, 0, {{rD0, 0x80000000}}, {}, N | V, 8},
      {"add_l_d1d0", {{rD0, 0x80000000}, {rD1, 0x80000000}}, {}, 0, {{rD0, 0}}, {}, X | Z | V | Cf, 8},
      {"add_l_d1d0", {{rD0, 0x12345678}, {rD1, 0x11111111}}, {}, X | Z, {{rD0, 0x23456789}}, {}, 0, 8},
      // SUB subtracts the source from the register.
      {"sub_b_d1d0", {{rD0, 0x0000AB05}, {rD1, 0x00000003}}, {}, 0, {{rD0, 0x0000AB02}}, {}, 0, 4},
      {"sub_b_d1d0", {{rD0, 0x00000080}, {rD1, 0x00000001}}, {}, 0, {{rD0, 0x0000007F}}, {}, V, 4},
      {"sub_w_d1d0", {{rD0, 0x00008000}, {rD1, 0x00000001}}, {}, 0, {{rD0, 0x00007FFF}}, {}, V, 4},
      {"sub_w_d1d0", {{rD0, 0xFFFF0000}, {rD1, 0x00008000}}, {}, 0, {{rD0, 0xFFFF8000}}, {}, X | N | V | Cf, 4},
      {"sub_l_d1d0", {{rD0, 1}, {rD1, 2}}, {}, 0, {{rD0, 0xFFFFFFFF}}, {}, X | N | Cf, 8},
      {"sub_l_d0d0", {{rD0, 0x12345678}}, {}, X | N | V | Cf, {{rD0, 0}}, {}, Z, 8},
      // ADD.W An,Dn adds the low word of An; ADD.L all of it.
      {"add_w_a0d0", {{rA0, 0x1234FFFF}, {rD0, 0xABCD0001}}, {}, 0, {{rD0, 0xABCD0000}}, {}, X | Z | Cf, 4},
      {"add_l_a0d0", {{rA0, 0x1234FFFF}, {rD0, 1}}, {}, 0, {{rD0, 0x12350000}}, {}, 0, 8},
      // Source (An)+ / -(An): a byte step on A7 is 2, on A0-A6 it is 1.
      {"add_b_postinc_a7", {{rA7, 0x7000}, {rD0, 1}}, {{0x7000, 1, 0x05}}, 0, {{rD0, 6}, {rA7, 0x7002}}, {}, 0, 8},
      {"add_b_postinc_a0", {{rA0, 0x5000}, {rD0, 1}}, {{0x5000, 1, 0x05}}, 0, {{rD0, 6}, {rA0, 0x5001}}, {}, 0, 8},
      {"sub_b_predec_a7", {{rA7, 0x7000}, {rD1, 3}}, {{0x6FFE, 1, 0x01}}, 0, {{rD1, 2}, {rA7, 0x6FFE}}, {}, 0, 10},
      {"sub_w_predec_a0", {{rA0, 0x5004}, {rD1, 0x00010000}}, {{0x5002, 2, 1}}, 0,
       {{rD1, 0x0001FFFF}, {rA0, 0x5002}}, {}, X | N | Cf, 10},
      {"sub_l_ind_a0", {{rA0, 0x5000}, {rD0, 0x80000000}}, {{0x5000, 4, 1}}, 0, {{rD0, 0x7FFFFFFF}}, {}, V, 14},
      // Dn,ea: the register is added to / subtracted from memory.
      {"add_b_to_postinc_a7", {{rA7, 0x7000}, {rD0, 0x20}}, {{0x7000, 1, 0xF0}}, 0, {{rA7, 0x7002}},
       {{0x7000, 1, 0x10}}, X | Cf, 12},
      {"sub_b_to_predec_a7", {{rA7, 0x7000}, {rD0, 0x20}}, {{0x6FFE, 2, 0x1077}}, 0, {{rA7, 0x6FFE}},
       {{0x6FFE, 2, 0xF077}}, X | N | Cf, 14},
      {"sub_b_to_predec_a0", {{rA0, 0x5001}, {rD0, 0x10}}, {{0x5000, 2, 0x1077}}, X, {{rA0, 0x5000}},
       {{0x5000, 2, 0x0077}}, Z, 14},
      {"sub_w_to_disp", {{rA0, 0x5000}, {rD0, 5}}, {{0x5008, 2, 3}}, 0, {}, {{0x5008, 2, 0xFFFE}}, X | N | Cf, 16},
      {"add_l_to_absl", {{rD0, 1}}, {{0x12000, 4, 0x7FFFFFFF}}, 0, {}, {{0x12000, 4, 0x80000000}}, N | V, 28},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

TEST_F(Arith, AddaSubaAreLongAndLeaveTheFlags) {
  const StepCase cases[] = {
      {"adda_w_imm_ffff", {{rA0, 0x5000}}, {}, X | N | Z | V | Cf, {{rA0, 0x4FFF}}, {}, X | N | Z | V | Cf, 12},
      {"adda_w_imm_ffff", {{rA0, 0}}, {}, 0, {{rA0, 0xFFFFFFFF}}, {}, 0, 12},
      {"suba_w_imm_8000", {{rA0, 0x5000}}, {}, X | Z, {{rA0, 0xD000}}, {}, X | Z, 12},
      // The low word of D0 sign-extended; bits 16-31 of D0 play no part.
      {"adda_w_d0", {{rD0, 0x00018000}, {rA0, 0x00010000}}, {}, 0, {{rA0, 0x00008000}}, {}, 0, 8},
      {"adda_l_d0", {{rD0, 0x00018000}, {rA0, 0x00010000}}, {}, 0, {{rA0, 0x00028000}}, {}, 0, 8},
      {"suba_l_a1", {{rA1, 1}, {rA0, 0}}, {}, Z, {{rA0, 0xFFFFFFFF}}, {}, Z, 8},
      // The same register as source and destination: the operation sees the updated register.
      {"adda_l_postinc_same", {{rA0, 0x5000}}, {{0x5000, 4, 0x100}}, 0, {{rA0, 0x5104}}, {}, 0, 14},
      {"suba_l_predec_same", {{rA0, 0x5004}}, {{0x5000, 4, 0x10}}, 0, {{rA0, 0x4FF0}}, {}, 0, 16},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

TEST_F(Arith, AddxSubxCarryInAndStickyZero) {
  const StepCase cases[] = {
      {"addx_l_d0d0", {{rD0, 0x80000001}}, {}, X | Z, {{rD0, 0x00000003}}, {}, X | V | Cf, 8},
      {"addx_l_d0d0", {{rD0, 0x12345678}}, {}, 0, {{rD0, 0x2468ACF0}}, {}, 0, 8},
      // A zero result leaves Z as it was; bits above the size are kept.
      {"addx_b_d1d0", {{rD0, 0xAAAAAAFF}, {rD1, 0}}, {}, X | Z, {{rD0, 0xAAAAAA00}}, {}, X | Z | Cf, 4},
      {"addx_b_d1d0", {{rD0, 0xAAAAAAFF}, {rD1, 0}}, {}, X, {{rD0, 0xAAAAAA00}}, {}, X | Cf, 4},
      {"addx_w_d1d0", {{rD0, 0x55557FFF}, {rD1, 0xFFFF0000}}, {}, X | Z, {{rD0, 0x55558000}}, {}, N | V, 4},
      {"subx_b_d1d0", {{rD0, 0x12345600}, {rD1, 0}}, {}, X | Z, {{rD0, 0x123456FF}}, {}, X | N | Cf, 4},
      {"subx_w_d1d0", {{rD0, 0x00008000}, {rD1, 0}}, {}, X, {{rD0, 0x00007FFF}}, {}, V, 4},
      {"subx_w_d1d0", {{rD0, 0}, {rD1, 0}}, {}, Z, {{rD0, 0}}, {}, Z, 4},
      {"subx_w_d1d0", {{rD0, 0}, {rD1, 0}}, {}, 0, {{rD0, 0}}, {}, 0, 4},
      {"subx_l_d1d0", {{rD0, 0}, {rD1, 0xFFFFFFFF}}, {}, X | Z, {{rD0, 0}}, {}, X | Z | Cf, 8},
      // -(Ay),-(Ax): A7 steps 2 for a byte, the others 1; Ay is stored before Ax is read.
      {"addx_b_a7a7", {{rA7, 0x7004}}, {{0x7002, 1, 0x03}, {0x7000, 1, 0x04}}, X, {{rA7, 0x7000}},
       {{0x7000, 1, 0x08}}, 0, 18},
      {"addx_b_a1a2", {{rA1, 0x5001}, {rA2, 0x5101}}, {{0x5000, 1, 0x10}, {0x5100, 1, 0x20}}, 0,
       {{rA1, 0x5000}, {rA2, 0x5100}}, {{0x5100, 1, 0x30}, {0x5000, 1, 0x10}}, 0, 18},
      {"addx_b_a0a0", {{rA0, 0x5002}}, {{0x5000, 2, 0x2010}}, 0, {{rA0, 0x5000}}, {{0x5000, 2, 0x3010}}, 0, 18},
      {"subx_b_a7a1", {{rA7, 0x7002}, {rA1, 0x5001}}, {{0x7000, 1, 0x01}, {0x5000, 1, 0x05}}, 0,
       {{rA7, 0x7000}, {rA1, 0x5000}}, {{0x5000, 1, 0x04}}, 0, 18},
      {"addx_w_a0a1", {{rA0, 0x5002}, {rA1, 0x5102}}, {{0x5000, 2, 0x8000}, {0x5100, 2, 0x8000}}, X,
       {{rA0, 0x5000}, {rA1, 0x5100}}, {{0x5100, 2, 0x0001}}, X | V | Cf, 18},
      {"subx_l_a0a1", {{rA0, 0x5004}, {rA1, 0x5104}}, {{0x5000, 4, 1}, {0x5100, 4, 1}}, X | Z,
       {{rA0, 0x5000}, {rA1, 0x5100}}, {{0x5100, 4, 0xFFFFFFFF}}, X | N | Cf, 30},
  };
  int i = 0;
  for (auto& c : cases) RunStepCase(m, prog, c, i++);
}

// ADD.L/ADDX.L and SUB.L/SUBX.L on register pairs carry between the halves of a 64-bit number.
TEST_F(Arith, SixtyFourBitArithmeticInRegisters) {
  struct Case {
    const char* at;
    uint64_t a, b, want;
    uint8_t ccr;
  } cases[] = {
      {"add64", 0x00000001FFFFFFFFull, 1, 0x0000000200000000ull, 0},
      {"add64", 0xFFFFFFFFFFFFFFFFull, 1, 0, X | Z | Cf},
      {"add64", 0x7FFFFFFF00000000ull, 0x0000000100000000ull, 0x8000000000000000ull, N | V},
      {"sub64", 0x0000000200000000ull, 1, 0x00000001FFFFFFFFull, 0},
      {"sub64", 0, 1, 0xFFFFFFFFFFFFFFFFull, X | N | Cf},
      {"sub64", 0x123456789ABCDEF0ull, 0x123456789ABCDEF0ull, 0, Z},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.at);
    StartAt(m, prog.Sym(c.at), 0);
    M68000Context.DataRegs[0] = uint32_t(c.a);
    M68000Context.DataRegs[1] = uint32_t(c.a >> 32);
    M68000Context.DataRegs[2] = uint32_t(c.b);
    M68000Context.DataRegs[3] = uint32_t(c.b >> 32);
    EXPECT_EQ(m.RunUntil(prog.Sym(c.at), prog.Sym(std::string(c.at) + "_end")), 16u);
    EXPECT_EQ(M68000Context.DataRegs[0], uint32_t(c.want));
    EXPECT_EQ(M68000Context.DataRegs[1], uint32_t(c.want >> 32));
    EXPECT_EQ(M68000Context.StatusReg & 0x1F, c.ccr);
  }
}

// A chain of ADDX/SUBX -(Ay),-(Ax) started with Z set leaves Z set only when every long is zero.
TEST_F(Arith, NinetySixBitChainInMemory) {
  struct Case {
    const char* at;
    uint32_t a[3], b[3], want[3];  // high long first; (A1) op= (A0)
    uint8_t ccr;
  } cases[] = {
      {"add96", {0, 0, 1}, {0, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 0, 0}, 0},
      {"add96", {0, 0, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, {0, 0, 0}, X | Z | Cf},
      {"add96", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, Z},
      {"sub96", {0, 0, 1}, {1, 0, 0}, {0, 0xFFFFFFFF, 0xFFFFFFFF}, 0},
      {"sub96", {1, 0, 0}, {1, 0, 0}, {0, 0, 0}, Z},
      {"sub96", {0, 0, 1}, {0, 0, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, X | N | Cf},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.at);
    StartAt(m, prog.Sym(c.at), Z);
    for (int k = 0; k < 3; ++k) {
      m.SetLong(0x5000 + 4 * k, c.a[k]);
      m.SetLong(0x5100 + 4 * k, c.b[k]);
    }
    M68000Context.AddrRegs[0] = 0x500C;
    M68000Context.AddrRegs[1] = 0x510C;
    EXPECT_EQ(m.RunUntil(prog.Sym(c.at), prog.Sym(std::string(c.at) + "_end")), 90u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(m.Long(0x5100 + 4 * k), c.want[k]) << k;
    EXPECT_EQ(M68000Context.AddrRegs[0], 0x5000u);
    EXPECT_EQ(M68000Context.AddrRegs[1], 0x5100u);
    EXPECT_EQ(M68000Context.StatusReg & 0x1F, c.ccr);
  }
}

TEST_F(Arith, InvalidModesAreIllegal) {
  for (uint16_t op : {
           0xD008,  // ADD.B A0,D0
           0x9409,  // SUB.B A1,D2
           0xD17A,  // ADD.W D0,(d16,PC)
           0xD13B,  // ADD.B D0,(d8,PC,Xn)
           0x93BC,  // SUB.L D1,#imm
           0x917C,  // SUB.W D0,#imm
           0xD07D,  // ADD.W mode 7 register 5
           0x903F,  // SUB.B mode 7 register 7
           0xD0FE,  // ADDA.W mode 7 register 6
           0x93FF,  // SUBA.L mode 7 register 7
       })
    ExpectIllegal(m, op);
}

// Dn,ea on a device region: read handler, then write handler, at the same address; a long is two
// word reads and then two word writes. The count seen inside is the one at the instruction's start.
TEST(ArithDevice, ReadModifyWriteOnADevice) {
  TestMachine m;
  struct Access {
    char kind;
    uint32_t addr, value, cycles;
  };
  std::vector<Access> log;
  uint16_t regs[2] = {0x1234, 0xFFFF};
  m.AddDevice({0x200000, 0x2000FF,
               [&](uint32_t a, bool) {
                 uint32_t v = regs[(a >> 1) & 1];
                 log.push_back({'R', a, v, M68000GetCycleCount()});
                 return v;
               },
               [&](uint32_t a, uint32_t v, bool) {
                 regs[(a >> 1) & 1] = uint16_t(v);
                 log.push_back({'W', a, v, M68000GetCycleCount()});
               }});
  m.Install();
  Program prog = Program::Load("arith", 0x1000);
  m.LoadProgram(prog);

  StartAt(m, prog.Sym("add_w_to_ind"), 0);
  M68000Context.AddrRegs[0] = 0x200000;
  M68000Context.DataRegs[0] = 0x00000010;
  M68000Context.CycleCount = 100;
  EXPECT_EQ(m.Step(), 12u);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].kind, 'R');
  EXPECT_EQ(log[1].kind, 'W');
  EXPECT_EQ(log[0].addr, 0x200000u);
  EXPECT_EQ(log[1].addr, 0x200000u);
  EXPECT_EQ(log[1].value, 0x1244u);
  EXPECT_EQ(log[0].cycles, 100u);
  EXPECT_EQ(log[1].cycles, 100u);

  log.clear();
  StartAt(m, prog.Sym("add_l_to_ind"), 0);
  M68000Context.AddrRegs[0] = 0x200000;
  M68000Context.DataRegs[0] = 0x00000001;
  EXPECT_EQ(m.Step(), 20u);
  ASSERT_EQ(log.size(), 4u);
  const char* kinds = "RRWW";
  const uint32_t addrs[] = {0x200000, 0x200002, 0x200000, 0x200002};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(log[k].kind, kinds[k]) << k;
    EXPECT_EQ(log[k].addr, addrs[k]) << k;
  }
  // $1244FFFF + 1
  EXPECT_EQ(log[2].value, 0x1245u);
  EXPECT_EQ(log[3].value, 0x0000u);
  EXPECT_EQ(M68000Context.StatusReg & 0x1F, 0);
}

}  // namespace
