// Handlers of line 4's single-operand and register instructions.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine4Single(uint32_t op) {
  (void)op;
}

}  // namespace m68k
