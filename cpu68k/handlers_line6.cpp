// The handlers of opcode line 6, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line567.h"

namespace m68k {

#define M68K_HANDLER(key) Line6Handler<key>(),
extern const Handler kHandlersLine6[] = {
#include "handlers_line6.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
