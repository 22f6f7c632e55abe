// GEMDOS trap port and the first-fit allocator.
#include "machine_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------

class Allocator : public ::testing::Test {
protected:
    static constexpr int32_t Lo = 0x1D000, Hi = 0x7F000;
    void SetUp() override { InitMemoryBlocks(Lo, Hi); }
    void TearDown() override { FreeAllBlocks(); }

    // The blocks tile the area: sizes add up and are never negative.
    static void ExpectSoundList()
    {
        int64_t sum = 0;
        for (const TMemBlock* b = &FirstBlock; b != nullptr; b = b->Next) {
            EXPECT_GE(b->Size, 0);
            EXPECT_EQ(b->Size % 2, 0);
            sum += b->Size;
        }
        EXPECT_EQ(sum, Hi - Lo);
    }
    static int BlockCount()
    {
        int n = 0;
        for (const TMemBlock* b = &FirstBlock; b != nullptr; b = b->Next)
            ++n;
        return n;
    }
};

TEST_F(Allocator, FirstFitSequence)
{
    EXPECT_EQ(LargestFreeBlock(), 0x62000);
    EXPECT_EQ(AllocBlock(10), Lo);
    EXPECT_EQ(AllocBlock(3), Lo + 10);           // 3 rounded up to 4
    EXPECT_EQ(AllocBlock(100), Lo + 14);
    EXPECT_EQ(FreeBlock(Lo), 0);
    EXPECT_EQ(FreeBlock(Lo), -1);                // no used block there any more
    EXPECT_EQ(AllocBlock(8), Lo);                // first fit: the freed hole
    EXPECT_EQ(AllocBlock(4), Lo + 114);          // the 2 bytes left do not fit
    EXPECT_EQ(FreeBlock(Lo + 9), 0);             // odd: rounded up to Lo + 10
    EXPECT_EQ(FreeBlock(Lo + 12), -1);           // inside a block
    ExpectSoundList();
}

TEST_F(Allocator, OddAddressFreesTheBlockAboveIt)
{
    EXPECT_EQ(AllocBlock(10), Lo);
    EXPECT_EQ(FreeBlock(Lo - 1), 0);
    EXPECT_EQ(LargestFreeBlock(), Hi - Lo);
}

TEST_F(Allocator, NeighboursMergeWhenFreed)
{
    const int32_t a = AllocBlock(0x100);
    const int32_t b = AllocBlock(0x200);
    const int32_t c = AllocBlock(0x300);
    EXPECT_EQ(BlockCount(), 4);
    EXPECT_EQ(FreeBlock(a), 0);
    EXPECT_EQ(FreeBlock(c), 0);   // merges with the free rest
    EXPECT_EQ(BlockCount(), 3);
    EXPECT_EQ(FreeBlock(b), 0);   // merges both ways
    EXPECT_EQ(BlockCount(), 1);
    EXPECT_EQ(LargestFreeBlock(), Hi - Lo);
    EXPECT_EQ(AllocBlock(Hi - Lo), Lo);
    EXPECT_EQ(LargestFreeBlock(), 0);
    EXPECT_EQ(AllocBlock(2), 0);
    ExpectSoundList();
}

