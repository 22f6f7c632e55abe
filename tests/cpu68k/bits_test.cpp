// Bit instructions BTST, BCHG, BCLR, BSET (register and immediate bit numbers) and MOVEP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kSSP = 0x8000;
constexpr uint32_t kDevice = 0xF00000;

class Bits : public ::testing::Test {
 protected:
  void SetUp() override {
    // Device reads give the low byte of the address + $40 (a word read: $1234).
    m.AddDevice({kDevice, kDevice + 0xFF,
                 [this](uint32_t a, bool w) {
                   log.push_back({'r', a, 0, w});
                   return w ? 0x1234u : ((a + 0x40) & 0xFF);
                 },
                 [this](uint32_t a, uint32_t v, bool w) { log.push_back({'w', a, v, w}); }});
    m.Install();
    prog = Program::Load("bits", 0x1000);
    m.LoadProgram(prog);
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  }
  uint32_t RunAt(const std::string& label, uint16_t sr) {
    M68000Context.StatusReg = sr;
    M68000Context.ProgramCounter = prog.Sym(label);
    M68000Context.CycleCount = 0;
    M68000Execute(1);
    return M68000Context.CycleCount;
  }

  TestMachine m;
  Program prog;
  std::vector<Access> log;
};

TEST_F(Bits, EachOperationBitSourceAndDestination) {
  // Bit number 42 (D3 or #42): bit 10 of a data register (modulo 32), bit 2 of a memory byte
  // (modulo 8). Each case runs on data $5A (the bit clear) and $A5 (the bit set); only Z changes
  // among the flags.
  struct Op {
    const char* name;
    uint8_t mem[2];    // the byte after, from $5A / $A5
    uint32_t reg[2];   // D1 after, from $5A5A5A5A / $A5A5A5A5
    uint32_t dyn[8];   // cycles with D3: Dn, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L
    uint32_t st[8];    // cycles with #42
  } ops[] = {
      {"btst", {0x5A, 0xA5}, {0x5A5A5A5A, 0xA5A5A5A5}, {6, 8, 8, 10, 12, 14, 12, 16}, {10, 12, 12, 14, 16, 18, 16, 20}},
      {"bchg", {0x5E, 0xA1}, {0x5A5A5E5A, 0xA5A5A1A5}, {8, 12, 12, 14, 16, 18, 16, 20}, {12, 16, 16, 18, 20, 22, 20, 24}},
      {"bclr", {0x5A, 0xA1}, {0x5A5A5A5A, 0xA5A5A1A5}, {10, 12, 12, 14, 16, 18, 16, 20}, {14, 16, 16, 18, 20, 22, 20, 24}},
      {"bset", {0x5E, 0xA5}, {0x5A5A5E5A, 0xA5A5A5A5}, {8, 12, 12, 14, 16, 18, 16, 20}, {12, 16, 16, 18, 20, 22, 20, 24}},
  };
  struct Form {
    const char* name;
    uint32_t addr;  // 0: D1
    uint32_t a0After;
  } forms[] = {{"_dn", 0, 0x3000},         {"_ind", 0x3000, 0x3000},  {"_postinc", 0x3000, 0x3001},
               {"_predec", 0x2FFF, 0x2FFF}, {"_disp", 0x3008, 0x3000}, {"_index", 0x3010, 0x3000},
               {"_absw", 0x3020, 0x3000},  {"_absl", 0x13000, 0x3000}};
  for (const auto& op : ops) {
    for (bool dynamic : {true, false}) {
      for (size_t f = 0; f < 8; ++f) {
        for (int d = 0; d < 2; ++d) {
          const Form& form = forms[f];
          std::string label = std::string(op.name) + (dynamic ? "_dyn" : "_st") + form.name;
          ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
          auto& c = M68000Context;
          const uint8_t data = d ? 0xA5 : 0x5A;
          c.AddrRegs[0] = 0x3000;
          c.DataRegs[1] = data * 0x01010101u;
          c.DataRegs[2] = 0x0001000C;
          c.DataRegs[3] = 0x100 + 42;
          if (form.addr) m.SetByte(form.addr, data);
          const uint16_t ccrBefore = d ? (X | N | Z | V | Cf) : (X | N | V | Cf);
          const uint16_t ccrAfter = d ? (X | N | V | Cf) : (X | N | Z | V | Cf);
          EXPECT_EQ(RunAt(label, uint16_t(0x2700 | ccrBefore)), dynamic ? op.dyn[f] : op.st[f]) << label;
          EXPECT_EQ(c.StatusReg, 0x2700 | ccrAfter) << label << " data " << int(data);
          if (form.addr) {
            EXPECT_EQ(m.Byte(form.addr), op.mem[d]) << label << " data " << int(data);
            EXPECT_EQ(c.DataRegs[1], data * 0x01010101u) << label;
          } else {
            EXPECT_EQ(c.DataRegs[1], op.reg[d]) << label << " data " << int(data);
          }
          EXPECT_EQ(c.AddrRegs[0], form.a0After) << label;
        }
      }
    }
  }
}

