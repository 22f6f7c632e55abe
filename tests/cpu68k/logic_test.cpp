// OR and AND (lines 8 and C): every valid form in both directions and three sizes, the condition
// codes, the illegal encodings of the two lines and the access order on a device region.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kData = 0x3000;  // where the memory forms find their operand
constexpr uint32_t kIndex = 0x1234FFFC;  // D2: the .w index is -4

auto& ctx = M68000Context;

class Logic : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("logic", 0x1000);
    m.LoadProgram(prog);
    m.SetLong(4 * 4, 0x2000);  // illegal-instruction handler
  }
  // Resets and places the PC on `label`, with SR = $2700 | ccr.
  void At(const std::string& label, uint16_t ccr = 0) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(label)), ResetDone);
    ctx.StatusReg = uint16_t(0x2700 | ccr);
    ctx.CycleCount = 0;
  }
  TestMachine m;
  Program prog;
};

struct Size {
  const char* name;
  int bytes;
  uint32_t mask;
};
const Size kSizes[] = {{"b", 1, 0xFF}, {"w", 2, 0xFFFF}, {"l", 4, 0xFFFFFFFF}};

uint32_t Apply(bool isAnd, uint32_t a, uint32_t b) { return isAnd ? (a & b) : (a | b); }
uint16_t LogicCCR(uint32_t r, const Size& s, uint16_t x) {
  r &= s.mask;
  uint32_t sign = 1u << (s.bytes * 8 - 1);
  return uint16_t(x | (r & sign ? N : 0) | (r == 0 ? Z : 0));
}

void Store(TestMachine& m, uint32_t a, uint32_t v, int bytes) {
  if (bytes == 1) m.SetByte(a, uint8_t(v));
  else if (bytes == 2) m.SetWord(a, uint16_t(v));
  else m.SetLong(a, v);
}
uint32_t Load(const TestMachine& m, uint32_t a, int bytes) {
  return bytes == 1 ? m.Byte(a) : bytes == 2 ? m.Word(a) : m.Long(a);
}

// ea,Dn over the eleven source modes, both operations and three sizes: the operand each mode
// reaches, the register it steps, the result in D0 (upper bits kept), the flags and the cost.
TEST_F(Logic, SourceModesToDataRegister) {
  enum Where { kReg, kMem, kPc, kImm };
  struct Mode {
    Where where;
    int32_t a0Before, a0After;  // relative to kData, in units of the size for the stepped modes
    bool stepped;
    int costBW, costL;
  } modes[] = {
      {kReg, 0, 0, false, 4, 8},      // Dn
      {kMem, 0, 0, false, 8, 14},     // (An)
      {kMem, 0, 1, true, 8, 14},      // (An)+
      {kMem, 1, 0, true, 10, 16},     // -(An)
      {kMem, -8, -8, false, 12, 18},  // d16(An)
      {kMem, 0, 0, false, 14, 20},    // d8(An,Xn)
      {kMem, 0, 0, false, 12, 18},    // abs.W
      {kMem, 0, 0, false, 16, 22},    // abs.L
      {kPc, 0, 0, false, 12, 18},     // d16(PC)
      {kPc, 0, 0, false, 14, 20},     // d8(PC,Xn)
      {kImm, 0, 0, false, 8, 16},     // #imm
  };
  const uint32_t dBefore = 0x8421F00F, operand = 0x0F0F3C5A;
  for (bool isAnd : {false, true}) {
    for (const Size& s : kSizes) {
      for (int i = 0; i < 11; ++i) {
        const Mode& md = modes[i];
        std::string prefix = std::string(isAnd ? "and_" : "or_") + s.name;
        std::string label = prefix + "_src" + std::to_string(i);
        SCOPED_TRACE(label);
        At(label, X | V | Cf);
        auto rel = [&](int32_t units) { return kData + uint32_t(md.stepped ? units * s.bytes : units); };
        ctx.AddrRegs[0] = rel(md.a0Before);
        ctx.DataRegs[0] = dBefore;
        ctx.DataRegs[1] = md.where == kReg ? operand : 0xFFFFFFFF;
        ctx.DataRegs[2] = kIndex;
        Store(m, kData, md.where == kMem ? operand : 0xFFFFFFFF, s.bytes);
        Store(m, prog.Sym(prefix + "_pcd"), md.where == kPc ? operand : 0xFFFFFFFF, s.bytes);
        uint32_t imm = prog.Sym(label) + 2;
        if (md.where == kImm) {
          if (s.bytes == 1) m.SetWord(imm, uint16_t(0xAB00 | (operand & 0xFF)));  // high byte ignored
          else Store(m, imm, operand, s.bytes);
        }
        uint32_t cycles = m.Step();
        uint32_t r = Apply(isAnd, dBefore, operand) & s.mask;
        EXPECT_EQ(ctx.DataRegs[0], (dBefore & ~s.mask) | r);
        EXPECT_EQ(ctx.AddrRegs[0], rel(md.a0After));
        EXPECT_EQ(ctx.StatusReg & 0x1F, LogicCCR(r, s, X));
        EXPECT_EQ(cycles, uint32_t(s.bytes == 4 ? md.costL : md.costBW));
      }
    }
  }
}

