// Handlers of line(s) 5, 6, 7.
#pragma once

#include "cpu68k/core.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine5(uint32_t op) {
  (void)op;
}

template <uint32_t KEY>
void ExecLine6(uint32_t op) {
  (void)op;
}

// MOVEQ #d,Dn
template <uint32_t KEY>
void ExecLine7(uint32_t op) {
  uint32_t v = SignExtend<1>(op);
  D(OpReg9(KEY)) = v;
  SetLogicFlags<4>(v);
  Charge(4);
}

}  // namespace m68k
