// Opcode classification of line E (shifts and rotates): each valid opcode maps to its handler
// key (the lowest opcode of the group one handler serves); the others to kIllegalKey.
//
// Register form (bits 7-6 = 0, 1, 2): every opcode is valid; the destination Dn (bits 0-2) is
// decoded at run time, so the key is op & ~7. Count or count register, direction, size, count
// kind and type are fixed per handler: 384 handlers.
// Memory form (bits 7-6 = 3): bit 11 must be clear; one word shifted by one bit at a memory
// alterable address: (An), (An)+, -(An), (d16,An), (d8,An,Xn), (xxx).W, (xxx).L: 56 handlers.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

constexpr uint32_t ClassifyLineE(uint32_t op) {
  if (OpSize6(op) != 3) return op & ~7u;
  if (op & 0x800) return 0x10000;  // kIllegalKey
  if (!IsMemoryAlterableEA(OpMode(op), OpReg(op))) return 0x10000;
  return EAKey(op);
}

}  // namespace m68k
