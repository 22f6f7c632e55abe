// The handlers of opcode line 5, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line567.h"

namespace m68k {

#define M68K_HANDLER(key) Line5Handler<key>(),
extern const Handler kHandlersLine5[] = {
#include "handlers_line5.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
