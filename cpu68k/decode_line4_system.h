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

namespace m68k {

namespace line4sys {

constexpr uint32_t kIllegal = 0x10000;

constexpr bool ValidEA(uint32_t mode, uint32_t reg) { return mode < 7 || reg <= 4; }
constexpr bool DataEA(uint32_t mode, uint32_t reg) { return mode != 1 && ValidEA(mode, reg); }
constexpr bool DataAlterableEA(uint32_t mode, uint32_t reg) { return mode != 1 && (mode < 7 || reg <= 1); }
constexpr bool ControlEA(uint32_t mode, uint32_t reg) {
  return mode == 2 || mode == 5 || mode == 6 || (mode == 7 && reg <= 3);
}
// Key of an EA form: the register field cleared for modes 0-6.
constexpr uint32_t EAFormKey(uint32_t op) { return ((op >> 3) & 7) == 7 ? op : (op & ~7u); }

}  // namespace line4sys

constexpr uint32_t ClassifyLine4System(uint32_t op) {
  using namespace line4sys;
  const uint32_t mode = (op >> 3) & 7, reg = op & 7;
  switch (op & 0xFFC0) {
    case 0x40C0:  // MOVE from SR
      return DataAlterableEA(mode, reg) ? EAFormKey(op) : kIllegal;
    case 0x44C0:  // MOVE to CCR
    case 0x46C0:  // MOVE to SR
      return DataEA(mode, reg) ? EAFormKey(op) : kIllegal;
    case 0x4E80:  // JSR
    case 0x4EC0:  // JMP
      return ControlEA(mode, reg) ? EAFormKey(op) : kIllegal;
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
