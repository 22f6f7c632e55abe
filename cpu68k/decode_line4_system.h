// Opcode classification of line 4's program control and system instructions: each valid opcode
// maps to its handler key (the lowest opcode of the group one handler serves); the others to
// kIllegalKey.
//
//   $40C0 MOVE from SR,ea   data alterable
//   $44C0 MOVE ea,CCR       data
//   $46C0 MOVE ea,SR        data (privileged)
//   $4E40 TRAP #n           one handler for the 16 vectors
//   $4E50 LINK An,#d16      $4E58 UNLK An
//   $4E60 MOVE An,USP       $4E68 MOVE USP,An (privileged)
//   $4E70 RESET  $4E71 NOP  $4E72 STOP  $4E73 RTE  $4E75 RTS  $4E76 TRAPV  $4E77 RTR
//   $4E80 JSR ea            $4EC0 JMP ea        control
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

namespace line4sys {

constexpr uint32_t kIllegal = 0x10000;

}  // namespace line4sys

constexpr uint32_t ClassifyLine4System(uint32_t op) {
  using namespace line4sys;
  const uint32_t mode = (op >> 3) & 7, reg = op & 7;
  switch (op & 0xFFC0) {
    case 0x40C0:  // MOVE from SR
      return IsDataAlterableEA(mode, reg) ? EAKey(op) : kIllegal;
    case 0x44C0:  // MOVE to CCR
    case 0x46C0:  // MOVE to SR
      return IsDataEA(mode, reg) ? EAKey(op) : kIllegal;
    case 0x4E80:  // JSR
    case 0x4EC0:  // JMP
      return IsControlEA(mode, reg) ? EAKey(op) : kIllegal;
    default:
      break;
  }
  if ((op & 0xFFF0) == 0x4E40) return 0x4E40;  // TRAP #n
  switch (op & 0xFFF8) {
    case 0x4E50:  // LINK
    case 0x4E58:  // UNLK
    case 0x4E60:  // MOVE An,USP
    case 0x4E68:  // MOVE USP,An
      return op & 0xFFF8;
    default:
      break;
  }
  switch (op) {
    case 0x4E70:  // RESET
    case 0x4E71:  // NOP
    case 0x4E72:  // STOP
    case 0x4E73:  // RTE
    case 0x4E75:  // RTS
    case 0x4E76:  // TRAPV
    case 0x4E77:  // RTR
      return op;
    default:
      return kIllegal;
  }
}

}  // namespace m68k
