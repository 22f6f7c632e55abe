// Addition, subtraction and comparison with their condition codes, shared by every handler that
// adds or subtracts (ADD, SUB, ADDX, SUBX, CMP, CMPA, CMPM and the quick and immediate forms).
//
// SZ is the operand size in bytes (1, 2, 4). Operands may carry bits above the size: they are
// ignored. The result is returned on 32 bits; only its low SZ bytes are meaningful (SetDn and
// Write<SZ> drop the rest).
//
// Carry and overflow come from the sign bits of source s, destination d and result r:
//   add: C = (s & d) | (~r & (s | d))     V = (s ^ r) & (d ^ r)
//   sub: C = (s & r) | (~d & (s | r))     V = (s ^ d) & (r ^ d)      (r = d - s [- X])
// Both hold with a carry or borrow coming in, so ADDX/SUBX use them unchanged.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// Bit 0 of the sign bit of `v` at size SZ.
template <int SZ>
M68K_INLINE uint32_t TopBit(uint32_t v) {
  return (v >> (SizeBits(SZ) - 1)) & 1;
}

// d + s [+ carry]: sets N, Z, V, C and X := C.
template <int SZ>
M68K_INLINE uint32_t AddWithFlags(uint32_t s, uint32_t d, uint32_t carry = 0) {
  uint32_t r = d + s + carry;
  SetNZ<SZ>(r);
  L.v = TopBit<SZ>((s ^ r) & (d ^ r));
  L.c = TopBit<SZ>((s & d) | (~r & (s | d)));
  SetX(L.c);
  return r;
}

// d - s [- borrow]: sets N, Z, V, C and X := C.
template <int SZ>
M68K_INLINE uint32_t SubWithFlags(uint32_t s, uint32_t d, uint32_t borrow = 0) {
  uint32_t r = d - s - borrow;
  SetNZ<SZ>(r);
  L.v = TopBit<SZ>((s ^ d) & (r ^ d));
  L.c = TopBit<SZ>((s & r) | (~d & (s | r)));
  SetX(L.c);
  return r;
}

// Flags of d - s: N, Z, V, C; X unchanged (CMP, CMPA, CMPM, CMPI).
template <int SZ>
M68K_INLINE void CompareFlags(uint32_t s, uint32_t d) {
  uint32_t r = d - s;
  SetNZ<SZ>(r);
  L.v = TopBit<SZ>((s ^ d) & (r ^ d));
  L.c = TopBit<SZ>((s & r) | (~d & (s | r)));
}

// ADDX: d + s + X. N, V, C, X as for ADD; Z is cleared by a non-zero result and otherwise kept.
template <int SZ>
M68K_INLINE uint32_t AddExtendWithFlags(uint32_t s, uint32_t d) {
  uint32_t z = L.z;
  uint32_t r = AddWithFlags<SZ>(s, d, FlagX());
  L.z |= z;
  return r;
}

// SUBX: d - s - X. N, V, C, X as for SUB; Z is cleared by a non-zero result and otherwise kept.
template <int SZ>
M68K_INLINE uint32_t SubExtendWithFlags(uint32_t s, uint32_t d) {
  uint32_t z = L.z;
  uint32_t r = SubWithFlags<SZ>(s, d, FlagX());
  L.z |= z;
  return r;
}

}  // namespace m68k
