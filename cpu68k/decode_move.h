// Opcode classification of lines 1, 2, 3 (MOVE.B, MOVE.L/MOVEA.L, MOVE.W/MOVEA.W): each valid
// opcode maps to its handler key (the lowest opcode of the group one handler serves); the others
// to kIllegalKey.
//
// Layout: bits 13-12 size (01 byte, 11 word, 10 long), 11-9 destination register, 8-6
// destination mode, 5-3 source mode, 2-0 source register. One handler per size, destination
// (mode and register) and source mode; mode-7 sources have one handler per sub-mode. Only the
// source register of modes 0-6 is decoded at run time.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

constexpr uint32_t ClassifyMove(uint32_t op) {
  const int srcMode = OpMode(op), srcReg = OpReg(op);
  const int dstMode = OpMode6(op), dstReg = OpReg9(op);
  const bool byte = (op >> 12) == 1;
  if (!IsValidEA(srcMode, srcReg)) return 0x10000;            // mode 7, register 5-7
  if (dstMode == mExt && dstReg > xAbsL) return 0x10000;      // PC-relative, #imm, unassigned
  if (byte && (srcMode == mAn || dstMode == mAn)) return 0x10000;  // MOVE.B An,ea and MOVEA.B
  return EAKey(op);
}

}  // namespace m68k
