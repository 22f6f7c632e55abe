// Handlers of line(s) 1, 2, 3.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecMove(uint32_t op) {
  (void)op;
}

}  // namespace m68k