TEST_F(Allocator, TooLargeNegativeAndOverflowingSizesAnswerZero)
{
    for (int32_t size : {Hi - Lo + 2, -2, -0x1000, INT32_MIN, INT32_MAX, INT32_MAX - 1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(AllocBlock(size), 0);
        EXPECT_EQ(BlockCount(), 1);
        EXPECT_EQ(LargestFreeBlock(), Hi - Lo);
    }
    // The list is still usable.
    EXPECT_EQ(AllocBlock(6), Lo);
    EXPECT_EQ(FreeBlock(INT32_MAX), -1);
    EXPECT_EQ(FreeBlock(INT32_MIN), -1);
    ExpectSoundList();
}

TEST(AllocatorArea, EmptyAreaAnswersZeroAndMinusOne)
{
    InitMemoryBlocks(0x40000, 0x40000);
    EXPECT_EQ(LargestFreeBlock(), 0);
    EXPECT_EQ(AllocBlock(2), 0);
    EXPECT_EQ(FreeBlock(HeapBase), -1);
    InitMemoryBlocks(0x40001, 0x40002);  // both round to $40002
    EXPECT_EQ(LargestFreeBlock(), 0);
    InitMemoryBlocks(0x40001, 0x40010);
    EXPECT_EQ(HeapBase, 0x40002);
    EXPECT_EQ(LargestFreeBlock(), 0xE);
    FreeAllBlocks();
}

// ---------------------------------------------------------------------------
// Trap port, through the 68000 (probe cases 4 and 8)
// ---------------------------------------------------------------------------

class TrapPort : public MachineTest {
protected:
    struct Call {
        uint16_t Fn;
        uint32_t P;
    };
    // Writes the call list the probe program runs.
    static void PutCalls(const std::vector<Call>& Calls)
    {
        uint32_t a = 0x2E00;
        for (const Call& c : Calls) {
            PokeRAMWord(a, c.Fn);
            PokeRAMLong(a + 2, c.P);
            a += 6;
        }
        PokeRAMWord(a, 0);
    }
    static uint32_t Result(int Index) { return PeekRAMLong(Res + 0x40 + 4 * static_cast<uint32_t>(Index)); }
};

TEST_F(TrapPort, MemoryCallsVersionAndOthers)
{
    // A 100 KiB file: the area runs from $1000 above it to $1000 below the top of RAM.
    FileData.resize(0x19000, 0);
    const uint32_t lo = MusicAddr + 0x19000 + 0x1000;
    const uint32_t size = 0x3FF000 - lo;
    for (int song : {4, 8}) {  // supervisor mode, then user mode
        SCOPED_TRACE(song == 4 ? "supervisor" : "user");
        Log.clear();
        Start(song);
        PutCalls({{0x48, 0xFFFFFFFF},
                  {0x48, 10},
                  {0x44, 3},
                  {0x49, lo},
                  {0x49, lo},
                  {0x30, 0},
                  {0x09, 0x1234},
                  {0x48, 0x7FFFFFFF},
                  {0x48, 0xFFFFFFFE},
                  {0x48, 0xFFFFFFFF}});
        RunUntilDone();
        EXPECT_EQ(Result(0), size);
        EXPECT_EQ(Result(1), lo);
        EXPECT_EQ(Result(2), lo + 10);
        EXPECT_EQ(Result(3), 0u);
        EXPECT_EQ(Result(4), 0xFFFFFFFFu);
        EXPECT_EQ(Result(5), 0x1300u);
        // Unknown function: D0 is the stack pointer the stub saved.
        EXPECT_GT(Result(6), 0x3F0000u);
        EXPECT_LT(Result(6), 0x400000u);
        EXPECT_EQ(Result(7), 0u);
        EXPECT_EQ(Result(8), 0u);
        EXPECT_EQ(Result(9), size - 14);  // the 10-byte hole is below the 4-byte block
        EXPECT_EQ(PeekRAMLong(0x11FC), 0u);  // the stub cleared its slot
        ASSERT_EQ(Log.size(), 10u);
        EXPECT_EQ(Log[1], "trap #1 was raised, n=$0048, p=$0000000A");
        EXPECT_EQ(Log[6], "trap #1 was raised, n=$0009, p=$00001234");
        EXPECT_EQ(Log[7], "trap #1 was raised, n=$0048, p=$7FFFFFFF");
    }
}

// The host reads the call from where the stub's saved stack pointer (and,
// for a user-mode caller, the user stack pointer) point; neither may lead it
// outside RAM.
TEST_F(TrapPort, StackPointersOutsideRAMSkipTheCall)
{
    Start(2);
    const uint32_t top = static_cast<uint32_t>(RAMSize);
    struct Case {
        uint32_t SP;
        uint16_t SR;       // stacked SR at SP
        uint32_t USP;
        bool Served;
    };
    const Case cases[] = {
        {top - 12, 0x2000, 0, true},
        {top - 11, 0x2000, 0, false},
        {top - 2, 0x2000, 0, false},
        {0xFFFFFFF0, 0x2000, 0, false},
        {0x00FFFFF0, 0x2000, 0, false},
        {0x2E00, 0x0000, 0x2D00, true},     // user caller, user stack inside RAM
        {top - 6, 0x0000, 0x2D00, true},    // its frame at the top of the supervisor stack
        {top - 1, 0x0000, 0x2D00, false},   // stacked SR not inside RAM
        {0x2E00, 0x0000, top - 6, true},
        {0x2E00, 0x0000, top - 5, false},
        {0x2E00, 0x0000, 0xFFFFFFFE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.SP << " " << c.USP);
        Log.clear();
        // A Sversion call on both stacks.
        if (c.SP < top) {
            PokeRAMWord(c.SP, c.SR);
            PokeRAMWord(c.SP + 6, 0x30);
        }
        if (c.USP + 6 <= top && c.USP < top)
            PokeRAMWord(c.USP, 0x30);
        M68000Context.InactiveSP = c.USP;
        PokeRAMLong(0x11FC, c.SP);
        TrapWriteByte(0xFFFF00, 1, nullptr);
        EXPECT_EQ(PeekRAMLong(0x11FC), c.Served ? 0x1300u : c.SP);
        ASSERT_EQ(Log.size(), 1u);
        EXPECT_EQ(Log[0].rfind("trap #1 was raised", 0), 0u);
        EXPECT_EQ(Log[0].size() > 18, c.Served);
    }
    // No call under way: nothing at all.
    Log.clear();
    PokeRAMLong(0x11FC, 0);
    TrapWriteByte(0xFFFF01, 1, nullptr);
    EXPECT_TRUE(Log.empty());
    // Another trap number is only reported.
    PokeRAMLong(0x11FC, 0x2E00);
    TrapWriteByte(0xFFFF01, 13, nullptr);
    ASSERT_EQ(Log.size(), 1u);
    EXPECT_EQ(Log[0], "trap #13 was raised");
    EXPECT_EQ(PeekRAMLong(0x11FC), 0x2E00u);
}

}  // namespace
