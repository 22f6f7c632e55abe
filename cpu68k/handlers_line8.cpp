// The handlers of opcode line 8, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line8C.h"

namespace m68k {

#define M68K_HANDLER(key) &Threaded<&ExecLine8<key>>,
extern const Handler kHandlersLine8[] = {
#include "handlers_line8.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
