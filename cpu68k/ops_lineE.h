// Handlers of line(s) E.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLineE(uint32_t op) {
  (void)op;
}

}  // namespace m68k
