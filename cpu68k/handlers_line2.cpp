// The handlers of opcode line 2, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_move.h"

namespace m68k {

#define M68K_HANDLER(key) &ExecMoveThreaded<key>,
extern const Handler kHandlersLine2[] = {
#include "handlers_line2.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
