// Decimal arithmetic: the packed-decimal adjustment (ABCD, SBCD, NBCD share it) and the ABCD,
// SBCD and EXG instructions.
#include <gtest/gtest.h>

#include "cpu68k/decimal.h"

using m68k::DecimalAdjustAdd;
using m68k::DecimalAdjustSub;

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

}  // namespace
