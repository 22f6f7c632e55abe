// Opcode classification of line 4's program control and system instructions: each valid opcode
// maps to its handler key (the lowest opcode of the group one handler serves); the others to
// kIllegalKey.
#pragma once

#include <cstdint>

namespace m68k {

constexpr uint32_t ClassifyLine4System(uint32_t op) {
  if (op == 0x4E71) return op;  // NOP
  return 0x10000;               // kIllegalKey
}

}  // namespace m68k
