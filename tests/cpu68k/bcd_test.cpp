// Decimal arithmetic: the packed-decimal adjustment (ABCD, SBCD, NBCD share it) and the ABCD,
// SBCD and EXG instructions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu68k/decimal.h"
#include "harness.h"

using m68k::DecimalAdjustAdd;
using m68k::DecimalAdjustSub;
using namespace m68ktest;

namespace {

// Valid packed-decimal inputs: R is the decimal sum or difference modulo 100 and DC its decimal
// carry or borrow, for every pair of bytes and both X values.
TEST(DecimalAdjust, ValidDigitsGiveDecimalArithmetic) {
  for (uint32_t d = 0; d < 100; ++d)
    for (uint32_t s = 0; s < 100; ++s)
      for (uint32_t x = 0; x < 2; ++x) {
        const uint32_t bd = (d / 10) << 4 | (d % 10), bs = (s / 10) << 4 | (s % 10);
        auto bcd = [](uint32_t v) { return uint32_t((v / 10) << 4 | (v % 10)); };
        auto a = DecimalAdjustAdd(bd, bs, x);
        uint32_t sum = d + s + x;
        ASSERT_EQ(a.result, bcd(sum % 100)) << d << "+" << s << "+" << x;
        ASSERT_EQ(a.decimalCarry, sum >= 100) << d << "+" << s << "+" << x;
        auto b = DecimalAdjustSub(bd, bs, x);
        int diff = int(d) - int(s) - int(x);
        ASSERT_EQ(b.result, bcd(uint32_t((diff + 100) % 100))) << d << "-" << s << "-" << x;
        ASSERT_EQ(b.decimalCarry, diff < 0) << d << "-" << s << "-" << x;
      }
}

// The rule's own cases, invalid digits among them; N comes from the uncorrected byte B.
TEST(DecimalAdjust, TableOfCases) {
  struct Case {
    bool sub;
    uint32_t d, s, x;
    uint8_t result, binary;
    bool dc;
  } cases[] = {
      {false, 0x99, 0x01, 0, 0x00, 0x9A, true},   // B above $99 carries; N from B
      {false, 0x45, 0x54, 1, 0x00, 0x9A, true},
      {false, 0x12, 0x34, 0, 0x46, 0x46, false},
      {false, 0x09, 0x01, 0, 0x10, 0x0A, false},  // low digit above 9
      {false, 0x80, 0x80, 0, 0x60, 0x00, true},   // binary carry
      {false, 0x99, 0x99, 1, 0x99, 0x33, true},   // carry and half carry
      {false, 0x00, 0x00, 0, 0x00, 0x00, false},
      {false, 0x00, 0x00, 1, 0x01, 0x01, false},
      {false, 0x0F, 0x0F, 0, 0x24, 0x1E, false},  // invalid digits: half carry
      {false, 0xFF, 0x00, 0, 0x65, 0xFF, true},   // invalid digits: both corrections
      {false, 0xAA, 0x00, 0, 0x10, 0xAA, true},
      {true, 0x00, 0x01, 0, 0x99, 0xFF, true},
      {true, 0x42, 0x17, 0, 0x25, 0x2B, false},
      {true, 0x10, 0x01, 0, 0x09, 0x0F, false},
      {true, 0x00, 0x99, 1, 0x00, 0x66, true},
      {true, 0xA0, 0x00, 0, 0x40, 0xA0, true},    // B above $99 borrows too
      {true, 0x0A, 0x00, 0, 0x04, 0x0A, false},   // invalid low digit
      {true, 0x00, 0x00, 1, 0x99, 0xFF, true},    // NBCD of 0 with X set
      {true, 0x00, 0xFF, 0, 0x9B, 0x01, true},
      {true, 0x00, 0x00, 0, 0x00, 0x00, false},
  };
  for (const auto& c : cases) {
    auto r = c.sub ? DecimalAdjustSub(c.d, c.s, c.x) : DecimalAdjustAdd(c.d, c.s, c.x);
    SCOPED_TRACE(testing::Message() << (c.sub ? "sub " : "add ") << std::hex << c.d << "," << c.s
                                    << "," << c.x);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.binary, c.binary);
    EXPECT_EQ(r.decimalCarry, c.dc);
  }
}

