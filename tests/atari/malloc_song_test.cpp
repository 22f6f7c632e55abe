// A song whose init routine calls Malloc in a loop for ever: the answers stay
// those of the first-fit list, while the host's blocks and time stay bounded.
#include "machine_fixture.h"

namespace {

class MallocLoopSong : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        FileData = ReadBinary(std::string(ATARI_PROG_DIR) + "/malloc_loops.sndh");
        ASSERT_FALSE(FileData.empty()) << "test song missing";
    }
    static uint32_t Result(uint32_t Offset) { return PeekRAMLong(0x2F00 + Offset); }
};

TEST_F(MallocLoopSong, ZeroByteRequestsAnswerTheSameAddressWithoutHostBlocks)
{
    Start(1);
    RunToVBL(100);  // two seconds
    ASSERT_FALSE(MachineHalted);
    const uint32_t calls = Result(0);
    EXPECT_GT(calls, 50000u);
    EXPECT_EQ(Result(4), static_cast<uint32_t>(HeapBase));
    EXPECT_EQ(Result(8), 0u);
    EXPECT_EQ(Result(0xC), 0u);
    const std::vector<TMemBlock> blocks = MemBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].UsedZeros, calls);
}

TEST_F(MallocLoopSong, TwoByteRequestsFillUpToTheBlockBoundThenAnswerZero)
{
    Start(2);
    RunToVBL(100);
    ASSERT_FALSE(MachineHalted);
    EXPECT_EQ(Result(0), MaxMemBlocks - 1);
    EXPECT_EQ(Result(4), static_cast<uint32_t>(HeapBase));
    EXPECT_EQ(Result(8), 0u);
    EXPECT_EQ(Result(0x10), static_cast<uint32_t>(HeapBase) + 2 * (MaxMemBlocks - 2));
    EXPECT_GT(Result(0xC), 50000u);  // the calls after it go on
    EXPECT_EQ(MemBlocks().size(), MaxMemBlocks);
}

}  // namespace
