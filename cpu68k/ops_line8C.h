// Handlers of line(s) 8, C.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine8(uint32_t op) {
  (void)op;
}

template <uint32_t KEY>
void ExecLineC(uint32_t op) {
  (void)op;
}

}  // namespace m68k
