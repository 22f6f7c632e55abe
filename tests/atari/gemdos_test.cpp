// GEMDOS trap port and the first-fit allocator.
#include "machine_fixture.h"

#include <algorithm>
#include <list>
#include <random>

namespace {

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------

class Allocator : public ::testing::Test {
protected:
    static constexpr int32_t Lo = 0x1D000, Hi = 0x7F000;
    void SetUp() override { InitMemoryBlocks(Lo, Hi); }
    void TearDown() override { FreeAllBlocks(); }

    // The blocks tile the area: sizes add up, are even and positive, and
    // each starts where the one before it ends.
    static void ExpectSoundList()
    {
        int64_t next = Lo;
        for (const TMemBlock& b : MemBlocks()) {
            EXPECT_EQ(b.Address, next);
            EXPECT_GT(b.Size, 0);
            EXPECT_EQ(b.Size % 2, 0);
            next += b.Size;
        }
        EXPECT_EQ(next, Hi);
    }
    static int BlockCount() { return static_cast<int>(MemBlocks().size()); }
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
    // An area far beyond any RAM still works (with coarser search buckets).
    InitMemoryBlocks(0x10000, 0x7FFF0000);
    EXPECT_EQ(LargestFreeBlock(), 0x7FFE0000);
    EXPECT_EQ(AllocBlock(0x40000000), 0x10000);
    EXPECT_EQ(AllocBlock(2), 0x40010000);
    EXPECT_EQ(AllocBlock(0x3FFDFFFE), 0x40010002);
    EXPECT_EQ(LargestFreeBlock(), 0);
    EXPECT_EQ(FreeBlock(0x40010000), 0);
    EXPECT_EQ(AllocBlock(0), 0x40010000);
    FreeAllBlocks();
}

// ---------------------------------------------------------------------------
// Against a plain first-fit list
// ---------------------------------------------------------------------------

// The allocator as a list of every block, the ones of size 0 included, walked
// from the start on every call: the answers the 68000 code has always seen.
class ListAllocator {
public:
    ListAllocator(int32_t Lo, int32_t Hi) : Base(Lo) { List.push_back({Hi - Lo, true}); }

    int32_t Alloc(int32_t Size)
    {
        if (Size < 0)
            return 0;
        const int64_t size = (int64_t{Size} + 1) & ~int64_t{1};
        int64_t addr = Base;
        for (auto b = List.begin(); b != List.end(); ++b) {
            if (b->IsFree && b->Size >= size) {
                b->IsFree = false;
                if (b->Size > size) {
                    List.insert(std::next(b), {static_cast<int32_t>(b->Size - size), true});
                    b->Size = static_cast<int32_t>(size);
                }
                return static_cast<int32_t>(addr);
            }
            addr += b->Size;
        }
        return 0;
    }

    int32_t Free(int32_t Address)
    {
        const int64_t a = (int64_t{Address} + 1) & ~int64_t{1};
        int64_t addr = Base;
        auto cur = List.begin();
        while (cur != List.end() && (cur->IsFree || addr != a)) {
            addr += cur->Size;
            ++cur;
        }
        if (cur == List.end())
            return -1;
        cur->IsFree = true;
        if (cur != List.begin() && std::prev(cur)->IsFree) {
            std::prev(cur)->Size += cur->Size;
            cur = std::prev(List.erase(cur));
        }
        if (std::next(cur) != List.end() && std::next(cur)->IsFree) {
            cur->Size += std::next(cur)->Size;
            List.erase(std::next(cur));
        }
        return 0;
    }

    int32_t Largest() const
    {
        int32_t largest = 0;
        for (const Block& b : List)
            if (b.IsFree && b.Size > largest)
                largest = b.Size;
        return largest;
    }

