// MULU, MULS, DIVU, DIVS: results and condition codes, the multiplication cost by the source's
// bit pattern, the fixed division costs, overflow and the zero-divide trap.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kData = 0x3000;
constexpr uint32_t kIndex = 0x1234FFFC;  // D2: the .w index is -4
constexpr uint32_t kZeroDivide = 0x2000;

auto& ctx = M68000Context;

class MulDiv : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("muldiv", 0x1000);
    m.LoadProgram(prog);
    m.SetLong(5 * 4, kZeroDivide);
  }
  void At(const std::string& label, uint16_t ccr = 0) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(label)), ResetDone);
    ctx.StatusReg = uint16_t(0x2700 | ccr);
    ctx.CycleCount = 0;
  }
  // Places the source word where mode `i` of <op>_src<i> finds it and sets A0, D1, D2.
  void PlaceSource(const std::string& op, int i, uint16_t src) {
    ctx.AddrRegs[0] = i == 3 ? kData + 2 : i == 4 ? kData - 8 : kData;
    ctx.DataRegs[1] = i == 0 ? (0xABCD0000u | src) : 0xFFFFFFFFu;  // upper word ignored
    ctx.DataRegs[2] = kIndex;
    m.SetWord(kData, i >= 1 && i <= 7 ? src : 0xFFFF);
    m.SetWord(prog.Sym(op + "_pcd"), i == 8 || i == 9 ? src : 0xFFFF);
    m.SetWord(prog.Sym(op + "_src10") + 2, i == 10 ? src : 0xFFFF);
  }
  TestMachine m;
  Program prog;
};

// The EA time of each source mode (Dn, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L,
// d16(PC), d8(PC,Xn), #imm), and the A0 each leaves.
const int kEATime[11] = {0, 4, 4, 6, 8, 10, 8, 12, 8, 10, 4};
const uint32_t kA0After[11] = {kData, kData, kData + 2, kData, kData - 8, kData,
                               kData, kData, kData,     kData, kData};

// Each source mode reaches its word and steps A0; the cost is the mode's table entry.
TEST_F(MulDiv, SourceModes) {
  struct Op {
    const char* name;
    uint32_t d0After;
    int base;  // cost with a Dn source, 2n included for the multiplications
  } ops[] = {
      {"mulu", 0x000002BC, 38 + 2 * 3},  // 100 * 7; $0007 has three one bits
      {"muls", 0x000002BC, 38 + 2 * 2},  // $0007: two 0/1 changes with the 0 appended
      {"divu", 0x0002000E, 133},         // 100 / 7 = 14 remainder 2
      {"divs", 0x0002000E, 150},
  };
  for (const auto& op : ops) {
    for (int i = 0; i < 11; ++i) {
      std::string label = std::string(op.name) + "_src" + std::to_string(i);
      SCOPED_TRACE(label);
      At(label, X | N | V | Cf);
      PlaceSource(op.name, i, 7);
      ctx.DataRegs[0] = op.name[0] == 'm' ? 0x12340064 : 100;
      uint32_t cycles = m.Step();
      EXPECT_EQ(ctx.DataRegs[0], op.d0After);
      EXPECT_EQ(ctx.AddrRegs[0], kA0After[i]);
      EXPECT_EQ(ctx.StatusReg & 0x1F, X);
      EXPECT_EQ(cycles, uint32_t(op.base + kEATime[i]));
    }
  }
}

// Products, flags and the 2n part of the cost, n counted over the source word only.
TEST_F(MulDiv, Multiplication) {
  struct Case {
    const char* label;  // <op>_src0 (D1,D0) or muls_d5 (D1,D5)
    uint32_t src, dst;
    uint16_t ccrBefore;
    uint32_t product;
    uint16_t ccrAfter;
    uint32_t cycles;
  } cases[] = {
      {"mulu_src0", 0xFFFF, 0xFFFF, 0, 0xFFFE0001, N, 38 + 32},
      {"mulu_src0", 0x12340003, 0x56780004, 0, 12, 0, 38 + 4},  // low words only
      {"mulu_src0", 0x0003, 0xFFFF, 0, 0x0002FFFD, 0, 38 + 4},  // n from the source, not Dn
      {"mulu_src0", 0x0000, 0x1234, X | N | V | Cf, 0, X | Z, 38},
      {"mulu_src0", 0x5555, 0x0001, 0, 0x5555, 0, 38 + 16},
      {"mulu_src0", 0x8000, 0x8000, Z, 0x40000000, 0, 38 + 2},
      {"muls_src0", 0xFFFF, 0x0001, 0, 0xFFFFFFFF, N, 38 + 2},
      {"muls_src0", 0x5555, 0x0001, 0, 0x5555, 0, 38 + 32},
      {"muls_src0", 0x0001, 0x5555, 0, 0x5555, 0, 38 + 4},
      {"muls_src0", 0x0000, 0xFFFF, X | N, 0, X | Z, 38},
      {"muls_src0", 0xFFFF, 0x8000, 0, 0x00008000, 0, 38 + 2},  // -1 * -32768 = +32768
      {"muls_src0", 0x8000, 0x8000, 0, 0x40000000, 0, 38 + 2},
      {"muls_src0", 0x7FFF, 0x8000, V | Cf, 0xC0008000, N, 38 + 4},
      {"muls_src0", 0xAAAA, 0x0002, X, 0xFFFF5554, X | N, 38 + 30},
      {"muls_d5", 0xFFFD, 0xFFFF0003, 0, 0xFFFFFFF7, N, 38 + 6},  // -3 * 3 into D5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " " << std::hex << c.src << " " << c.dst);
    At(c.label, c.ccrBefore);
    bool d5 = std::string(c.label) == "muls_d5";
    ctx.DataRegs[1] = c.src;
    ctx.DataRegs[d5 ? 5 : 0] = c.dst;
    uint32_t cycles = m.Step();
    EXPECT_EQ(ctx.DataRegs[d5 ? 5 : 0], c.product);
    EXPECT_EQ(ctx.StatusReg & 0x1F, c.ccrAfter);
    EXPECT_EQ(cycles, c.cycles);
  }
}

