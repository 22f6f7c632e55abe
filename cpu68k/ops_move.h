// Handlers of lines 1, 2, 3: MOVE.B, MOVE.L, MOVEA.L, MOVE.W, MOVEA.W.
//
// Each handler is the source step for its size and source mode followed by the destination step
// for its size, destination mode and destination register: read the source once (its extension
// words first), then fetch the destination's extension words and write once. (An)+ and -(An)
// store the stepped address after their access. MOVE sets N and Z from the moved value and
// clears V and C; MOVEA sign-extends a word and changes no flag.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

// Writes a data-register or memory operand; (An)+ and -(An) store the stepped address after the
// write.
template <int SZ, int MODE, int X>
M68K_INLINE void WriteDest(unsigned reg, uint32_t v) {
  if constexpr (MODE == mPostInc || MODE == mPreDec) {
    const uint32_t a = OperandAddress<SZ, MODE, X>(reg);
    Write<SZ>(a, v);
    StepAddressRegister<SZ, MODE>(reg, a);
  } else {
    WriteEA<SZ, MODE, X>(reg, v);
  }
}

// Operand size of a move opcode: line 1 byte, line 2 long, line 3 word.
constexpr int MoveSize(uint32_t op) { return (op >> 12) == 1 ? 1 : (op >> 12) == 2 ? 4 : 2; }

// Cost: 4 + source EA time + destination EA time, a -(An) destination costing as (An). MOVEA
// costs as the same move to Dn.
template <int SZ, int SM, int SX, int DM, int DX>
constexpr int MoveCycles() {
  constexpr int dm = DM == mPreDec ? mInd : DM;
  return 4 + EATime<SZ, SM, SX>() + EATime<SZ, dm, DX>();
}

// What a move key fixes: the size, the source's mode and sub-mode, the destination's mode,
// register and sub-mode, and the cost.
template <uint32_t KEY>
struct MoveForm {
  static constexpr int SZ = MoveSize(KEY);
  static constexpr int SM = OpMode(KEY);
  static constexpr int SX = SM == mExt ? OpReg(KEY) : 0;
  static constexpr int DM = OpMode6(KEY);
  static constexpr int DR = OpReg9(KEY);
  static constexpr int DX = DM == mExt ? DR : 0;
  static constexpr int32_t kCycles = MoveCycles<SZ, SM, SX, DM, DX>();
};

template <uint32_t KEY>
void ExecMove(uint32_t op) {
  using F = MoveForm<KEY>;
  const uint32_t v = ReadSource<F::SZ, F::SM, F::SX>(unsigned(OpReg(op)));
  if constexpr (F::DM == mAn) {
    A(F::DR) = SignExtend<F::SZ>(v);
  } else {
    WriteDest<F::SZ, F::DM, F::DX>(F::DR, v);
    SetLogicFlags<F::SZ>(v);
  }
  Charge(F::kCycles);
}

// The value to write is read back from the live N-and-Z value, which the flags of the moved value
// set before the write (so that the fast path passes nothing but the address).
template <uint32_t KEY>
[[gnu::noinline]] void MoveWriteSlow(uint32_t a) {
  using F = MoveForm<KEY>;
  const uint32_t v = uint32_t(LiveNZ) >> (32 - SizeBits(F::SZ));
  WriteSlow<F::SZ>(a, v);
  StepAddressRegister<F::SZ, F::DM>(F::DR, a);
  Charge(F::kCycles);
  // ExecMoveThreaded checked the next opcode word, and no region handler moves the cached
  // program region.
  NextInside();
}

// The threaded form of a MOVE: the extension words and the next opcode word checked once up
// front, the operands accessed through the fast paths alone. Everything that needs a slow path
// leaves the handler by a tail call to an out-of-line step that ends the instruction (and goes on
// to the next one as any handler does), so the fast path needs no stack frame: one of those words
// outside the cached region or a source outside the fast region runs the whole instruction by
// ExecMove (nothing has changed yet but the fetch position, which goes back to the first
// extension word), a destination outside the fast region finishes in MoveWriteSlow.
template <uint32_t KEY>
void ExecMoveThreaded(uint32_t op) {
  using F = MoveForm<KEY>;
  constexpr int kExt = ExtensionWords<F::SZ, F::SM, F::SX>() + ExtensionWords<F::SZ, F::DM, F::DX>();
  const uintptr_t start = LivePos;
  if (M68K_UNLIKELY(!HaveExtensionWords<kExt + 1>())) return RunCarefully<&ExecMove<KEY>>(op);
  uint32_t v;
  if (M68K_UNLIKELY(!(ReadSourceFast<F::SZ, F::SM, F::SX>(unsigned(OpReg(op)), start, v))))
    return RunCarefully<&ExecMove<KEY>>(op);
  if constexpr (F::DM == mAn) {
    A(F::DR) = SignExtend<F::SZ>(v);
  } else if constexpr (F::DM == mDn) {
    SetDn<F::SZ>(F::DR, v);
    SetLogicFlags<F::SZ>(v);
  } else {
    const uint32_t a = OperandAddress<F::SZ, F::DM, F::DX, true>(F::DR);
    // The flags are the core's own state, which no region handler sees: set before the write.
    SetLogicFlags<F::SZ>(v);
    if (M68K_UNLIKELY(!FastWrite<F::SZ>(a, v))) return MoveWriteSlow<KEY>(a);
    StepAddressRegister<F::SZ, F::DM>(F::DR, a);
  }
  Charge(F::kCycles);
  NextInside();
}

}  // namespace m68k
