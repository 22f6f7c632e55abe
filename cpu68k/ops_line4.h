// Handlers of line 4.
#pragma once

#include "cpu68k/decode_line4.h"
#include "cpu68k/ops_line4_single.h"
#include "cpu68k/ops_line4_system.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine4(uint32_t op) {
  if constexpr (ClassifyLine4System(KEY) == KEY) ExecLine4System<KEY>(op);
  else ExecLine4Single<KEY>(op);
}

// The MOVEM keys (both directions).
template <uint32_t KEY>
constexpr bool IsMovemKey() {
  if constexpr (ClassifyLine4System(KEY) == KEY || (KEY & 0x100) != 0) return false;
  else return (OpReg9(KEY) == 4 && OpSize6(KEY) >= 2 && OpMode(KEY) != mDn) || OpReg9(KEY) == 6;
}

// The threaded MOVEM: the mask, the EA's extension words and the next opcode word checked once,
// then a block that lies wholly in the fast region moved in one loop with no stack frame.
// Anything else (one of those words outside the cached region, an empty mask, a block outside
// the fast region) runs the whole instruction by ExecLine4, out of line, once the fetch position
// is back on the mask word: nothing else has changed by then.
template <uint32_t KEY>
[[gnu::noinline, gnu::cold]] void MovemCareful(uint32_t op) {
  ExecLine4<KEY>(op);
  Next();
}

// Registers in a MOVEM mask: two lookups in a table of the bit counts of a byte.
struct MaskBits {
  uint8_t count[256];
  constexpr MaskBits() : count() {
    for (int i = 0; i < 256; ++i) count[i] = uint8_t((i & 1) + (i >> 1 & 1) + (i >> 2 & 1) + (i >> 3 & 1) + (i >> 4 & 1) +
                                                      (i >> 5 & 1) + (i >> 6 & 1) + (i >> 7 & 1));
  }
};
inline constexpr MaskBits kMaskBits{};
M68K_INLINE uint32_t MovemCount(uint32_t mask) { return kMaskBits.count[mask & 0xFF] + kMaskBits.count[mask >> 8]; }

// The number of the lowest set bit of m (not 0), as a 64-bit index (the builtin's int would be
// sign-extended on every use).
M68K_INLINE uint64_t LowestBit(uint64_t m) {
#if M68K_REGISTER_STATE
  uint64_t i;
  asm("tzcnt %1, %0" : "=r"(i) : "r"(m) : "cc");
  return i;
#else
  return unsigned(__builtin_ctzll(m));
#endif
}

// The mask with its 16 bits in reverse order.
struct MaskReversal {
  uint8_t byte[256];
  constexpr MaskReversal() : byte() {
    for (int i = 0; i < 256; ++i)
      for (int b = 0; b < 8; ++b)
        if (i >> b & 1) byte[i] = uint8_t(byte[i] | (0x80 >> b));
  }
};
inline constexpr MaskReversal kMaskReversal{};
M68K_INLINE uint32_t MovemReverse(uint32_t mask) {
  return uint32_t(kMaskReversal.byte[mask & 0xFF]) << 8 | kMaskReversal.byte[mask >> 8];
}

// Stores the registers of mask (bit i = register i, D0-D7 then A0-A7) to p on, lowest first.
template <int SZ>
M68K_INLINE void StoreRegisters(uint8_t* p, uint32_t mask) {
  const uint32_t* const regs = &single::RegFile(0);
  for (uint64_t m = mask; m; m &= m - 1, p += SZ) {
    const uint32_t v = regs[LowestBit(m)];
    if constexpr (SZ == 4) HostWrite32(p, v);
    else HostWrite16(p, uint16_t(v));
  }
}

template <uint32_t KEY>
void ExecMovemThreaded(uint32_t op) {
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr int SZ = OpSize6(KEY) == 2 ? 2 : 4;
  constexpr bool kStore = OpReg9(KEY) == 4;
  constexpr int32_t kPerReg = single::MovemPerRegister<SZ>();
  const uintptr_t start = LivePos;
  // The mask, the EA's extension words and the next opcode word.
  constexpr int kWords = 1 + ExtensionWords<SZ, MODE, X>() + 1;
  if (M68K_UNLIKELY(!HaveExtensionWords<kWords>())) return MovemCareful<KEY>(op);
  const unsigned r = unsigned(OpReg(op));
  uint32_t mask = FetchWordFast();
  const uint32_t n = MovemCount(mask);
  if (M68K_UNLIKELY(n == 0)) {
    LivePos = start;
    return MovemCareful<KEY>(op);
  }
  if constexpr (kStore && MODE == mPreDec) {
    const uint32_t a = A(r) - n * SZ;
    uint8_t* p;
    if (M68K_UNLIKELY(!single::FindMovemBlock<SZ>(kWordWrite, a, n, p))) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    // Mask bit b is register 15 - b: reversed, the mask names the registers in the order of
    // their addresses, as in the other forms.
    StoreRegisters<SZ>(p, MovemReverse(mask));
    RS.BusAddress = a;
    A(r) = a;
    Charge(int32_t(n) * kPerReg + single::MovemStoreBase<MODE, X>());
  } else if constexpr (kStore) {
    const uint32_t a = EAAddr<SZ, MODE, X, true>(r);
    uint8_t* p;
    if (M68K_UNLIKELY(!single::FindMovemBlock<SZ>(kWordWrite, a, n, p))) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    StoreRegisters<SZ>(p, mask);
    RS.BusAddress = a + (n - 1) * SZ;
    Charge(int32_t(n) * kPerReg + single::MovemStoreBase<MODE, X>());
  } else {
    uint32_t a;
    if constexpr (MODE == mPostInc) a = A(r);
    else a = EAAddr<SZ, MODE, X, true>(r);
    uint8_t* p;
    if (M68K_UNLIKELY(!single::FindMovemBlock<SZ>(kWordRead, a, n, p))) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    uint32_t* const regs = &single::RegFile(0);
    for (uint64_t m = mask; m; m &= m - 1, p += SZ) {
      const uint32_t v = SZ == 4 ? HostRead32(p) : HostRead16(p);
      regs[LowestBit(m)] = SignExtend<SZ>(v);
    }
    RS.BusAddress = a + (n - 1) * SZ;
    if constexpr (MODE == mPostInc) A(r) = a + n * SZ;
    Charge(int32_t(n) * kPerReg + single::MovemLoadBase<MODE, X>());
  }
  NextInside();
}

// The LEA keys.
template <uint32_t KEY>
constexpr bool IsLeaKey() {
  return ClassifyLine4System(KEY) != KEY && (KEY & 0x100) != 0 && OpMode6(KEY) == 7;
}

// The threaded LEA: the extension words and the next opcode word checked once up front; one of
// them outside the cached region runs the instruction by ExecLine4, out of line.
template <uint32_t KEY>
void ExecLeaThreaded(uint32_t op) {
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr int kExt = ExtensionWords<4, MODE, X>();
  if (M68K_UNLIKELY(!HaveExtensionWords<kExt + 1>())) return RunCarefully<&ExecLine4<KEY>>(op);
  A(OpReg9(KEY)) = EAAddr<4, MODE, X, true>(unsigned(OpReg(op)));
  Charge(single::LeaCost<MODE, X>());
  NextInside();
}

template <uint32_t KEY>
constexpr Handler Line4Handler() {
  if constexpr (IsMovemKey<KEY>()) return &ExecMovemThreaded<KEY>;
  else if constexpr (IsLeaKey<KEY>()) return &ExecLeaThreaded<KEY>;
  else return &Threaded<&ExecLine4<KEY>>;
}

}  // namespace m68k
