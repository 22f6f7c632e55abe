// MC68000 interpreter: which handler serves an opcode word.
//
// Classify(op) gives the handler's key: the lowest opcode word of the group of opcodes that one
// handler serves (the run-time decoded field cleared), or one of the three shared keys. Each
// opcode line has its own classifier in decode_line<N>.h; a line's handlers are the templates
// Exec<line><key> in ops_line<N>.h.
#pragma once

#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

constexpr uint32_t kIllegalKey = 0x10000;
constexpr uint32_t kLineAKey = 0x10001;
constexpr uint32_t kLineFKey = 0x10002;

}  // namespace m68k

#include "cpu68k/decode_line0.h"
#include "cpu68k/decode_move.h"
#include "cpu68k/decode_line4.h"
#include "cpu68k/decode_line567.h"
#include "cpu68k/decode_line8C.h"
#include "cpu68k/decode_line9BD.h"
#include "cpu68k/decode_lineE.h"

namespace m68k {

constexpr uint32_t Classify(uint32_t op) {
  op &= 0xFFFF;
  switch (op >> 12) {
    case 0x0: return ClassifyLine0(op);
    case 0x1: case 0x2: case 0x3: return ClassifyMove(op);
    case 0x4: return ClassifyLine4(op);
    case 0x5: return ClassifyLine5(op);
    case 0x6: return ClassifyLine6(op);
    case 0x7: return ClassifyLine7(op);
    case 0x8: return ClassifyLine8(op);
    case 0x9: return ClassifyLine9(op);
    case 0xA: return kLineAKey;
    case 0xB: return ClassifyLineB(op);
    case 0xC: return ClassifyLineC(op);
    case 0xD: return ClassifyLineD(op);
    case 0xE: return ClassifyLineE(op);
    default: return kLineFKey;
  }
}

}  // namespace m68k