// Quotient and remainder, overflow (V set, N Z C cleared, Dn kept) and the fixed costs; X stays.
TEST_F(MulDiv, Division) {
  struct Case {
    const char* label;  // <op>_src0 (D1 into D0) or divu_d7 (D1 into D7)
    uint32_t dividend, divisor;
    uint16_t ccrBefore;
    uint32_t after;
    uint16_t ccrAfter;
  } cases[] = {
      {"divu_src0", 10, 3, X | N | Z | V | Cf, 0x00010003, X},
      {"divu_src0", 0x20001, 2, N | Z | Cf, 0x20001, V},  // quotient $10000
      {"divu_src0", 0xFFFF0000, 0xFFFF, X, 0xFFFF0000, X | V},
      {"divu_src0", 0xFFFE0001, 0xFFFF, 0, 0x0000FFFF, N},
      {"divu_src0", 0xFFFFFFFF, 0x0001, 0, 0xFFFFFFFF, V},
      {"divu_src0", 0, 0xABCD0005, V | Cf, 0, Z},  // the divisor is the low word
      {"divu_d7", 0x00100000, 0x0100, 0, 0x00001000, 0},
      {"divs_src0", uint32_t(-10), 0xFFFD, 0, 0xFFFF0003, 0},  // -10 / -3 = 3 rem -1
      {"divs_src0", 7, 0xFFFE, X, 0x0001FFFD, X | N},          // 7 / -2 = -3 rem 1
      {"divs_src0", uint32_t(-7), 2, 0, 0xFFFFFFFD, N},        // -7 / 2 = -3 rem -1
      {"divs_src0", 0x8000, 0xFFFF, V, 0x00008000, N},         // -32768, rem 0
      {"divs_src0", 0x8000, 1, N | Z | Cf, 0x8000, V},         // +32768 does not fit
      {"divs_src0", 0x80000000, 0xFFFF, X | N | Z | Cf, 0x80000000, X | V},
      {"divs_src0", 0x80000000, 1, 0, 0x80000000, V},
      {"divs_src0", uint32_t(-65536), 2, 0, 0x00008000, N},
      {"divs_src0", 0x7FFFFFFF, 0x7FFF, 0, 0x7FFFFFFF, V},
      {"divs_src0", 0x3FFF8000, 0x8000, 0, 0x00008001, N},  // 1073709056 / -32768 = -32767
      {"divs_src0", 5, 0xFFFB, 0, 0x0000FFFF, N},           // 5 / -5 = -1
      {"divs_src0", 4, 5, N | Cf, 0x00040000, Z},           // 0 rem 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " " << std::hex << c.dividend << " / " << c.divisor);
    At(c.label, c.ccrBefore);
    bool d7 = std::string(c.label) == "divu_d7";
    ctx.DataRegs[1] = c.divisor;
    ctx.DataRegs[d7 ? 7 : 0] = c.dividend;
    uint32_t cycles = m.Step();
    EXPECT_EQ(ctx.DataRegs[d7 ? 7 : 0], c.after);
    EXPECT_EQ(ctx.StatusReg & 0x1F, c.ccrAfter);
    EXPECT_EQ(cycles, c.label[3] == 's' ? 150u : 133u);
  }
}

// A zero divisor in every source mode: vector 5 with the next instruction's address stacked,
// the condition codes and Dn as they were (the stacked SR holds them), A0 stepped, 38 + EA.
TEST_F(MulDiv, ZeroDivisorTrap) {
  for (const char* op : {"divu", "divs"}) {
    for (int i = 0; i < 11; ++i) {
      std::string label = std::string(op) + "_src" + std::to_string(i);
      SCOPED_TRACE(label);
      for (uint16_t ccr : {uint16_t(X | N | V), uint16_t(Z | Cf)}) {
        At(label, ccr);
        PlaceSource(op, i, 0);
        ctx.DataRegs[1] = i == 0 ? 0xABCD0000 : 0xFFFFFFFF;
        ctx.DataRegs[0] = 0x12345678;
        uint32_t next = i < 10 ? prog.Sym(std::string(op) + "_src" + std::to_string(i + 1))
                               : prog.Sym(label) + 4;
        uint32_t cycles = m.Step();
        EXPECT_EQ(ctx.ProgramCounter, kZeroDivide);
        EXPECT_EQ(ctx.AddrRegs[7], 0x8000u - 6);
        EXPECT_EQ(m.Long(0x8000 - 4), next);
        EXPECT_EQ(m.Word(0x8000 - 6), 0x2700 | ccr);
        EXPECT_EQ(ctx.StatusReg, 0x2700 | ccr);
        EXPECT_EQ(ctx.DataRegs[0], 0x12345678u);
        EXPECT_EQ(ctx.AddrRegs[0], kA0After[i]);
        EXPECT_EQ(cycles, uint32_t(38 + kEATime[i]));
      }
    }
  }
}

}  // namespace
