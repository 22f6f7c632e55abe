// The handlers of opcode line 7, in the order of their keys (generated list).
#include "cpu68k/decode.h"
#include "cpu68k/ops_line567.h"

namespace m68k {

#define M68K_HANDLER(key) &Threaded<&ExecLine7<key>>,
extern const Handler kHandlersLine7[] = {
#include "handlers_line7.inc"
    nullptr};
#undef M68K_HANDLER

}  // namespace m68k
