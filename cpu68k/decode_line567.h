// Opcode classification of lines 5, 6, 7: each valid opcode maps to its handler key (the lowest
// opcode of the group one handler serves); the others to kIllegalKey.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// Line 5: ADDQ/SUBQ (bits 7-6 = size 0-2, bit 8 = SUBQ, bits 11-9 = quick value) on an alterable
// ea, not An for a byte; with bits 7-6 = 3: DBcc (mode 1, counter register decoded at run time)
// or Scc on a data-alterable ea. Condition in bits 11-8.
constexpr uint32_t ClassifyLine5(uint32_t op) {
  const int mode = OpMode(op), reg = OpReg(op);
  if (OpSize6(op) == 3) {
    if (mode == mAn) return op & ~7u;  // DBcc
    if (!IsDataAlterableEA(mode, reg)) return 0x10000;
    return EAKey(op);
  }
  if (!IsAlterableEA(mode, reg)) return 0x10000;
  if (OpSize6(op) == 0 && mode == mAn) return 0x10000;
  return EAKey(op);
}

// Line 6: BRA, BSR, Bcc. Displacement byte 0 is the word form (its own handler); the 8-bit
// displacements 1-255 share one handler per condition.
constexpr uint32_t ClassifyLine6(uint32_t op) { return (op & 0xFF) == 0 ? op : ((op & 0xFF00) | 1); }

// MOVEQ #d,Dn: bit 8 clear; the data byte is decoded at run time.
constexpr uint32_t ClassifyLine7(uint32_t op) {
  if (op & 0x100) return 0x10000;  // kIllegalKey
  return op & 0xFF00;
}

}  // namespace m68k
