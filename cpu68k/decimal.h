// Packed-decimal adjustment shared by ABCD, SBCD and NBCD.
//
// The binary sum or difference of two bytes (with X) is corrected digit by digit. The steps are
// defined for every input byte, valid packed decimal or not:
//   1. B = d + s + X (or d - s - X) on 8 bits, noting the carry (borrow) out of bit 7 and the
//      half carry (half borrow) out of bit 3.
//   2. Decimal carry DC = that carry (borrow), or B above $99 (both forms).
//   3. Correction K = $60 when DC, plus 6 when the half carry (borrow) is set or the low digit
//      of B is above 9.
//   4. R = B + K (or B - K), modulo 256.
// Condition codes: C = X = DC; V cleared; N = bit 7 of B (the uncorrected value); Z cleared when
// R is non-zero and otherwise left alone, so a chain of decimal operations leaves Z set only when
// every result byte was zero. NBCD is the subtraction form with d = 0.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

struct DecimalResult {
  uint8_t result;     // R, the corrected byte
  uint8_t binary;     // B, the uncorrected byte (gives N)
  bool decimalCarry;  // DC (gives C and X)
};

constexpr DecimalResult DecimalAdjustAdd(uint32_t d, uint32_t s, uint32_t x) {
  d &= 0xFF;
  s &= 0xFF;
  x &= 1;
  const uint32_t sum = d + s + x;
  const uint32_t b = sum & 0xFF;
  const bool halfCarry = (d & 0x0F) + (s & 0x0F) + x > 0x0F;
  const bool dc = sum > 0xFF || b > 0x99;
  const uint32_t k = (dc ? 0x60u : 0u) + ((halfCarry || (b & 0x0F) > 9) ? 6u : 0u);
  return {uint8_t(b + k), uint8_t(b), dc};
}

constexpr DecimalResult DecimalAdjustSub(uint32_t d, uint32_t s, uint32_t x) {
  d &= 0xFF;
  s &= 0xFF;
  x &= 1;
  const uint32_t b = (d - s - x) & 0xFF;
  const bool halfBorrow = (d & 0x0F) < (s & 0x0F) + x;
  const bool dc = d < s + x || b > 0x99;
  const uint32_t k = (dc ? 0x60u : 0u) + ((halfBorrow || (b & 0x0F) > 9) ? 6u : 0u);
  return {uint8_t(b - k), uint8_t(b), dc};
}

// Applies the decimal condition-code rule to the live flags and returns R.
M68K_INLINE uint32_t ApplyDecimalFlags(const DecimalResult& r) {
  L.c = r.decimalCarry;
  SetX(r.decimalCarry);
  L.v = 0;
  // N from the binary result; Z stays set only while every result byte is zero.
  LiveNZ = NZFlags((r.binary & 0x80) != 0, FlagZ() && r.result == 0);
  return r.result;
}

// ABCD: d + s + X, decimal; sets X, N, Z, V, C by the rule above.
M68K_INLINE uint32_t DecimalAdd(uint32_t d, uint32_t s) {
  return ApplyDecimalFlags(DecimalAdjustAdd(d, s, FlagX()));
}
// SBCD and NBCD (d = 0): d - s - X, decimal; sets X, N, Z, V, C by the rule above.
M68K_INLINE uint32_t DecimalSub(uint32_t d, uint32_t s) {
  return ApplyDecimalFlags(DecimalAdjustSub(d, s, FlagX()));
}

}  // namespace m68k
