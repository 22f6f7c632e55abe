// Handlers of lines 8 and C: OR and AND (both directions, three sizes), DIVU and DIVS (line 8),
// MULU and MULS (line C), SBCD (line 8), ABCD and EXG (line C).
#pragma once

#include "cpu68k/core.h"
#include "cpu68k/decimal.h"

namespace m68k {
namespace line8c {

// Ones in a 16-bit value (no library call on hosts without a population-count instruction).
M68K_INLINE uint32_t BitCount16(uint32_t v) {
  v = v - ((v >> 1) & 0x5555);
  v = (v & 0x3333) + ((v >> 2) & 0x3333);
  v = (v + (v >> 4)) & 0x0F0F;
  return (v + (v >> 8)) & 0x1F;
}

template <bool AND>
M68K_INLINE uint32_t Logic(uint32_t a, uint32_t b) {
  if constexpr (AND) return a & b;
  else return a | b;
}

// OR/AND ea,Dn. .B/.W: 4 + EA; .L: 6 + EA, 8 + EA from Dn or #imm.
template <bool AND, int SZ, int MODE, int X>
M68K_INLINE void LogicToDn(unsigned n, unsigned reg) {
  uint32_t r = Logic<AND>(D(n), ReadSource<SZ, MODE, X>(reg)) & SizeMask(SZ);
  SetDn<SZ>(n, r);
  SetLogicFlags<SZ>(r);
  constexpr bool wide = MODE == mDn || (MODE == mExt && X == xImm);
  Charge((SZ == 4 ? (wide ? 8 : 6) : 4) + EATime<SZ, MODE, X>());
}

// OR/AND Dn,ea (memory alterable): read, combine, write at one address; the (An)+/-(An)
// register update comes after the write. .B/.W: 8 + EA; .L: 12 + EA.
template <bool AND, int SZ, int MODE, int X>
M68K_INLINE void LogicToEA(unsigned n, unsigned reg) {
  uint32_t a = OperandAddress<SZ, MODE, X>(reg);
  uint32_t r = Logic<AND>(Read<SZ>(a), D(n)) & SizeMask(SZ);
  SetLogicFlags<SZ>(r);
  Write<SZ>(a, r);
  StepAddressRegister<SZ, MODE>(reg, a);
  Charge((SZ == 4 ? 12 : 8) + EATime<SZ, MODE, X>());
}

// MULU/MULS ea,Dn: 38 + 2n + EA, n = the one bits of the source (MULU) or the 0/1 changes
// along the source with a 0 appended below bit 0 (MULS).
template <bool SIGNED, int MODE, int X>
M68K_INLINE void Multiply(unsigned n, unsigned reg) {
  uint32_t s = ReadSource<2, MODE, X>(reg);
  uint32_t p;
  int bits;
  if constexpr (SIGNED) {
    p = uint32_t(int32_t(int16_t(uint16_t(s))) * int32_t(int16_t(uint16_t(D(n)))));
    bits = BitCount16((s ^ (s << 1)) & 0xFFFF);
  } else {
    p = s * (D(n) & 0xFFFF);
    bits = BitCount16(s);
  }
  D(n) = p;
  SetLogicFlags<4>(p);
  Charge(38 + 2 * bits + EATime<2, MODE, X>());
}

// DIVU/DIVS ea,Dn: a fixed cost whatever the operands (133 or 150 + EA); a zero divisor takes
// vector 5 with the flags and Dn untouched (38 + EA); an overflow sets V, clears N, Z, C and
// leaves Dn.
template <bool SIGNED, int MODE, int X>
M68K_INLINE void Divide(unsigned n, unsigned reg) {
  uint32_t s = ReadSource<2, MODE, X>(reg);
  if (M68K_UNLIKELY(s == 0)) {
    RaiseException(5);
    Charge(38 + EATime<2, MODE, X>());
    return;
  }
  uint32_t q, r;
  bool overflow;
  if constexpr (SIGNED) {
    // 64-bit, so that $80000000 / -1 stays defined.
    int64_t dividend = int32_t(D(n)), divisor = int16_t(uint16_t(s));
    int64_t sq = dividend / divisor;
    overflow = sq < -32768 || sq > 32767;
    q = uint32_t(sq);
    r = uint32_t(dividend % divisor);
  } else {
    q = D(n) / s;
    r = D(n) % s;
    overflow = q > 0xFFFF;
  }
  if (overflow) {
    LiveNZ = 1;  // N and Z clear
    L.v = 1;
    L.c = 0;
  } else {
    D(n) = (r << 16) | (q & 0xFFFF);
    SetLogicFlags<2>(q);
  }
  Charge((SIGNED ? 150 : 133) + EATime<2, MODE, X>());
}

// ABCD/SBCD Dy,Dx (x fixed, y decoded at run time): 6.
template <bool ADD>
M68K_INLINE void DecimalRegister(unsigned x, unsigned y) {
  uint32_t d = D(x) & 0xFF, s = D(y) & 0xFF;
  SetDn<1>(x, ADD ? DecimalAdd(d, s) : DecimalSub(d, s));
  Charge(6);
}

// ABCD/SBCD -(Ay),-(Ax): 18. With x = y the register is decremented twice.
template <bool ADD>
M68K_INLINE void DecimalMemory(unsigned x, unsigned y) {
  uint32_t sa = A(y) - AddrStep<1>(y);
  uint32_t s = BusReadByte(sa);
  A(y) = sa;
  uint32_t da = A(x) - AddrStep<1>(x);
  uint32_t d = BusReadByte(da);
  BusWriteByte(da, ADD ? DecimalAdd(d, s) : DecimalSub(d, s));
  A(x) = da;
  Charge(18);
}

M68K_INLINE void Exchange(uint32_t& a, uint32_t& b) {
  uint32_t t = a;
  a = b;
  b = t;
  Charge(6);
}

template <uint32_t KEY, bool LINE_C>
M68K_INLINE void ExecLogicLine(uint32_t op) {
  constexpr int opmode = OpMode6(KEY), mode = OpMode(KEY);
  constexpr int X = mode == mExt ? int(KEY & 7) : 0;
  constexpr unsigned n = unsigned(OpReg9(KEY));
  const unsigned reg = unsigned(OpReg(op));
  if constexpr (opmode <= 2) {
    LogicToDn<LINE_C, SizeBytes(opmode), mode, X>(n, reg);
  } else if constexpr (opmode == 3 || opmode == 7) {
    if constexpr (LINE_C) Multiply<opmode == 7, mode, X>(n, reg);
    else Divide<opmode == 7, mode, X>(n, reg);
  } else if constexpr (mode == mDn) {
    if constexpr (opmode == 4) DecimalRegister<LINE_C>(n, reg);
    else Exchange(D(n), D(reg));  // EXG Dx,Dy (line C, opmode 5)
  } else if constexpr (mode == mAn) {
    if constexpr (opmode == 4) DecimalMemory<LINE_C>(n, reg);
    else if constexpr (opmode == 5) Exchange(A(n), A(reg));  // EXG Ax,Ay
    else Exchange(D(n), A(reg));                              // EXG Dx,Ay
  } else {
    LogicToEA<LINE_C, SizeBytes(opmode - 4), mode, X>(n, reg);
  }
}

}  // namespace line8c

// Line 8: OR, DIVU, DIVS, SBCD.
template <uint32_t KEY>
void ExecLine8(uint32_t op) {
  line8c::ExecLogicLine<KEY, false>(op);
}

// Line C: AND, MULU, MULS, ABCD, EXG.
template <uint32_t KEY>
void ExecLineC(uint32_t op) {
  line8c::ExecLogicLine<KEY, true>(op);
}

}  // namespace m68k
