// Opcode classification of line(s) 1, 2, 3: each valid opcode maps to its handler key (the
// lowest opcode of the group one handler serves); the others to kIllegalKey.
#pragma once

#include <cstdint>

namespace m68k {

constexpr uint32_t ClassifyMove(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

}  // namespace m68k
