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

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "cpu68k/core.h"

namespace m68k {

// The operand type of a size: carry and overflow of an operation without a carry coming in are
// then the host's own (one add or subtract, its carry and overflow flags read directly).
template <int SZ>
using SizedU = std::conditional_t<SZ == 1, uint8_t, std::conditional_t<SZ == 2, uint16_t, uint32_t>>;
template <int SZ>
using SizedS = std::make_signed_t<SizedU<SZ>>;

#if !M68K_REGISTER_STATE
// The portable forms, for builds that keep the live state in memory.

// Bit 0 of the sign bit of `v` at size SZ.
template <int SZ>
M68K_INLINE uint32_t TopBit(uint32_t v) {
  return (v >> (SizeBits(SZ) - 1)) & 1;
}

// d + s or d - s at size SZ with the host's carry (borrow) and overflow, from the compiler's
// overflow builtins: N, Z, V and C stored, and X := C unless COMPARE; the result's low SZ bytes
// returned. The barrier keeps the flag stores scalar (a vector of them would be packed from
// registers at a cost higher than the stores themselves).
template <int SZ, bool SUB, bool COMPARE = false>
M68K_INLINE uint32_t PortableArith(uint32_t s, uint32_t d) {
  SizedU<SZ> r;
  SizedS<SZ> rs;
  uint8_t v, c;
  if constexpr (SUB) {
    c = __builtin_sub_overflow(SizedU<SZ>(d), SizedU<SZ>(s), &r);
    v = __builtin_sub_overflow(SizedS<SZ>(d), SizedS<SZ>(s), &rs);
  } else {
    c = __builtin_add_overflow(SizedU<SZ>(d), SizedU<SZ>(s), &r);
    v = __builtin_add_overflow(SizedS<SZ>(d), SizedS<SZ>(s), &rs);
  }
  asm("" : "+q"(v), "+q"(c));
  LiveNZ = NZValue<SZ>(r);
  L.v = v;
  L.c = c;
  if constexpr (!COMPARE) RS.XFlag = c;  // c is 0 or 1
  return r;
}
#endif

#if M68K_REGISTER_STATE
// d + s or d - s at size SZ, the host's overflow and carry (borrow) set into the low and high
// byte of vc: V and C as they lie in L (v, then c), stored with one 16-bit move. With CARRY, the
// host's carry is set from x (0 or 1) first and the add or subtract takes it in: d + s + x or
// d - s - x.
static_assert(offsetof(LiveState, c) == offsetof(LiveState, v) + 1);
template <int SZ, bool SUB, bool CARRY = false>
M68K_INLINE uint32_t HostArithVC(uint32_t s, uint32_t d, uint32_t& vc, uint32_t x = 0) {
  uint32_t res = d;
  const SizedU<SZ> src = SizedU<SZ>(s);
#define M68K_ARITH(insn, carryInsn, mod)                                                        \
  if constexpr (CARRY)                                                                          \
    asm("btl $0, %k[x]\n\t" carryInsn " %" mod "[s], %" mod "[r]\n\tseto %b[vc]\n\tsetc %h[vc]" \
        : [r] "+r"(res), [vc] "=Q"(vc)                                                          \
        : [s] "ri"(src), [x] "r"(x)                                                             \
        : "cc");                                                                                \
  else                                                                                          \
    asm(insn " %" mod "[s], %" mod "[r]\n\tseto %b[vc]\n\tsetc %h[vc]"                          \
        : [r] "+r"(res), [vc] "=Q"(vc)                                                          \
        : [s] "ri"(src)                                                                         \
        : "cc")
  if constexpr (SZ == 1) {
    if constexpr (SUB) M68K_ARITH("subb", "sbbb", "b");
    else M68K_ARITH("addb", "adcb", "b");
  } else if constexpr (SZ == 2) {
    if constexpr (SUB) M68K_ARITH("subw", "sbbw", "w");
    else M68K_ARITH("addw", "adcw", "w");
  } else {
    if constexpr (SUB) M68K_ARITH("subl", "sbbl", "k");
    else M68K_ARITH("addl", "adcl", "k");
  }
#undef M68K_ARITH
  return uint32_t(SizedU<SZ>(res));
}
M68K_INLINE void StoreVC(uint32_t vc) {
  const uint16_t both = uint16_t(vc);
  std::memcpy(&L.v, &both, 2);
}
// d + s or d - s at size SZ with N, Z, V and C set from one host add or subtract; vc as
// HostArithVC leaves it (the carry in its high byte).
template <int SZ, bool SUB>
M68K_INLINE uint32_t ArithNZVC(uint32_t s, uint32_t d, uint32_t& vc) {
  const uint32_t r = HostArithVC<SZ, SUB>(s, d, vc);
  SetNZ<SZ>(r);
  StoreVC(vc);
  return r;
}
#endif

// d + s (or d - s): N, Z, V, C and X := C (no carry in).
template <int SZ, bool SUB = false>
M68K_INLINE uint32_t AddWithFlags(uint32_t s, uint32_t d) {
#if M68K_REGISTER_STATE
  uint32_t vc;
  const uint32_t r = ArithNZVC<SZ, SUB>(s, d, vc);
  RS.XFlag = uint8_t(vc >> 8);
  return r;
#else
  return PortableArith<SZ, SUB>(s, d);
#endif
}
template <int SZ>
M68K_INLINE uint32_t SubWithFlags(uint32_t s, uint32_t d) {
  return AddWithFlags<SZ, true>(s, d);
}

// Flags of d - s: N, Z, V, C; X unchanged (CMP, CMPA, CMPM, CMPI).
template <int SZ>
M68K_INLINE void CompareFlags(uint32_t s, uint32_t d) {
#if M68K_REGISTER_STATE
  uint32_t vc;
  ArithNZVC<SZ, true>(s, d, vc);
#else
  PortableArith<SZ, true, true>(s, d);
#endif
}

// ADDX (d + s + X) and SUBX (d - s - X): N, V, C, X as for ADD and SUB; Z is cleared by a
// non-zero result and otherwise kept. With the live state in registers, one host add or
// subtract with carry.
template <int SZ, bool SUB>
M68K_INLINE uint32_t ExtendWithFlags(uint32_t s, uint32_t d) {
#if M68K_REGISTER_STATE
  const uint32_t zClear = !FlagZ();
  uint32_t vc;
  const uint32_t r = HostArithVC<SZ, SUB, true>(s, d, vc, FlagX());
  LiveNZ = NZValue<SZ>(r) | zClear;
  StoreVC(vc);
  RS.XFlag = uint8_t(vc >> 8);
  return r;
#else
  const uint32_t zClear = !FlagZ();
  const uint32_t r = SUB ? d - s - FlagX() : d + s + FlagX();
  LiveNZ = NZValue<SZ>(r) | zClear;
  if constexpr (SUB) {
    L.v = uint8_t(TopBit<SZ>((s ^ d) & (r ^ d)));
    L.c = uint8_t(TopBit<SZ>((s & r) | (~d & (s | r))));
  } else {
    L.v = uint8_t(TopBit<SZ>((s ^ r) & (d ^ r)));
    L.c = uint8_t(TopBit<SZ>((s & d) | (~r & (s | d))));
  }
  SetX(L.c);
  return r;
#endif
}
template <int SZ>
M68K_INLINE uint32_t AddExtendWithFlags(uint32_t s, uint32_t d) {
  return ExtendWithFlags<SZ, false>(s, d);
}
template <int SZ>
M68K_INLINE uint32_t SubExtendWithFlags(uint32_t s, uint32_t d) {
  return ExtendWithFlags<SZ, true>(s, d);
}

}  // namespace m68k