// Dn,ea over the seven memory-alterable modes: one read and one write at the same address, the
// bytes around the operand untouched, the register stepped, D0 kept.
TEST_F(Logic, DataRegisterToMemoryModes) {
  struct Mode {
    int32_t a0Before, a0After;  // in units of the size for the stepped modes
    bool stepped;
    int costBW, costL;
  } modes[] = {
      {0, 0, false, 12, 20},    // (An)
      {0, 1, true, 12, 20},     // (An)+
      {1, 0, true, 14, 22},     // -(An)
      {-8, -8, false, 16, 24},  // d16(An)
      {0, 0, false, 18, 26},    // d8(An,Xn)
      {0, 0, false, 16, 24},    // abs.W
      {0, 0, false, 20, 28},    // abs.L
  };
  const uint32_t dn = 0x8421F00F, mem = 0x0F0F3C5A;
  for (bool isAnd : {false, true}) {
    for (const Size& s : kSizes) {
      for (int i = 0; i < 7; ++i) {
        const Mode& md = modes[i];
        std::string label = std::string(isAnd ? "and_" : "or_") + s.name + "_dst" + std::to_string(i);
        SCOPED_TRACE(label);
        At(label, X | V | Cf);
        auto rel = [&](int32_t units) { return kData + uint32_t(md.stepped ? units * s.bytes : units); };
        ctx.AddrRegs[0] = rel(md.a0Before);
        ctx.DataRegs[0] = dn;
        ctx.DataRegs[2] = kIndex;
        m.SetLong(kData - 4, 0xA5A5A5A5);
        m.SetLong(kData, 0xA5A5A5A5);
        m.SetLong(kData + 4, 0xA5A5A5A5);
        Store(m, kData, mem, s.bytes);
        uint32_t cycles = m.Step();
        uint32_t r = Apply(isAnd, mem, dn) & s.mask;
        EXPECT_EQ(Load(m, kData, s.bytes), r);
        EXPECT_EQ(m.Long(kData - 4), 0xA5A5A5A5u);
        EXPECT_EQ(m.Byte(kData + uint32_t(s.bytes)), 0xA5);
        EXPECT_EQ(ctx.DataRegs[0], dn);
        EXPECT_EQ(ctx.AddrRegs[0], rel(md.a0After));
        EXPECT_EQ(ctx.StatusReg & 0x1F, LogicCCR(r, s, X));
        EXPECT_EQ(cycles, uint32_t(s.bytes == 4 ? md.costL : md.costBW));
      }
    }
  }
}

// N and Z from the result at the size, V and C cleared whatever they were, X kept either way.
TEST_F(Logic, ConditionCodes) {
  struct Case {
    const char* label;
    uint32_t d0, d1;
    uint16_t ccrBefore;
    uint32_t d0After;
    uint16_t ccrAfter;
  } cases[] = {
      {"and_l_src0", 0xF0F0F0F0, 0x0F0F0F0F, V | Cf, 0, Z},                  // no common bit
      {"and_l_src0", 0xF0F0F0F0, 0x0F0F0F0F, X | N | V | Cf, 0, X | Z},
      {"and_b_src0", 0x123456F7, 0xFFFFFF0F, X | Z, 0x12345607, X},          // AND.B #$0F with $F7
      {"and_w_src0", 0x00018000, 0x0000FFFF, 0, 0x00018000, N},
      {"and_b_src0", 0x000000FF, 0xFFFFFF00, N, 0x00000000, Z},              // zero at the size only
      {"or_w_src0", 0xABCD0000, 0x00008000, Z | V, 0xABCD8000, N},           // OR.W #$8000
      {"or_b_src0", 0xFFFFFF00, 0x00000000, X | N | Cf, 0xFFFFFF00, X | Z},  // zero byte, N from bit 7
      {"or_l_src0", 0x00000000, 0x80000000, Z, 0x80000000, N},
      {"or_w_src0", 0xFFFF0000, 0xFFFF0000, 0, 0xFFFF0000, Z},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    At(c.label, c.ccrBefore);
    ctx.DataRegs[0] = c.d0;
    ctx.DataRegs[1] = c.d1;
    m.Step();
    EXPECT_EQ(ctx.DataRegs[0], c.d0After);
    EXPECT_EQ(ctx.StatusReg & 0x1F, c.ccrAfter);
  }
}

