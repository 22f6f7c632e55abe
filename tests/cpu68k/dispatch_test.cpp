// The dispatch table against the handler scheme: distinct handlers and opcodes per line.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "cpu68k/decode.h"
#include "cpu68k/dispatch.h"

using namespace m68k;

namespace {

struct LineCounts {
  int handlers, opcodes;
};
// Handlers and valid opcodes of each line; lines A and F go to the shared emulators.
const LineCounts kExpected[16] = {{497, 2989}, {550, 2650}, {696, 3538}, {696, 3538}, {374, 1957}, {560, 3584},
                                  {32, 4096},  {8, 2048},   {624, 3256}, {688, 3768}, {0, 0},      {688, 3768},
                                  {648, 3448}, {688, 3768}, {440, 3408}, {0, 0}};

TEST(Dispatch, RunListExpandsToTheWholeTable) {
  M68000UnitInit();
  uint64_t total = 0;
  for (size_t i = 0; i < DispatchRunListLength; ++i) {
    uint32_t len = (DispatchRunList[i] >> 24) + 1;
    EXPECT_LE(len, 256u);
    EXPECT_LT(DispatchRunList[i] & 0xFFFFFF, HandlerCount());
    total += len;
  }
  EXPECT_EQ(total, 65536u);
  for (uint32_t op = 0; op < 0x10000; ++op) ASSERT_NE(DispatchTable[op], nullptr) << op;
  EXPECT_EQ(DispatchTable[0x4AFC], &IllegalInstruction);
  EXPECT_EQ(DispatchTable[0xA123], &LineAEmulator);
  EXPECT_EQ(DispatchTable[0xF123], &LineFEmulator);
}

TEST(Dispatch, HandlerAndOpcodeCountsPerLine) {
  M68000UnitInit();
  std::set<Handler> distinct;
  int illegal = 0, lineA = 0, lineF = 0, handlersBuilt = 0;
  for (int line = 0; line < 16; ++line) {
    std::set<Handler> handlers;
    int opcodes = 0;
    for (uint32_t op = uint32_t(line) << 12; op < (uint32_t(line) + 1) << 12; ++op) {
      Handler h = DispatchTable[op];
      distinct.insert(h);
      if (h == &IllegalInstruction) ++illegal;
      else if (h == &LineAEmulator) ++lineA;
      else if (h == &LineFEmulator) ++lineF;
      else {
        handlers.insert(h);
        ++opcodes;
      }
    }
    int n = int(handlers.size());
    handlersBuilt += n;
    EXPECT_EQ(n, kExpected[line].handlers) << "line " << line;
    EXPECT_EQ(opcodes, kExpected[line].opcodes) << "line " << line;
  }
  EXPECT_EQ(lineA, 4096);
  EXPECT_EQ(lineF, 4096);
  EXPECT_EQ(handlersBuilt, 7189);
  EXPECT_EQ(distinct.size(), 7192u);
  EXPECT_EQ(illegal, 11528);
  EXPECT_EQ(HandlerCount(), 7192u);
}

// Every key classifies as itself and the run-time field is the only one left undecoded.
TEST(Dispatch, KeysAreTheLowestMemberOfTheirGroup) {
  for (uint32_t op = 0; op < 0x10000; ++op) {
    uint32_t k = Classify(op);
    if (k >= 0x10000) continue;
    ASSERT_EQ(Classify(k), k) << std::hex << op;
    ASSERT_LE(k, op);
    uint32_t diff = op ^ k;
    // Bits 0-2 (register), or bits 0-7 (short branch displacement, MOVEQ data), or 0-3 (TRAP).
    ASSERT_EQ(diff & ~0xFFu, 0u) << std::hex << op;
  }
}

}  // namespace
