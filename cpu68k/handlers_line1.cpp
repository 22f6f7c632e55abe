// The handlers of opcode line 1, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_move.h"

namespace m68k {

#define M68K_HANDLER(key) &ExecMoveThreaded<key>,
extern const Handler kHandlersLine1[] = {
#include "handlers_line1.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