auto& ctx = M68000Context;

class Bcd : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("bcd", 0x1000);
    m.LoadProgram(prog);
  }
  void At(const std::string& label, uint16_t ccr = 0) {
    ASSERT_EQ(m.Reset(0x8000, prog.Sym(label)), ResetDone);
    ctx.StatusReg = uint16_t(0x2700 | ccr);
    ctx.CycleCount = 0;
  }
  TestMachine m;
  Program prog;
};

// ABCD/SBCD D0,D1 through the instruction: the low byte of D1 only, X as input, N from the
// uncorrected byte, V cleared, Z cleared by a non-zero result and otherwise kept; 6 cycles.
TEST_F(Bcd, RegisterForm) {
  struct Case {
    const char* label;
    uint8_t d, s;
    uint16_t ccrBefore;
    uint8_t result;
    uint16_t ccrAfter;
  } cases[] = {
      {"abcd_reg", 0x99, 0x01, Z | V, 0x00, X | N | Z | Cf},
      {"abcd_reg", 0x99, 0x01, 0, 0x00, X | N | Cf},
      {"abcd_reg", 0x45, 0x54, X, 0x00, X | N | Cf},
      {"abcd_reg", 0x12, 0x34, N | Z | V | Cf, 0x46, 0},
      {"abcd_reg", 0x09, 0x01, 0, 0x10, 0},
      {"abcd_reg", 0x80, 0x80, Z, 0x60, X | Cf},
      {"abcd_reg", 0x99, 0x99, X, 0x99, X | Cf},
      {"abcd_reg", 0x00, 0x00, Z | V, 0x00, Z},
      {"abcd_reg", 0x00, 0x00, X | Z, 0x01, 0},
      {"sbcd_reg", 0x00, 0x01, Z, 0x99, X | N | Cf},
      {"sbcd_reg", 0x42, 0x17, X | Cf, 0x24, 0},  // X borrows one more
      {"sbcd_reg", 0x42, 0x17, 0, 0x25, 0},
      {"sbcd_reg", 0x10, 0x01, V, 0x09, 0},
      {"sbcd_reg", 0x00, 0x99, X | Z, 0x00, X | Z | Cf},
      {"sbcd_reg", 0xA0, 0x00, 0, 0x40, X | N | Cf},  // B above $99 borrows
      {"sbcd_reg", 0x25, 0x25, N | Z, 0x00, Z},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " " << std::hex << int(c.d) << "," << int(c.s) << " ccr "
                                    << c.ccrBefore);
    At(c.label, c.ccrBefore);
    ctx.DataRegs[0] = 0xCAFE1200u | c.s;
    ctx.DataRegs[1] = 0x89ABCD00u | c.d;
    EXPECT_EQ(m.Step(), 6u);
    EXPECT_EQ(ctx.DataRegs[1], 0x89ABCD00u | c.result);
    EXPECT_EQ(ctx.DataRegs[0], 0xCAFE1200u | c.s);
    EXPECT_EQ(ctx.StatusReg & 0x1F, c.ccrAfter);
  }
  // The same register on both sides: $45 + $45 = $90.
  At("abcd_same", Z);
  ctx.DataRegs[3] = 0x77777745;
  EXPECT_EQ(m.Step(), 6u);
  EXPECT_EQ(ctx.DataRegs[3], 0x77777790u);
  EXPECT_EQ(ctx.StatusReg & 0x1F, N);
}

