// The handlers of opcode line 0, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line0.h"

namespace m68k {

#define M68K_HANDLER(key) Line0Handler<key>(),
extern const Handler kHandlersLine0[] = {
#include "handlers_line0.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
