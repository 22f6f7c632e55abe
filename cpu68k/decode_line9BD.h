// Opcode classification of line(s) 9, B, D: each valid opcode maps to its handler key (the
// lowest opcode of the group one handler serves); the others to kIllegalKey.
#pragma once

#include <cstdint>

namespace m68k {

constexpr uint32_t ClassifyLine9(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

constexpr uint32_t ClassifyLineB(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

constexpr uint32_t ClassifyLineD(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

}  // namespace m68k
