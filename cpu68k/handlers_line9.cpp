// The handlers of opcode line 9, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line9BD.h"

namespace m68k {

#define M68K_HANDLER(key) Line9BDHandler<key>(),
extern const Handler kHandlersLine9[] = {
#include "handlers_line9.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