    // The list in the host's form: each block of non-zero size with the
    // blocks of size 0 in front of it.
    std::vector<TMemBlock> Compact() const
    {
        std::vector<TMemBlock> out;
        int32_t addr = Base;
        bool zeroFreeFirst = false, first = true;
        uint64_t usedZeros = 0;
        for (const Block& b : List) {
            if (b.Size == 0) {
                if (b.IsFree) {
                    EXPECT_TRUE(first) << "a free block of size 0 after another one at " << addr;
                    zeroFreeFirst = true;
                } else {
                    ++usedZeros;
                }
                first = false;
                continue;
            }
            out.push_back({addr, b.Size, b.IsFree, zeroFreeFirst, usedZeros});
            addr += b.Size;
            zeroFreeFirst = false;
            usedZeros = 0;
            first = true;
        }
        EXPECT_TRUE(first) << "blocks of size 0 at the end of the area";
        return out;
    }

private:
    struct Block {
        int32_t Size;
        bool IsFree;
    };
    int32_t Base;
    std::list<Block> List;
};

bool SameBlocks(const std::vector<TMemBlock>& A, const std::vector<TMemBlock>& B)
{
    return std::equal(A.begin(), A.end(), B.begin(), B.end(), [](const TMemBlock& x, const TMemBlock& y) {
        return x.Address == y.Address && x.Size == y.Size && x.IsFree == y.IsFree &&
               x.ZeroFreeFirst == y.ZeroFreeFirst && x.UsedZeros == y.UsedZeros;
    });
}

// Random call sequences rich in requests for 0 bytes, releases of addresses
// handed out (several times over), odd and stray addresses, and runs of the
// same call: every answer, and the blocks every few calls, match the list.
TEST(AllocatorModel, AnswersAsAFirstFitListOfEveryBlock)
{
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const int32_t lo = 0x20000 + 2 * static_cast<int32_t>(rng() % 8);
        const int32_t hi = lo + 0x100 + 2 * static_cast<int32_t>(rng() % 0x400);
        InitMemoryBlocks(lo, hi);
        ListAllocator model(lo, hi);
        std::vector<int32_t> handed{lo};
        auto pick = [&](uint32_t n) { return rng() % n; };
        for (int step = 0; step < 3000; ++step) {
            const uint32_t kind = pick(100);
            const int repeat = pick(8) == 0 ? 1 + static_cast<int>(pick(12)) : 1;
            int32_t arg = 0;
            if (kind < 30)
                arg = 0;
            else if (kind < 55)
                arg = pick(10) == 0 ? static_cast<int32_t>(pick(0x200)) : 1 + static_cast<int32_t>(pick(24));
            else if (kind < 95)
                arg = handed[pick(static_cast<uint32_t>(handed.size()))] - (pick(4) == 0 ? 1 : 0);
            else
                arg = lo - 4 + static_cast<int32_t>(pick(static_cast<uint32_t>(hi - lo + 8)));
            for (int r = 0; r < repeat; ++r) {
                if (kind < 55) {
                    const int32_t got = AllocBlock(arg);
                    ASSERT_EQ(got, model.Alloc(arg)) << "step " << step << " Malloc(" << arg << ")";
                    if (got != 0)
                        handed.push_back(got);
                } else {
                    ASSERT_EQ(FreeBlock(arg), model.Free(arg)) << "step " << step << " Mfree(" << arg << ")";
                }
            }
            ASSERT_EQ(LargestFreeBlock(), model.Largest()) << "step " << step;
            if (step % 8 == 7) {
                ASSERT_TRUE(SameBlocks(MemBlocks(), model.Compact())) << "step " << step;
            }
        }
        FreeAllBlocks();
    }
}

// Requests for 0 bytes keep answering the first free block's address without
// host blocks; beyond MaxMemBlocks blocks an allocation answers 0, and a
// released block is handed out again.
TEST(AllocatorModel, ZeroSizedBlocksCostNothingAndTheBlockCountIsBounded)
{
    const int32_t lo = 0x10000, hi = lo + 0x200000;
    InitMemoryBlocks(lo, hi);
    for (int i = 0; i < 1000000; ++i)
        ASSERT_EQ(AllocBlock(0), lo);
    ASSERT_EQ(MemBlocks().size(), 1u);
    EXPECT_EQ(MemBlocks()[0].UsedZeros, 1000000u);

    int32_t count = 0;
    for (int32_t a; (a = AllocBlock(2)) != 0; ++count)
        ASSERT_EQ(a, lo + 2 * count);
    EXPECT_EQ(count, static_cast<int32_t>(MaxMemBlocks) - 1);
    EXPECT_EQ(MemBlocks().size(), MaxMemBlocks);
    EXPECT_EQ(LargestFreeBlock(), hi - lo - 2 * count);
    EXPECT_EQ(AllocBlock(0), lo + 2 * count);  // no block needed
    EXPECT_EQ(AllocBlock(hi - lo - 2 * count), lo + 2 * count);  // nor here: the whole rest
    EXPECT_EQ(AllocBlock(2), 0);
    // Released blocks are found again; the first release of lo takes a block of size 0.
    EXPECT_EQ(FreeBlock(lo + 100), 0);
    EXPECT_EQ(AllocBlock(2), lo + 100);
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
