// Opcode classification of line 0: each valid opcode maps to its handler key (the lowest opcode
// of the group one handler serves); the others to kIllegalKey.
//
//   bit 8 set      dynamic bit operations BTST/BCHG/BCLR/BSET Dn,ea (bits 6-7), or MOVEP when
//                  the mode field is 1 (bits 6-7: .W to Dx, .L to Dx, .W to memory, .L to memory);
//                  the data register (bits 9-11) is fixed per handler
//   $08xx          static bit operations BTST/BCHG/BCLR/BSET #n,ea (bits 6-7)
//   $00/$02/$04/$06/$0A/$0Cxx   ORI/ANDI/SUBI/ADDI/EORI/CMPI #imm,ea (size in bits 6-7);
//                  ORI/ANDI/EORI with mode 7 register 4: to CCR (.B) or to SR (.W)
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

namespace line0 {

constexpr uint32_t kIllegal = 0x10000;

// Bit operation (bits 6-7: 0 BTST, 1 BCHG, 2 BCLR, 3 BSET): BTST takes every data mode, the
// others data alterable modes only.
constexpr uint32_t BitKey(uint32_t op) {
  const uint32_t mode = (op >> 3) & 7, reg = op & 7;
  const bool ok = ((op >> 6) & 3) == 0 ? IsDataEA(mode, reg) : IsDataAlterableEA(mode, reg);
  return ok ? EAKey(op) : kIllegal;
}

}  // namespace line0

constexpr uint32_t ClassifyLine0(uint32_t op) {
  using namespace line0;
  const uint32_t mode = (op >> 3) & 7, reg = op & 7, size = (op >> 6) & 3;
  if (op & 0x100) {
    if (mode == 1) return op & ~7u;  // MOVEP: Ay decoded at run time
    return BitKey(op);
  }
  switch ((op >> 9) & 7) {
    case 4:  // $08xx: static bit operations
      return BitKey(op);
    case 0:  // ORI
    case 1:  // ANDI
    case 5:  // EORI
      if (mode == 7 && reg == 4) return size <= 1 ? op : kIllegal;  // to CCR / to SR
      [[fallthrough]];
    case 2:  // SUBI
    case 3:  // ADDI
    case 6:  // CMPI
      if (size == 3) return kIllegal;
      return IsDataAlterableEA(mode, reg) ? EAKey(op) : kIllegal;
    default:  // $0Exx
      return kIllegal;
  }
}

}  // namespace m68k
