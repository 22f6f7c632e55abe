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

template <uint32_t KEY>
void ExecMovemThreaded(uint32_t op) {
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr int SZ = OpSize6(KEY) == 2 ? 2 : 4;
  constexpr bool kStore = OpReg9(KEY) == 4;
  constexpr int32_t kPerReg = SZ == 4 ? 8 : 4;
  const uintptr_t start = LivePos;
  // The mask, the EA's extension words and the next opcode word.
  constexpr int kWords = 1 + ExtensionWords<SZ, MODE, X>() + 1;
  if (M68K_UNLIKELY(!HaveExtensionWords<kWords>())) return MovemCareful<KEY>(op);
  const unsigned r = unsigned(OpReg(op));
  uint32_t mask = FetchWordFast();
  const uint32_t n = single::MaskCount(mask);
  if constexpr (kStore && MODE == mPreDec) {
    const uint32_t a = A(r) - n * SZ;
    uint8_t* p = n ? single::MovemBlock<SZ>(kWordWrite, a, n) : nullptr;
    if (M68K_UNLIKELY(!p)) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    p += (n - 1) * SZ;
    for (; mask; mask &= mask - 1, p -= SZ) {
      const uint32_t v = single::RegFile(15 - unsigned(__builtin_ctz(mask)));
      if constexpr (SZ == 4) HostWrite32(p, v);
      else HostWrite16(p, uint16_t(v));
    }
    RS.BusAddress = a;
    A(r) = a;
    Charge(int32_t(n) * kPerReg + single::MovemStoreBase<MODE, X>());
  } else if constexpr (kStore) {
    const uint32_t a = EAAddr<SZ, MODE, X, true>(r);
    uint8_t* p = n ? single::MovemBlock<SZ>(kWordWrite, a, n) : nullptr;
    if (M68K_UNLIKELY(!p)) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    for (; mask; mask &= mask - 1, p += SZ) {
      const uint32_t v = single::RegFile(unsigned(__builtin_ctz(mask)));
      if constexpr (SZ == 4) HostWrite32(p, v);
      else HostWrite16(p, uint16_t(v));
    }
    RS.BusAddress = a + (n - 1) * SZ;
    Charge(int32_t(n) * kPerReg + single::MovemStoreBase<MODE, X>());
  } else {
    uint32_t a;
    if constexpr (MODE == mPostInc) a = A(r);
    else a = EAAddr<SZ, MODE, X, true>(r);
    const uint8_t* p = n ? single::MovemBlock<SZ>(kWordRead, a, n) : nullptr;
    if (M68K_UNLIKELY(!p)) {
      LivePos = start;
      return MovemCareful<KEY>(op);
    }
    for (; mask; mask &= mask - 1, p += SZ) {
      const uint32_t v = SZ == 4 ? HostRead32(p) : HostRead16(p);
      single::RegFile(unsigned(__builtin_ctz(mask))) = SignExtend<SZ>(v);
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
