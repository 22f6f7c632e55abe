// Opcode classification of line 4: program control and system instructions
// (decode_line4_system.h) and single-operand and register instructions (decode_line4_single.h).
#pragma once

#include <cstdint>

#include "cpu68k/decode_line4_single.h"
#include "cpu68k/decode_line4_system.h"

namespace m68k {

constexpr uint32_t ClassifyLine4(uint32_t op) {
  uint32_t k = ClassifyLine4System(op);
  if (k != 0x10000) return k;
  return ClassifyLine4Single(op);
}

}  // namespace m68k