// -(Ay),-(Ax): source byte at Ay - 1, destination at Ax - 1 (2 for A7), read after the source's
// register has moved, so with x = y the register is decremented twice; 18 cycles.
TEST_F(Bcd, MemoryForm) {
  struct Case {
    const char* label;
    int ry, rx;
    uint32_t ryBefore, rxBefore;
    uint32_t srcAddr, dstAddr, ryAfter, rxAfter;
    uint8_t src, dst, result;
  } cases[] = {
      {"abcd_mem", 0, 1, 0x3001, 0x3101, 0x3000, 0x3100, 0x3000, 0x3100, 0x27, 0x15, 0x42},
      {"sbcd_mem", 0, 1, 0x3001, 0x3101, 0x3000, 0x3100, 0x3000, 0x3100, 0x27, 0x15, 0x88},
      {"abcd_a7a7", 7, 7, 0x7004, 0x7004, 0x7002, 0x7000, 0x7000, 0x7000, 0x27, 0x15, 0x42},
      {"abcd_a0a0", 0, 0, 0x3002, 0x3002, 0x3001, 0x3000, 0x3000, 0x3000, 0x27, 0x15, 0x42},
      {"sbcd_a2a7", 2, 7, 0x3001, 0x7002, 0x3000, 0x7000, 0x3000, 0x7000, 0x27, 0x15, 0x88},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    At(c.label);
    const uint32_t watched[] = {0x2FFE, 0x3000, 0x3002, 0x30FE, 0x3100, 0x3102, 0x6FFE, 0x7000, 0x7002, 0x7004};
    for (uint32_t a : watched) m.SetWord(a, 0xEEEE);
    m.SetByte(c.srcAddr, c.src);
    m.SetByte(c.dstAddr, c.dst);
    ctx.AddrRegs[c.ry] = c.ryBefore;
    ctx.AddrRegs[c.rx] = c.rxBefore;
    EXPECT_EQ(m.Step(), 18u);
    EXPECT_EQ(m.Byte(c.dstAddr), c.result);
    EXPECT_EQ(m.Byte(c.srcAddr), c.src);
    EXPECT_EQ(ctx.AddrRegs[c.ry], c.ryAfter);
    EXPECT_EQ(ctx.AddrRegs[c.rx], c.rxAfter);
    for (uint32_t w : watched)
      for (uint32_t a : {w, w + 1}) {
        if (a != c.srcAddr && a != c.dstAddr) {
          EXPECT_EQ(m.Byte(a), 0xEE) << std::hex << a;
        }
      }
  }
}

// Multi-byte chains: X carries between bytes and Z, set before the chain, survives only when
// every result byte is zero.
TEST_F(Bcd, MultiByteChain) {
  struct Case {
    const char* start;
    const char* end;
    uint32_t a, b;  // (A1) := b +/- a, big-endian packed decimal
    uint16_t ccrBefore;
    uint32_t result;
    uint16_t ccrAfter;
  } cases[] = {
      {"add4", "add4_end", 0x00000001, 0x99999999, Z, 0x00000000, X | N | Z | Cf},
      {"add4", "add4_end", 0x00000000, 0x00000000, Z, 0x00000000, Z},
      {"add4", "add4_end", 0x00000000, 0x00000000, 0, 0x00000000, 0},  // Z is never set by the chain
      {"add4", "add4_end", 0x00010000, 0x00000000, Z, 0x00010000, 0},
      {"add4", "add4_end", 0x12345678, 0x87654321, Z, 0x99999999, N},
      {"add4", "add4_end", 0x00000000, 0x00000000, X | Z, 0x00000001, 0},
      {"sub4", "sub4_end", 0x00000001, 0x00000000, Z, 0x99999999, X | N | Cf},
      {"sub4", "sub4_end", 0x12345678, 0x12345678, Z, 0x00000000, Z},
      {"sub4", "sub4_end", 0x00005000, 0x00010000, Z, 0x00005000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << std::hex << c.b << " " << c.a);
    At(c.start, c.ccrBefore);
    m.SetLong(0x3000, c.a);
    m.SetLong(0x3100, c.b);
    ctx.AddrRegs[0] = 0x3004;
    ctx.AddrRegs[1] = 0x3104;
    EXPECT_EQ(m.RunUntil(prog.Sym(c.start), prog.Sym(c.end)), 4u * 18);
    EXPECT_EQ(m.Long(0x3100), c.result);
    EXPECT_EQ(m.Long(0x3000), c.a);
    EXPECT_EQ(ctx.AddrRegs[0], 0x3000u);
    EXPECT_EQ(ctx.AddrRegs[1], 0x3100u);
    EXPECT_EQ(ctx.StatusReg & 0x1F, c.ccrAfter);
  }
}

