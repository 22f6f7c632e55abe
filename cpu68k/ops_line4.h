// Handlers of line 4.
#pragma once

#include "cpu68k/decode_line4.h"
#include "cpu68k/ops_line4_single.h"
#include "cpu68k/ops_line4_system.h"

namespace m68k {

template <uint32_t KEY>
void ExecLine4(uint32_t op) {
  if constexpr (ClassifyLine4System(KEY) == KEY) ExecLine4System<KEY>(op);
  else ExecLine4Single<KEY>(op);
}

}  // namespace m68k
