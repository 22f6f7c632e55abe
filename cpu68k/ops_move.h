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

template <uint32_t KEY>
void ExecMove(uint32_t op) {
  constexpr int SZ = MoveSize(KEY);
  constexpr int SM = OpMode(KEY);
  constexpr int SX = SM == mExt ? OpReg(KEY) : 0;
  constexpr int DM = OpMode6(KEY);
  constexpr int DR = OpReg9(KEY);
  constexpr int DX = DM == mExt ? DR : 0;
  const uint32_t v = ReadSource<SZ, SM, SX>(unsigned(OpReg(op)));
  if constexpr (DM == mAn) {
    A(DR) = SignExtend<SZ>(v);
  } else {
    WriteDest<SZ, DM, DX>(DR, v);
    SetLogicFlags<SZ>(v);
  }
  Charge(MoveCycles<SZ, SM, SX, DM, DX>());
}

}  // namespace m68k
