// The handlers of opcode line C, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line8C.h"

namespace m68k {

#define M68K_HANDLER(key) &Threaded<&ExecLineC<key>>,
extern const Handler kHandlersLineC[] = {
#include "handlers_lineC.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
