// The handlers of opcode line E, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_lineE.h"

namespace m68k {

#define M68K_HANDLER(key) &Threaded<&ExecLineE<key>>,
extern const Handler kHandlersLineE[] = {
#include "handlers_lineE.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
