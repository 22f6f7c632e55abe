// Build-time generator: classifies all 65,536 opcode words and writes
//   dispatch_runlist.inc   the DispatchRunList LongWords
//   handlers_line<N>.inc   each line's handler keys in ascending order
// Usage: gen_dispatch OUTDIR
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cpu68k/decode.h"

using namespace m68k;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::string out = argv[1];
  // Keys per line, ascending; a key must classify as itself.
  std::vector<uint32_t> keys[16];
  // A key must fall in its opcode's line and not above the opcode, and it must classify as itself.
  // So each key is first met when op reaches it, and it is pushed there, exactly once, in
  // ascending order.
  for (uint32_t op = 0; op < 0x10000; ++op) {
    uint32_t k = Classify(op);
    if (k >= 0x10000) continue;
    if (Classify(k) != k || (k >> 12) != (op >> 12) || k > op) {
      std::fprintf(stderr, "gen_dispatch: opcode %04X has key %04X, which is not its group's lowest member\n",
                   op, k);
      return 1;
    }
    if (k == op) keys[op >> 12].push_back(k);
  }
  // Indices 0-2 match the first three handlers that HandlerList adds. The rest are numbered line
  // by line, in the order the handler lists are concatenated.
  std::map<uint32_t, uint32_t> index = {{kIllegalKey, 0}, {kLineAKey, 1}, {kLineFKey, 2}};
  uint32_t next = 3;
  for (int line = 0; line < 16; ++line) {
    for (uint32_t k : keys[line]) index[k] = next++;
    if (line == 0xA || line == 0xF) continue;
    std::string name = out + "/handlers_line" + "0123456789ABCDEF"[line] + ".inc";
    FILE* f = std::fopen(name.c_str(), "w");
    if (!f) return 1;
    for (uint32_t k : keys[line]) std::fprintf(f, "M68K_HANDLER(0x%04X)\n", k);
    std::fclose(f);
  }
  FILE* f = std::fopen((out + "/dispatch_runlist.inc").c_str(), "w");
  if (!f) return 1;
  uint32_t op = 0, runs = 0;
  while (op < 0x10000) {
    uint32_t h = index.at(Classify(op));
    uint32_t len = 1;
    while (op + len < 0x10000 && len < 256 && index.at(Classify(op + len)) == h) ++len;
    std::fprintf(f, "0x%08Xu,\n", ((len - 1) << 24) | h);
    op += len;
    ++runs;
  }
  std::fclose(f);
  // Here next is the number of indices assigned.
  std::printf("gen_dispatch: %u handlers, %u runs\n", next, runs);
  return 0;
}
