// The bench68k workload as a whole-instruction-set check: checksum, instruction count and
// sound-chip writes after STOP_AFTER ticks.
#include <gtest/gtest.h>

#include "bench68k_host.h"
#include "cpu68k/dispatch.h"

namespace {

TEST(Bench68k, CrossCheckValues) {
  if (m68k::HandlerCount() < 7192) GTEST_SKIP() << "instruction set not complete";
  struct Case {
    uint32_t ticks, instructions, checksum, writes;
  } cases[] = {{1, 1120, 0xA5200D59, 30}, {10, 4904, 0x17FEAC24, 300}, {1000, 421694, 0x90F0D4A7, 30000}};
  for (auto c : cases) {
    Bench68kHost host;
    ASSERT_TRUE(host.Load(BENCH68K_BIN));
    host.SetLong(0x410, c.ticks);
    ASSERT_EQ(host.Install(), ResetDone);
    uint32_t instructions = 0;
    // One instruction per slice of 1 cycle, until the closing STOP.
    while (!(M68000Context.IrqRequests[0] & IrqStoppedBit) && instructions < 10000000) {
      ASSERT_EQ(M68000Execute(1), ExecDone);
      ++instructions;
    }
    EXPECT_TRUE(host.exited);
    EXPECT_EQ(host.exitValue, c.checksum) << c.ticks;
    EXPECT_EQ(instructions - 1, c.instructions) << c.ticks;  // the table leaves out the closing STOP
    EXPECT_EQ(host.soundWrites, c.writes) << c.ticks;
  }
}

}  // namespace