// ABCD -(A0),-(A1) on a device region: source read, destination read, destination write.
TEST(BcdDevice, MemoryFormAccessOrder) {
  TestMachine m;
  std::vector<std::string> log;
  m.AddDevice({0xFF8800, 0xFF88FF,
               [&](uint32_t a, bool) {
                 log.push_back((testing::Message() << "r" << std::hex << (a & 0xFF)).GetString());
                 return uint32_t(a & 1 ? 0x19 : 0x23);
               },
               [&](uint32_t a, uint32_t v, bool) {
                 log.push_back((testing::Message() << "w" << std::hex << (a & 0xFF) << "=" << v).GetString());
               }});
  m.Install();
  Program prog = Program::Load("bcd", 0x1000);
  m.LoadProgram(prog);
  ASSERT_EQ(m.Reset(0x8000, prog.Sym("abcd_mem")), ResetDone);
  M68000Context.AddrRegs[0] = 0xFF8812;  // source byte at $11: $19
  M68000Context.AddrRegs[1] = 0xFF8821;  // destination byte at $20: $23
  EXPECT_EQ(m.Step(), 18u);
  EXPECT_EQ(log, (std::vector<std::string>{"r11", "r20", "w20=42"}));  // $19 + $23 = $42
}

// EXG in its three forms: whole registers, no flag changed, 6 cycles; A7 is the stack pointer of
// the running mode and the other one is never touched.
TEST_F(Bcd, Exchange) {
  struct Case {
    const char* label;
    bool user;
  } cases[] = {{"exg_dd", false}, {"exg_aa", false}, {"exg_da", false}, {"exg_d0a7", false},
               {"exg_d0a7", true}, {"exg_d3d3", false}, {"exg_a7a7", true}, {"exg_d7d0", false}};
  for (const auto& c : cases) {
    for (uint16_t ccr : {uint16_t(0), uint16_t(X | N | Z | V | Cf)}) {
      SCOPED_TRACE(testing::Message() << c.label << (c.user ? " user" : " supervisor") << " ccr " << ccr);
      At(c.label);
      uint32_t d[8], a[8];
      for (int i = 0; i < 8; ++i) {
        d[i] = ctx.DataRegs[i] = 0x11111111u * uint32_t(i) + 0x01020304u;
        a[i] = ctx.AddrRegs[i] = 0x80000000u + 0x10101u * uint32_t(i);
      }
      ctx.InactiveSP = 0xDEADBEEF;
      ctx.StatusReg = uint16_t((c.user ? 0x0000 : 0x2700) | ccr);
      EXPECT_EQ(m.Step(), 6u);
      std::string l = c.label;
      if (l == "exg_dd") std::swap(d[0], d[1]);
      if (l == "exg_aa") std::swap(a[0], a[1]);
      if (l == "exg_da") std::swap(d[2], a[3]);
      if (l == "exg_d0a7") std::swap(d[0], a[7]);
      if (l == "exg_d7d0") std::swap(d[7], d[0]);
      for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(ctx.DataRegs[i], d[i]) << "D" << i;
        EXPECT_EQ(ctx.AddrRegs[i], a[i]) << "A" << i;
      }
      EXPECT_EQ(ctx.InactiveSP, 0xDEADBEEFu);
      EXPECT_EQ(ctx.StatusReg, (c.user ? 0x0000 : 0x2700) | ccr);
    }
  }
}

}  // namespace
