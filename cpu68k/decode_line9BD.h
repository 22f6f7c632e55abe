// Opcode classification of lines 9 (SUB, SUBA, SUBX), B (CMP, CMPA, CMPM, EOR) and D (ADD, ADDA,
// ADDX): each valid opcode maps to its handler key (the lowest opcode of the group one handler
// serves); the others to kIllegalKey.
//
// Fields: bits 9-11 register n, bits 6-8 opmode, bits 3-5 mode, bits 0-2 register.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// Lines 9 and D share one layout:
//   opmode 0-2  ea,Dn (byte from An is illegal)
//   opmode 3, 7 ea,An (word, long)
//   opmode 4-6  mode 0/1: ADDX/SUBX Dy,Dx / -(Ay),-(Ax); else Dn,ea to a memory-alterable ea
constexpr uint32_t ClassifyAddSubLine(uint32_t op) {
  const int opmode = OpMode6(op), mode = OpMode(op), reg = OpReg(op);
  if (opmode <= 2) {
    if (!IsValidEA(mode, reg) || (opmode == 0 && mode == mAn)) return 0x10000;
    return EAKey(op);
  }
  if (opmode == 3 || opmode == 7) return IsValidEA(mode, reg) ? EAKey(op) : 0x10000;
  if (mode <= mAn) return op & ~7u;
  return IsMemoryAlterableEA(mode, reg) ? EAKey(op) : 0x10000;
}

constexpr uint32_t ClassifyLine9(uint32_t op) { return ClassifyAddSubLine(op); }
constexpr uint32_t ClassifyLineD(uint32_t op) { return ClassifyAddSubLine(op); }

//   opmode 0-2  CMP ea,Dn (byte from An is illegal)
//   opmode 3, 7 CMPA ea,An
//   opmode 4-6  mode 1: CMPM (Ay)+,(Ax)+; else EOR Dn,ea to a data-alterable ea
constexpr uint32_t ClassifyLineB(uint32_t op) {
  const int opmode = OpMode6(op), mode = OpMode(op), reg = OpReg(op);
  if (opmode <= 2) {
    if (!IsValidEA(mode, reg) || (opmode == 0 && mode == mAn)) return 0x10000;
    return EAKey(op);
  }
  if (opmode == 3 || opmode == 7) return IsValidEA(mode, reg) ? EAKey(op) : 0x10000;
  if (mode == mAn) return op & ~7u;
  return IsDataAlterableEA(mode, reg) ? EAKey(op) : 0x10000;
}

}  // namespace m68k