TEST_F(Bits, BtstProgramRelativeAndImmediateDestinations) {
  // The byte tested is $5A: bit 2 (42 mod 8) clear, bit 3 (43 mod 8) set. The static forms'
  // PC-relative base is the displacement word after the bit number.
  struct Case {
    const char* label;
    uint32_t d3;
    bool z;
    uint32_t cycles;
  } cases[] = {
      {"btst_dyn_pcdisp", 42, true, 12}, {"btst_dyn_pcindex", 43, false, 14}, {"btst_dyn_imm", 42, true, 8},
      {"btst_dyn_imm", 43, false, 8},    {"btst_st_pcdisp", 0, true, 16},     {"btst_st_pcindex", 0, true, 18},
      {"btst_st_imm", 0, true, 12},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    M68000Context.DataRegs[2] = 0x0001000C;
    M68000Context.DataRegs[3] = c.d3;
    EXPECT_EQ(RunAt(c.label, c.z ? 0x2700 : 0x2704), c.cycles) << c.label;
    EXPECT_EQ(M68000Context.StatusReg, c.z ? 0x2704 : 0x2700) << c.label;
  }
}

TEST_F(Bits, ByteStepOfA7AndOneReadOneWriteOfAMemoryByte) {
  auto& c = M68000Context;
  c.DataRegs[3] = 42;
  m.SetByte(kSSP - 2, 0x5A);
  RunAt("bset_dyn_predec_a7", 0x2700);
  EXPECT_EQ(c.AddrRegs[7], kSSP - 2);
  EXPECT_EQ(m.Byte(kSSP - 2), 0x5E);
  RunAt("btst_dyn_postinc_a7", 0x2700);
  EXPECT_EQ(c.AddrRegs[7], kSSP);

  // The device byte at $F00011 reads $51 (bit 2 clear): BSET reads it once and writes it once.
  EXPECT_EQ(RunAt("bset_dyn_dev", 0x2700), 20u);
  EXPECT_EQ(log, (std::vector<Access>{{'r', kDevice + 0x11, 0, false}, {'w', kDevice + 0x11, 0x55, false}}));
  EXPECT_EQ(c.StatusReg, 0x2704);
  log.clear();
  EXPECT_EQ(RunAt("btst_dyn_dev", 0x2700), 16u);
  EXPECT_EQ(log, (std::vector<Access>{{'r', kDevice + 0x11, 0, false}}));
}

TEST_F(Bits, MovepMovesBytesAtEveryOtherAddressInAscendingOrder) {
  const uint32_t a = kDevice + 0x10;
  struct Case {
    const char* label;
    std::vector<Access> log;
    uint32_t d1After, cycles;
  } cases[] = {
      {"movep_w_to_mem", {{'w', a - 4, 0x33, false}, {'w', a - 2, 0x44, false}}, 0xAAAAAAAA, 16},
      {"movep_l_to_mem",
       {{'w', a, 0x11, false}, {'w', a + 2, 0x22, false}, {'w', a + 4, 0x33, false}, {'w', a + 6, 0x44, false}},
       0xAAAAAAAA,
       24},
      // Bits 16-31 of the register stay.
      {"movep_w_to_reg", {{'r', a + 1, 0, false}, {'r', a + 3, 0, false}}, 0xAAAA5153, 16},
      {"movep_l_to_reg",
       {{'r', a - 3, 0, false}, {'r', a - 1, 0, false}, {'r', a + 1, 0, false}, {'r', a + 3, 0, false}},
       0x4D4F5153,
       24},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    auto& ctx = M68000Context;
    ctx.AddrRegs[0] = a;
    ctx.DataRegs[0] = 0x11223344;
    ctx.DataRegs[1] = 0xAAAAAAAA;
    log.clear();
    EXPECT_EQ(RunAt(c.label, 0x2715), c.cycles) << c.label;
    EXPECT_EQ(log, c.log) << c.label;
    EXPECT_EQ(ctx.DataRegs[1], c.d1After) << c.label;
    EXPECT_EQ(ctx.StatusReg, 0x2715) << c.label;  // flags unchanged
  }
}

}  // namespace
