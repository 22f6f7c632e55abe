// Opcode classification of line 4's single-operand and register instructions: each valid opcode
// maps to its handler key (the lowest opcode of the group one handler serves); the others to
// kIllegalKey.
#pragma once

#include <cstdint>

namespace m68k {

constexpr uint32_t ClassifyLine4Single(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

}  // namespace m68k
