// MC68000 interpreter: the dispatch table.
#include "cpu68k/dispatch.h"

#include <array>

namespace m68k {

// One word per run, decoded by BuildDispatchTable below; its handler indices are positions in
// HandlerList::all, so the generated list and HandlerList must number handlers in the same order.
extern const uint32_t DispatchRunList[] = {
#include "dispatch_runlist.inc"
};
extern const size_t DispatchRunListLength = sizeof(DispatchRunList) / sizeof(DispatchRunList[0]);

#define M68K_LINE(n) extern const Handler kHandlersLine##n[];
M68K_LINE(0) M68K_LINE(1) M68K_LINE(2) M68K_LINE(3) M68K_LINE(4) M68K_LINE(5) M68K_LINE(6)
M68K_LINE(7) M68K_LINE(8) M68K_LINE(9) M68K_LINE(B) M68K_LINE(C) M68K_LINE(D) M68K_LINE(E)
#undef M68K_LINE

namespace {

// The fixed handlers take indices 0-2, and each line's list follows in line order. The run list's
// indices count positions in this array.
struct HandlerList {
  std::array<Handler, 65536> all{};
  size_t count = 0;
  HandlerList() {
    all[count++] = &IllegalInstruction;
    all[count++] = &LineAEmulator;
    all[count++] = &LineFEmulator;
    const Handler* lines[] = {kHandlersLine0, kHandlersLine1, kHandlersLine2, kHandlersLine3, kHandlersLine4,
                              kHandlersLine5, kHandlersLine6, kHandlersLine7, kHandlersLine8, kHandlersLine9,
                              kHandlersLineB, kHandlersLineC, kHandlersLineD, kHandlersLineE};
    for (const Handler* h : lines)
      for (; *h; ++h) all[count++] = *h;  // each line's list ends with nullptr
  }
};

// The function-local static builds the list once, on the first call from AllHandlers, HandlerCount
// or BuildDispatchTable.
const HandlerList& Handlers() {
  static const HandlerList list;
  return list;
}

}  // namespace

const Handler* AllHandlers() { return Handlers().all.data(); }
size_t HandlerCount() { return Handlers().count; }

int BuildDispatchTable() {
  const Handler* all = AllHandlers();
  uint32_t op = 0;
  // The bound op < 0x10000 stops writing after 65,536 entries, even if the run lengths add up to
  // more.
  for (size_t i = 0; i < DispatchRunListLength && op < 0x10000; ++i) {
    // For example, the word 0x02000005 gives len 3 and index 5, so the next three opcodes all get
    // all[5].
    uint32_t len = (DispatchRunList[i] >> 24) + 1;
    Handler h = all[DispatchRunList[i] & 0xFFFFFF];
    for (uint32_t k = 0; k < len && op < 0x10000; ++k) DispatchTable[op++] = h;
  }
  return 0;
}

}  // namespace m68k
