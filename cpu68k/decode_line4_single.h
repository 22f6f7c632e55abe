// Opcode classification of line 4's single-operand and register instructions: each valid opcode
// maps to its handler key (the lowest opcode of the group one handler serves); the others to
// kIllegalKey.
//
//   $4000/$4200/$4400/$4600 + size  NEGX, CLR, NEG, NOT       data alterable
//   $4180 + Dn x $200               CHK ea,Dn (word)          data
//   $41C0 + An x $200               LEA ea,An                 control
//   $4800                           NBCD                      data alterable
//   $4840                           SWAP Dn (mode 0), PEA     control
//   $4880/$48C0                     EXT.W/EXT.L Dn (mode 0), MOVEM registers to memory
//   $4A00 + size                    TST                       data alterable
//   $4AC0                           TAS                       data alterable
//   $4C80/$4CC0                     MOVEM memory to registers
//
// Register fields of modes 0-6 are decoded at run time (EAKey); CHK's and LEA's register in bits
// 9-11 is part of the key.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// MOVEM registers to memory: (An), -(An), d16(An), d8(An,Xn), abs.W, abs.L.
constexpr bool IsMovemStoreEA(int mode, int reg) {
  return mode == mInd || mode == mPreDec || mode == mDisp || mode == mIndex || (mode == mExt && reg <= xAbsL);
}
// MOVEM memory to registers: the control modes and (An)+.
constexpr bool IsMovemLoadEA(int mode, int reg) { return mode == mPostInc || IsControlEA(mode, reg); }

constexpr uint32_t ClassifyLine4Single(uint32_t op) {
  constexpr uint32_t kIllegal = 0x10000;  // kIllegalKey
  const int mode = OpMode(op), reg = OpReg(op);
  const uint32_t key = EAKey(op);
  if (op & 0x100) {
    if (OpMode6(op) == 6) return IsDataEA(mode, reg) ? key : kIllegal;     // CHK
    if (OpMode6(op) == 7) return IsControlEA(mode, reg) ? key : kIllegal;  // LEA
    return kIllegal;
  }
  const int size = OpSize6(op);
  switch ((op >> 9) & 7) {
    case 0:  // NEGX
    case 1:  // CLR
    case 2:  // NEG
    case 3:  // NOT
      return size != 3 && IsDataAlterableEA(mode, reg) ? key : kIllegal;
    case 4:
      if (size == 0) return IsDataAlterableEA(mode, reg) ? key : kIllegal;  // NBCD
      if (mode == mDn) return key;                                         // SWAP, EXT.W, EXT.L
      if (size == 1) return IsControlEA(mode, reg) ? key : kIllegal;       // PEA
      return IsMovemStoreEA(mode, reg) ? key : kIllegal;                   // MOVEM to memory
    case 5:  // TST, TAS ($4AFC, ILLEGAL, is no data alterable mode)
      return IsDataAlterableEA(mode, reg) ? key : kIllegal;
    case 6:  // MOVEM to registers
      return size >= 2 && IsMovemLoadEA(mode, reg) ? key : kIllegal;
    default:
      return kIllegal;
  }
}

}  // namespace m68k
