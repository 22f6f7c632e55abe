// Opcode classification of line(s) 5, 6, 7: each valid opcode maps to its handler key (the
// lowest opcode of the group one handler serves); the others to kIllegalKey.
#pragma once

#include <cstdint>

namespace m68k {

constexpr uint32_t ClassifyLine5(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

constexpr uint32_t ClassifyLine6(uint32_t op) {
  (void)op;
  return 0x10000;  // kIllegalKey
}

// MOVEQ #d,Dn: bit 8 clear; the data byte is decoded at run time.
constexpr uint32_t ClassifyLine7(uint32_t op) {
  if (op & 0x100) return 0x10000;  // kIllegalKey
  return op & 0xFF00;
}

}  // namespace m68k
