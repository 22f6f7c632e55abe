// The handlers of opcode line B, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line9BD.h"

namespace m68k {

#define M68K_HANDLER(key) Line9BDHandler<key>(),
extern const Handler kHandlersLineB[] = {
#include "handlers_lineB.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
