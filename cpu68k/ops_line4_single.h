// Handlers of line 4's single-operand and register instructions: NEGX, CLR, NEG, NOT, TST, NBCD,
// SWAP, EXT, TAS, CHK, LEA, PEA and MOVEM.
#pragma once


#include "cpu68k/core.h"
#include "cpu68k/decimal.h"

namespace m68k {

namespace single {

// ---------------------------------------------------------------- shared steps
// Read-modify-write of a data-alterable operand: one read and one write of its size.
template <int SZ, int MODE, int X, class F>
M68K_INLINE void Modify(unsigned r, F f) {
  if constexpr (MODE == mDn) {
    SetDn<SZ>(r, f(D(r) & SizeMask(SZ)));
  } else {
    uint32_t a = EAAddr<SZ, MODE, X>(r);
    Write<SZ>(a, f(Read<SZ>(a)));
  }
}

// Sign bit of a value at the operand size, as 0 or 1.
template <int SZ>
M68K_INLINE uint32_t Top(uint32_t v) {
  return (v >> (SizeBits(SZ) - 1)) & 1;
}

// The register file D0-D7, A0-A7 by number 0-15 (MOVEM walks it in one loop).
M68K_INLINE uint32_t& RegFile(unsigned i) { return Reg(i); }

// Cost of a form with a data-register and a memory version.
template <int SZ, int MODE, int X>
constexpr int Cost(int dn, int memBase) {
  return MODE == mDn ? dn : memBase + EATime<SZ, MODE, X>();
}

// ---------------------------------------------------------------- instructions
template <int SZ, int MODE, int X>
M68K_INLINE void Negx(unsigned r) {
  Modify<SZ, MODE, X>(r, [](uint32_t s) {
    const uint32_t res = (0u - s - FlagX()) & SizeMask(SZ);
    L.v = Top<SZ>(s & res);
    L.c = Top<SZ>(s | res);
    SetX(L.c);
    SetNKeepZ<SZ>(res);
    return res;
  });
  Charge(Cost<SZ, MODE, X>(SZ == 4 ? 6 : 4, SZ == 4 ? 12 : 8));
}

template <int SZ, int MODE, int X>
M68K_INLINE void Neg(unsigned r) {
  Modify<SZ, MODE, X>(r, [](uint32_t s) {
    const uint32_t res = (0u - s) & SizeMask(SZ);
    SetNZ<SZ>(res);
    L.v = Top<SZ>(s & res);
    L.c = s != 0;
    SetX(L.c);
    return res;
  });
  Charge(Cost<SZ, MODE, X>(SZ == 4 ? 6 : 4, SZ == 4 ? 12 : 8));
}

template <int SZ, int MODE, int X>
M68K_INLINE void Not(unsigned r) {
  Modify<SZ, MODE, X>(r, [](uint32_t s) {
    const uint32_t res = ~s & SizeMask(SZ);
    SetLogicFlags<SZ>(res);
    return res;
  });
  Charge(Cost<SZ, MODE, X>(SZ == 4 ? 6 : 4, SZ == 4 ? 12 : 8));
}

// CLR writes without reading the operand first.
template <int SZ, int MODE, int X>
M68K_INLINE void Clr(unsigned r) {
  WriteEA<SZ, MODE, X>(r, 0);
  SetLogicFlags<SZ>(0);
  Charge(Cost<SZ, MODE, X>(SZ == 4 ? 8 : 4, SZ == 4 ? 12 : 6));
}

template <int SZ, int MODE, int X>
M68K_INLINE void Tst(unsigned r) {
  SetLogicFlags<SZ>(ReadEA<SZ, MODE, X>(r));
  Charge(Cost<SZ, MODE, X>(4, 4));
}

// NBCD: 0 - operand - X in packed decimal, with the decimal condition-code rule.
template <int MODE, int X>
M68K_INLINE void Nbcd(unsigned r) {
  Modify<1, MODE, X>(r, [](uint32_t s) { return DecimalSub(0, s); });
  Charge(Cost<1, MODE, X>(6, 8));
}

// TAS: an ordinary read followed by an ordinary write.
template <int MODE, int X>
M68K_INLINE void Tas(unsigned r) {
  Modify<1, MODE, X>(r, [](uint32_t s) {
    SetLogicFlags<1>(s);
    return s | 0x80;
  });
  Charge(Cost<1, MODE, X>(4, 14));
}

M68K_INLINE void Swap(unsigned r) {
  const uint32_t v = D(r);
  const uint32_t res = (v << 16) | (v >> 16);
  D(r) = res;
  SetLogicFlags<4>(res);
  Charge(4);
}

template <int SZ>  // 2: byte to word, 4: word to long
M68K_INLINE void Ext(unsigned r) {
  const uint32_t res = SignExtend<SZ / 2>(D(r));
  SetDn<SZ>(r, res);
  SetLogicFlags<SZ>(res);
  Charge(4);
}

// LEA and PEA: the control modes' address-only costs.
template <int MODE, int X>
constexpr int LeaCost() {
  if constexpr (MODE == mInd) return 4;
  else if constexpr (MODE == mIndex || (MODE == mExt && (X == xAbsL || X == xPCIndex))) return 12;
  else return 8;  // d16(An), abs.W, d16(PC)
}

template <int AN, int MODE, int X>
M68K_INLINE void Lea(unsigned r) {
  A(AN) = EAAddr<4, MODE, X>(r);
  Charge(LeaCost<MODE, X>());
}

template <int MODE, int X>
M68K_INLINE void Pea(unsigned r) {
  const uint32_t ea = EAAddr<4, MODE, X>(r);
  const uint32_t sp = A(7) - 4;
  A(7) = sp;
  Write<4>(sp, ea);
  Charge(LeaCost<MODE, X>() + 8);
}

// CHK ea,Dn: traps (vector 6, the next instruction's address stacked) when the low word of Dn is
// negative or greater than the bound.
template <int DN, int MODE, int X>
M68K_INLINE void Chk(unsigned r) {
  const int32_t bound = int16_t(uint16_t(ReadEA<2, MODE, X>(r)));
  const int32_t v = int16_t(uint16_t(D(DN)));
  L.v = 0;
  L.c = 0;
  if (M68K_LIKELY(v >= 0 && v <= bound)) {
    LiveNZ = 1;  // N and Z clear
    Charge(10 + EATime<2, MODE, X>());
    return;
  }
  LiveNZ = NZFlags(v < 0, false);
  RaiseException(6);
  Charge(40 + EATime<2, MODE, X>());
}

// MOVEM costs: a base by mode and direction, and each register transferred 4 for words, 8 for
// longs.
template <int SZ>
constexpr int32_t MovemPerRegister() {
  return SZ == 4 ? 8 : 4;
}
template <int MODE, int X>
constexpr int MovemStoreBase() {
  if constexpr (MODE == mInd || MODE == mPreDec) return 8;
  else if constexpr (MODE == mIndex) return 14;
  else if constexpr (MODE == mExt && X == xAbsL) return 16;
  else return 12;  // d16(An), abs.W
}
template <int MODE, int X>
constexpr int MovemLoadBase() {
  if constexpr (MODE == mInd || MODE == mPostInc) return 12;
  else if constexpr (MODE == mIndex || (MODE == mExt && X == xPCIndex)) return 18;
  else if constexpr (MODE == mExt && X == xAbsL) return 20;
  else return 16;  // d16(An), abs.W, d16(PC)
}

// Registers in a MOVEM mask (the host need not have a population-count instruction).
M68K_INLINE uint32_t MaskCount(uint32_t m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return (m + (m >> 8)) & 0x1Fu;
}

// The host memory of a MOVEM block: n accesses of SZ bytes from `a` on, when all of them fall
// in the fast region of list `kind` without wrapping at 24 bits; else nullptr. Such a block calls
// no region handler, so nobody can see the registers' costs charged one by one: the block is
// charged at once, and BusAddress ends as the last access left it.
template <int SZ>
M68K_INLINE bool FindMovemBlock(int kind, uint32_t a, uint32_t n, uint8_t*& p) {
  const FastRegion& f = L.fast[kind];
  const uint32_t a24 = a & 0xFFFFFF;
  const uint32_t limit = SZ == 4 ? f.longLimit : f.wordLimit;
  const uint64_t last = uint64_t(a24 - f.first) + (n - 1) * SZ;
  p = static_cast<uint8_t*>(f.mem) + (a24 - f.first);
  return M68K_LIKELY(last < limit && a24 + n * SZ <= 0x1000000);
}
template <int SZ>
M68K_INLINE uint8_t* MovemBlock(int kind, uint32_t a, uint32_t n) {
  uint8_t* p;
  return FindMovemBlock<SZ>(kind, a, n, p) ? p : nullptr;
}

// MOVEM registers to memory. The mask word comes before the EA's extension words. Each
// register's cost is charged as it goes: before its write in the -(An) form, after it otherwise.
template <int SZ, int MODE, int X>
M68K_INLINE void MovemStore(unsigned r) {
  constexpr int32_t kPerReg = MovemPerRegister<SZ>();
  uint32_t mask = FetchWord();
  const uint32_t n = MaskCount(mask);
  if constexpr (MODE == mPreDec) {
    // Bit 0 = A7 ... bit 15 = D0, A7 first at the highest address; An is written back once at
    // the end, so a list holding An stores its value from before the instruction.
    uint32_t a = A(r);
    if (uint8_t* p = n ? MovemBlock<SZ>(kWordWrite, a - n * SZ, n) : nullptr) {
      p += (n - 1) * SZ;
      for (; mask; mask &= mask - 1, p -= SZ) {
        const uint32_t v = RegFile(15 - unsigned(__builtin_ctz(mask)));
        if constexpr (SZ == 4) HostWrite32(p, v);
        else HostWrite16(p, uint16_t(v));
      }
      a -= n * SZ;
      RS.BusAddress = a;
      Charge(int32_t(n) * kPerReg);
    }
    while (mask) {
      const unsigned bit = unsigned(__builtin_ctz(mask));
      mask &= mask - 1;
      a -= SZ;
      Charge(kPerReg);
      Write<SZ>(a, RegFile(15 - bit));
    }
    A(r) = a;
  } else {
    uint32_t a = EAAddr<SZ, MODE, X>(r);
    if (uint8_t* p = n ? MovemBlock<SZ>(kWordWrite, a, n) : nullptr) {
      for (; mask; mask &= mask - 1, p += SZ) {
        const uint32_t v = RegFile(unsigned(__builtin_ctz(mask)));
        if constexpr (SZ == 4) HostWrite32(p, v);
        else HostWrite16(p, uint16_t(v));
      }
      RS.BusAddress = a + (n - 1) * SZ;
      Charge(int32_t(n) * kPerReg);
    }
    while (mask) {
      const unsigned bit = unsigned(__builtin_ctz(mask));
      mask &= mask - 1;
      Write<SZ>(a, RegFile(bit));
      Charge(kPerReg);
      a += SZ;
    }
  }
  Charge(MovemStoreBase<MODE, X>());
}

// MOVEM memory to registers; words are sign-extended into the whole register. In the (An)+ form
// An is written back after the last transfer, replacing a value just loaded into it.
template <int SZ, int MODE, int X>
M68K_INLINE void MovemLoad(unsigned r) {
  constexpr int32_t kPerReg = MovemPerRegister<SZ>();
  uint32_t mask = FetchWord();
  const uint32_t n = MaskCount(mask);
  uint32_t a;
  if constexpr (MODE == mPostInc) a = A(r);
  else a = EAAddr<SZ, MODE, X>(r);
  if (const uint8_t* p = n ? MovemBlock<SZ>(kWordRead, a, n) : nullptr) {
    for (; mask; mask &= mask - 1, p += SZ) {
      const uint32_t v = SZ == 4 ? HostRead32(p) : HostRead16(p);
      RegFile(unsigned(__builtin_ctz(mask))) = SignExtend<SZ>(v);
    }
    RS.BusAddress = a + (n - 1) * SZ;
    a += n * SZ;
    Charge(int32_t(n) * kPerReg);
  }
  while (mask) {
    const unsigned bit = unsigned(__builtin_ctz(mask));
    mask &= mask - 1;
    const uint32_t v = Read<SZ>(a);
    Charge(kPerReg);
    RegFile(bit) = SignExtend<SZ>(v);
    a += SZ;
  }
  if constexpr (MODE == mPostInc) A(r) = a;
  Charge(MovemLoadBase<MODE, X>());
}

}  // namespace single

template <uint32_t KEY>
void ExecLine4Single(uint32_t op) {
  constexpr int kMode = OpMode(KEY);
  constexpr int kX = kMode == mExt ? OpReg(KEY) : 0;
  constexpr int kSize = OpSize6(KEY);
  constexpr int kSZ = SizeBytes(kSize);
  const unsigned r = unsigned(OpReg(op));
  if constexpr (KEY & 0x100) {
    if constexpr (OpMode6(KEY) == 6) single::Chk<OpReg9(KEY), kMode, kX>(r);
    else single::Lea<OpReg9(KEY), kMode, kX>(r);
  } else {
    constexpr int kGroup = OpReg9(KEY);
    if constexpr (kGroup == 0) single::Negx<kSZ, kMode, kX>(r);
    else if constexpr (kGroup == 1) single::Clr<kSZ, kMode, kX>(r);
    else if constexpr (kGroup == 2) single::Neg<kSZ, kMode, kX>(r);
    else if constexpr (kGroup == 3) single::Not<kSZ, kMode, kX>(r);
    else if constexpr (kGroup == 4) {
      if constexpr (kSize == 0) single::Nbcd<kMode, kX>(r);
      else if constexpr (kSize == 1 && kMode == mDn) single::Swap(r);
      else if constexpr (kSize == 1) single::Pea<kMode, kX>(r);
      else if constexpr (kMode == mDn) single::Ext<kSize == 2 ? 2 : 4>(r);
      else single::MovemStore<kSize == 2 ? 2 : 4, kMode, kX>(r);
    } else if constexpr (kGroup == 5) {
      if constexpr (kSize == 3) single::Tas<kMode, kX>(r);
      else single::Tst<kSZ, kMode, kX>(r);
    } else {
      single::MovemLoad<kSize == 2 ? 2 : 4, kMode, kX>(r);
    }
  }
}

}  // namespace m68k
