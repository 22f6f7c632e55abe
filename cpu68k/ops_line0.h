// Handlers of line(s) 0.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine0(uint32_t op) {
  (void)op;
}

}  // namespace m68k
