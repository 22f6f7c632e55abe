// Handlers of line(s) 9, B, D.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine9(uint32_t op) {
  (void)op;
}

template <uint32_t KEY>
void ExecLineB(uint32_t op) {
  (void)op;
}

template <uint32_t KEY>
void ExecLineD(uint32_t op) {
  (void)op;
}

}  // namespace m68k
