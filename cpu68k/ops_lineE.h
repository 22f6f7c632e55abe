// Handlers of line E: ASL, ASR, LSL, LSR, ROXL, ROXR, ROL, ROR.
//
// Register form: Dn shifted by an immediate count 1-8 (fixed per handler) or by the count in
// Dc modulo 64 (Dc fixed per handler, Dn decoded at run time). Memory form: one word shifted by
// one bit. Every count is done at once (no per-bit loop); ASL's V comes from the bits that pass
// through the sign position, taken in one test.
#pragma once

#include <bit>
#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// Shift/rotate type (bits 3-4 of the register form, bits 9-10 of the memory form).
enum : int { kShiftAS = 0, kShiftLS = 1, kShiftROX = 2, kShiftRO = 3 };

// Shifts or rotates `v` (the operand at size SZ, zero-extended) by `n` (1-63), sets N, Z, V, C
// and, for every type but RO, X; returns the result at size SZ. With a constant `n` the whole
// computation folds to a few instructions. Every shift below stays under 64 bits on a 64-bit
// value, so counts up to 63 are defined behaviour for each size.
template <int SZ, int TYPE, bool LEFT>
M68K_INLINE uint32_t ShiftRotate(uint32_t v, unsigned n) {
  constexpr unsigned s = SizeBits(SZ);
  constexpr uint32_t mask = SizeMask(SZ);
  uint32_t r, c;
  L.v = 0;
  if constexpr (TYPE == kShiftAS || TYPE == kShiftLS) {
    if constexpr (LEFT) {
      const uint64_t w = uint64_t(v) << n;
      r = uint32_t(w) & mask;
      c = uint32_t(w >> s) & 1;  // bit s - n of v; 0 once n > s
      if constexpr (TYPE == kShiftAS) {
        // V: the most significant bit changes at some step iff the n + 1 bits that pass through
        // it (bits s-1 down to s-1-n, zeros below bit 0) are not all equal.
        const int64_t top = int64_t(uint64_t(v) << (64 - s)) >> (63 - n);
        L.v = uint64_t(top) + 1 > 1;
      }
    } else if constexpr (TYPE == kShiftAS) {
      const int64_t t = int64_t(int32_t(SignExtend<SZ>(v))) >> (n - 1);
      c = uint32_t(t) & 1;  // the sign once n > s
      r = uint32_t(t >> 1) & mask;
    } else {
      const uint64_t t = uint64_t(v) >> (n - 1);
      c = uint32_t(t) & 1;
      r = uint32_t(t >> 1);
    }
    SetX(c);
  } else if constexpr (TYPE == kShiftRO) {
    if constexpr (SZ == 4) {
      r = LEFT ? std::rotl(v, int(n)) : std::rotr(v, int(n));
    } else {
      const unsigned k = n & (s - 1);
      r = LEFT ? ((v << k) | (v >> (s - k))) & mask : ((v >> k) | (v << (s - k))) & mask;
    }
    c = LEFT ? (r & 1) : (r >> (s - 1));
  } else {
    // ROXL/ROXR: X above the operand's most significant bit forms one (s + 1)-bit value.
    constexpr uint64_t wmask = (uint64_t(1) << (s + 1)) - 1;
    const unsigned k = n % (s + 1);
    const uint64_t w = (uint64_t(FlagX()) << s) | v;
    const uint64_t t = LEFT ? ((w << k) | (w >> (s + 1 - k))) & wmask
                            : ((w >> k) | (w << (s + 1 - k))) & wmask;
    r = uint32_t(t) & mask;
    c = uint32_t(t >> s);
    SetX(c);
  }
  L.c = c;
  SetNZ<SZ>(r);
  return r;
}

template <uint32_t KEY>
void ExecLineE(uint32_t op) {
  constexpr bool LEFT = (KEY & 0x100) != 0;
  if constexpr (OpSize6(KEY) != 3) {
    // Register form: <op>.<size> #n,Dn or <op>.<size> Dc,Dn.
    constexpr int SZ = SizeBytes(OpSize6(KEY));
    constexpr int TYPE = int(KEY >> 3) & 3;
    constexpr int32_t kBase = SZ == 4 ? 8 : 6;
    const unsigned r = unsigned(OpReg(op));
    if constexpr (!(KEY & 0x20)) {
      constexpr unsigned n = OpReg9(KEY) ? unsigned(OpReg9(KEY)) : 8u;
      SetDn<SZ>(r, ShiftRotate<SZ, TYPE, LEFT>(D(r) & SizeMask(SZ), n));
      Charge(kBase + 2 * int32_t(n));
    } else {
      const unsigned n = D(OpReg9(KEY)) & 63;  // read before Dn changes (Dc may be Dn)
      const uint32_t v = D(r) & SizeMask(SZ);
      if (M68K_UNLIKELY(n == 0)) {
        // Operand and X unchanged; C = X for the rotations through X, else 0.
        SetNZ<SZ>(v);
        L.v = 0;
        L.c = TYPE == kShiftROX ? FlagX() : 0;
        Charge(kBase);
        return;
      }
      SetDn<SZ>(r, ShiftRotate<SZ, TYPE, LEFT>(v, n));
      Charge(kBase + 2 * int32_t(n));
    }
  } else {
    // Memory form: <op>.W <ea>, one bit. (An)+ and -(An) update An after the write.
    constexpr int TYPE = int(KEY >> 9) & 3;
    constexpr int MODE = OpMode(KEY);
    constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
    const unsigned reg = unsigned(OpReg(op));
    uint32_t a;
    if constexpr (MODE == mPostInc) a = A(reg);
    else if constexpr (MODE == mPreDec) a = A(reg) - 2;
    else a = EAAddr<2, MODE, X>(reg);
    BusWriteWord(a, ShiftRotate<2, TYPE, LEFT>(BusReadWord(a), 1));
    if constexpr (MODE == mPostInc) A(reg) = a + 2;
    else if constexpr (MODE == mPreDec) A(reg) = a;
    Charge(8 + EATime<2, MODE, X>());
  }
}

}  // namespace m68k
