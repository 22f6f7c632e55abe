// Handlers of line 4's program control and system instructions.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine4System(uint32_t op) {
  (void)op;
  if constexpr (KEY == 0x4E71) {  // NOP
    Charge(4);
  }
}

}  // namespace m68k