// A7 moves by 2 for a byte operand in both directions (A0-A6 by 1: the mode tables above); the
// operand is the even byte, the odd one is never touched.
TEST_F(Logic, ByteStepsOnA7) {
  struct Case {
    const char* label;
    uint32_t a7Before, a7After, d0After, d1After;
    uint8_t memAfter;
  } cases[] = {
      {"or_b_a7inc", 0x7000, 0x7002, 0x7E, 0xFF, 0x5A},
      {"and_b_a7dec", 0x7002, 0x7000, 0x3C, 0x5A, 0x5A},
      {"or_b_to_a7inc", 0x7000, 0x7002, 0x3C, 0xFF, 0x7E},
      {"and_b_to_a7dec", 0x7002, 0x7000, 0x3C, 0xFF, 0x18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    At(c.label);
    ctx.AddrRegs[7] = c.a7Before;
    ctx.DataRegs[0] = 0x3C;
    ctx.DataRegs[1] = 0xFF;
    m.SetWord(0x7000, 0x5AA5);
    m.Step();
    EXPECT_EQ(ctx.AddrRegs[7], c.a7After);
    EXPECT_EQ(ctx.DataRegs[0], c.d0After);
    EXPECT_EQ(ctx.DataRegs[1], c.d1After);
    EXPECT_EQ(m.Byte(0x7000), c.memAfter);
    EXPECT_EQ(m.Byte(0x7001), 0xA5);
  }
}

// Every encoding of lines 8 and C that no instruction takes raises vector 4 with the opcode's
// own address stacked, 34 cycles, nothing else changed.
TEST_F(Logic, UnassignedEncodingsAreIllegal) {
  const uint16_t words[] = {
      0x8048, 0xC489,                  // OR.W A0,D0; AND.L A1,D2: An is no source
      0x817A, 0xC3BC,                  // OR.W D0,(d16,PC); AND.L D1,#imm
      0x803D, 0x807E, 0xC0BF,          // ea,Dn with mode 7, register 5-7
      0x813D, 0xC1BE,                  // Dn,ea with mode 7, register 5-7
      0x81FD, 0xC0FE, 0x80FF, 0xC1FF,  // DIVS, MULU, DIVU, MULS with mode 7, register 5-7
      0x80C8, 0xC1C9, 0x81CF, 0xC0CA,  // DIVU, MULS, DIVS, MULU from An
      0x8140, 0x8148, 0x8180, 0x8188,  // line 8: opmodes 5 and 6 with Dn/An
      0xC180, 0xCF87,                  // line C: opmode 6 with Dn
  };
  const uint32_t at = prog.Sym("illegal_at");
  for (uint16_t w : words) {
    SCOPED_TRACE(testing::Message() << std::hex << w);
    At("illegal_at", N | V);
    m.SetWord(at, w);
    ctx.DataRegs[0] = 0x11111111;
    ctx.AddrRegs[0] = 0x3000;
    uint32_t cycles = m.Step();
    EXPECT_EQ(ctx.ProgramCounter, 0x2000u);
    EXPECT_EQ(m.Long(0x7FFC), at);
    EXPECT_EQ(m.Word(0x7FFA), 0x2700 | N | V);
    EXPECT_EQ(cycles, 34u);
    EXPECT_EQ(ctx.DataRegs[0], 0x11111111u);
    EXPECT_EQ(ctx.AddrRegs[0], 0x3000u);
  }
}

// OR/AND Dn,ea on a device region: its read handler, then its write handler at the same
// address; both see the cycle count of the instruction's start and the address register before
// its update, which comes after the write.
TEST(LogicDevice, ReadThenWriteAtOneAddress) {
  TestMachine m;
  struct Access {
    bool write;
    uint32_t addr, value, a0, cycles;
  };
  std::vector<Access> log;
  uint16_t reg = 0x0FF0;
  m.AddDevice({0xFF8800, 0xFF88FF,
               [&](uint32_t a, bool) {
                 log.push_back({false, a, reg, M68000Context.AddrRegs[0], M68000GetCycleCount()});
                 return uint32_t(reg);
               },
               [&](uint32_t a, uint32_t v, bool) {
                 log.push_back({true, a, v, M68000Context.AddrRegs[0], M68000GetCycleCount()});
                 reg = uint16_t(v);
               }});
  m.Install();
  Program prog = Program::Load("logic", 0x1000);
  m.LoadProgram(prog);
  struct Case {
    const char* label;
    uint32_t a0Before, addr, a0After, result, cost;
  } cases[] = {
      {"and_w_dst0", 0xFF8840, 0xFF8840, 0xFF8840, 0x0A50, 12},
      {"or_w_dst1", 0xFF8840, 0xFF8840, 0xFF8842, 0xAFF5, 12},
      {"and_w_dst2", 0xFF8842, 0xFF8840, 0xFF8840, 0x0A50, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(c.label)), ResetDone);
    M68000Context.CycleCount = 1000;
    M68000Context.DataRegs[0] = 0xAA55;
    M68000Context.AddrRegs[0] = c.a0Before;
    reg = 0x0FF0;
    log.clear();
    EXPECT_EQ(m.Step(), c.cost);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].write);
    EXPECT_TRUE(log[1].write);
    for (const auto& a : log) {
      EXPECT_EQ(a.addr, c.addr);
      EXPECT_EQ(a.a0, c.a0Before);
      EXPECT_EQ(a.cycles, 1000u);
    }
    EXPECT_EQ(log[1].value, c.result);
    EXPECT_EQ(M68000Context.AddrRegs[0], c.a0After);
  }
}

}  // namespace
