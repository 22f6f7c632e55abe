// The handlers of opcode line 4, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line4.h"

namespace m68k {

#define M68K_HANDLER(key) Line4Handler<key>(),
extern const Handler kHandlersLine4[] = {
#include "handlers_line4.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
