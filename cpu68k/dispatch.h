// MC68000 interpreter: opcode classification and the dispatch table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu68k/core.h"

namespace m68k {

// One LongWord per run of consecutive opcodes sharing a handler: bits 24-31 = run length - 1,
// bits 0-23 = the handler's index in AllHandlers(). Produced by the build from the opcode
// patterns (the classifiers in decode_line*.h).
extern const uint32_t DispatchRunList[];
extern const size_t DispatchRunListLength;

// Every distinct handler in index order: IllegalInstruction, LineAEmulator, LineFEmulator, then
// the handlers of lines 0-E in ascending order of their canonical opcode.
const Handler* AllHandlers();
size_t HandlerCount();

int BuildDispatchTable();

}  // namespace m68k
