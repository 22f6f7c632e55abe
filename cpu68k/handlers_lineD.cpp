// The handlers of opcode line D, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line9BD.h"

namespace m68k {

#define M68K_HANDLER(key) Line9BDHandler<key>(),
extern const Handler kHandlersLineD[] = {
#include "handlers_lineD.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
