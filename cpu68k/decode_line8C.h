// Opcode classification of lines 8 (OR, DIVU, DIVS, SBCD) and C (AND, MULU, MULS, ABCD, EXG):
// each valid opcode maps to its handler key (the lowest opcode of the group one handler serves);
// the others to kIllegalKey.
//
// Fields: bits 9-11 register n (x), bits 6-8 opmode, bits 3-5 mode, bits 0-2 register (y).
//   opmode 0-2      OR/AND ea,Dn from a data-addressing ea
//   opmode 3, 7     DIVU/DIVS (line 8), MULU/MULS (line C) from a data-addressing ea
//   opmode 4, mode 0/1   SBCD / ABCD Dy,Dx and -(Ay),-(Ax)
//   opmode 5, mode 0/1   line C: EXG Dx,Dy and EXG Ax,Ay; line 8: illegal
//   opmode 6, mode 1     line C: EXG Dx,Ay; line 8: illegal (mode 0 illegal in both lines)
//   opmode 4-6, modes 2-7  OR/AND Dn,ea to a memory-alterable ea
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

constexpr uint32_t ClassifyLogicLine(uint32_t op, bool lineC) {
  const int opmode = OpMode6(op), mode = OpMode(op), reg = OpReg(op);
  if (opmode <= 3 || opmode == 7) return IsDataEA(mode, reg) ? EAKey(op) : 0x10000;
  if (mode <= mAn) {
    const bool valid = opmode == 4 || (lineC && (opmode == 5 || mode == mAn));
    return valid ? op & ~7u : 0x10000;
  }
  return IsMemoryAlterableEA(mode, reg) ? EAKey(op) : 0x10000;
}

constexpr uint32_t ClassifyLine8(uint32_t op) { return ClassifyLogicLine(op, false); }
constexpr uint32_t ClassifyLineC(uint32_t op) { return ClassifyLogicLine(op, true); }

}  // namespace m68k
