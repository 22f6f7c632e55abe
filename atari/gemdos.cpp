// GEMDOS trap port at $FFFF00-$FFFF01 and the first-fit allocator of the
// memory area above the music file.
#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/hex_text.h"

int32_t HeapBase = 0;

// The allocator keeps the 68000's view of a first-fit list of blocks that
// tile the area in address order, each used or free: an allocation takes the
// first free block that is large enough and splits off the rest as a free
// block behind it; a release frees the first used block starting at the
// address and merges it with a free block just before it, then with a free
// block just after it. Two free blocks never follow each other.
//
// A request for 0 bytes makes a used block of size 0 at the address of the
// first free block, in front of it; songs may ask for many. Such blocks are
// kept as counts: at any address, the blocks of size 0 all lie in front of
// the block of non-zero size starting there, and only the first of them can
// be free (a release always reaches the first used one). So each block of
// non-zero size carries how many used blocks of size 0 precede it and
// whether a free one comes first.
//
// The first-fit search goes through a max-tree over 128-byte buckets of the
// area (the largest free block starting in each bucket); a bucket holds at
// most 64 blocks. (Areas beyond the machine's RAM, 8 MiB and more, get larger
// buckets, so the tree stays within 65536 buckets.)
namespace {

int64_t RoundUpEven(int64_t X) { return (X + 1) & ~int64_t{1}; }

struct TBlock {
    int32_t Size;         // bytes, even, > 0
    bool IsFree;
    bool ZeroFreeFirst;   // a free block of size 0 comes first at this address
    uint64_t UsedZeros;   // used blocks of size 0 at this address, in front of this block
};

std::map<int32_t, TBlock> Blocks;  // by 68000 address; empty: no area
std::set<int32_t> ZeroFreeAt;      // addresses whose first block is a free one of size 0

int BucketShift = 7;        // 128-byte buckets; larger for an area beyond 8 MiB
std::vector<int32_t> Tree;  // max-tree: Tree[1] the root, buckets from Leaves on
size_t Leaves = 0;

size_t BucketOf(int32_t Address) { return static_cast<size_t>(Address - HeapBase) >> BucketShift; }

void UpdateBucket(int32_t Address)
{
    const size_t bucket = BucketOf(Address);
    const int64_t lo = HeapBase + (int64_t{static_cast<int64_t>(bucket)} << BucketShift);
    const int64_t hi = lo + (int64_t{1} << BucketShift);
    int32_t largest = 0;
    for (auto it = Blocks.lower_bound(static_cast<int32_t>(lo)); it != Blocks.end() && it->first < hi; ++it)
        if (it->second.IsFree && it->second.Size > largest)
            largest = it->second.Size;
    size_t i = Leaves + bucket;
    Tree[i] = largest;
    for (i /= 2; i >= 1; i /= 2)
        Tree[i] = std::max(Tree[2 * i], Tree[2 * i + 1]);
}

// The first free block of at least Size (> 0) bytes, or Blocks.end().
std::map<int32_t, TBlock>::iterator FindFit(int64_t Size)
{
    if (Tree.empty() || Tree[1] < Size)
        return Blocks.end();
    size_t i = 1;
    while (i < Leaves)
        i = Tree[2 * i] >= Size ? 2 * i : 2 * i + 1;
    const int64_t lo = HeapBase + (int64_t{static_cast<int64_t>(i - Leaves)} << BucketShift);
    auto it = Blocks.lower_bound(static_cast<int32_t>(lo));
    while (!(it->second.IsFree && it->second.Size >= Size))
        ++it;
    return it;
}

void SetZeroFreeFirst(std::map<int32_t, TBlock>::iterator It, bool On)
{
    It->second.ZeroFreeFirst = On;
    if (On)
        ZeroFreeAt.insert(It->first);
    else
        ZeroFreeAt.erase(It->first);
}

// Releases the used block of size 0 that comes first at It's address (no
// free one before it there).
void FreeFirstZero(std::map<int32_t, TBlock>::iterator It)
{
    TBlock& n = It->second;
    --n.UsedZeros;
    // Merged into a free block before it (of non-zero size: a free one of size
    // 0 would be the first at this address), or free itself.
    if (It != Blocks.begin() && std::prev(It)->second.IsFree) {
        const auto prev = std::prev(It);
        if (n.UsedZeros == 0 && n.IsFree) {  // and the free block behind it joins too
            prev->second.Size += n.Size;
            const int32_t a = It->first;
            Blocks.erase(It);
            UpdateBucket(a);
            UpdateBucket(prev->first);
        }
        return;
    }
    // Free itself: the block behind it joins when free (the address then
    // holds that free block alone).
    if (!(n.UsedZeros == 0 && n.IsFree))
        SetZeroFreeFirst(It, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------

void FreeAllBlocks()
{
    Blocks.clear();
    ZeroFreeAt.clear();
    Tree.clear();
    Tree.shrink_to_fit();
    Leaves = 0;
}

void InitMemoryBlocks(int32_t Lo, int32_t Hi)
{
    FreeAllBlocks();
    const int64_t lo = RoundUpEven(Lo);
    const int64_t hi = RoundUpEven(Hi);
    if (lo < hi && hi - lo <= INT32_MAX) {
        HeapBase = static_cast<int32_t>(lo);
        const auto size = static_cast<int32_t>(hi - lo);
        Blocks.emplace(HeapBase, TBlock{size, true, false, 0});
        BucketShift = 7;
        while ((static_cast<size_t>(size - 1) >> BucketShift) >= 65536)
            ++BucketShift;
        Leaves = 1;
        while (Leaves < (static_cast<size_t>(size - 1) >> BucketShift) + 1)
            Leaves *= 2;
        Tree.assign(2 * Leaves, 0);
        UpdateBucket(HeapBase);
    }
}

int32_t LargestFreeBlock() { return Tree.empty() ? 0 : Tree[1]; }

int32_t AllocBlock(int32_t Size)
{
    // A negative size would make a block of negative size and break the
    // tiling; a size near 2^31 must not wrap when rounded up.
    if (Size < 0)
        return 0;
    const int64_t size = RoundUpEven(Size);
    if (size == 0) {
        // The first free block of any size: a free one of size 0 comes before
        // a larger free block at the same address.
        const auto fit = FindFit(2);
        if (!ZeroFreeAt.empty() && (fit == Blocks.end() || *ZeroFreeAt.begin() <= fit->first)) {
            const auto it = Blocks.find(*ZeroFreeAt.begin());
            SetZeroFreeFirst(it, false);
            ++it->second.UsedZeros;
            return it->first;
        }
        if (fit == Blocks.end())
            return 0;
        ++fit->second.UsedZeros;
        return fit->first;
    }

    const auto fit = FindFit(size);
    if (fit == Blocks.end())
        return 0;
    TBlock& b = fit->second;
    const int32_t addr = fit->first;
    if (b.Size > size) {
        if (Blocks.size() >= MaxMemBlocks)
            return 0;  // as if the memory were full
        const auto rest = static_cast<int32_t>(addr + size);
        Blocks.emplace_hint(std::next(fit), rest, TBlock{static_cast<int32_t>(b.Size - size), true, false, 0});
        b.Size = static_cast<int32_t>(size);
        UpdateBucket(rest);
    }
    b.IsFree = false;
    UpdateBucket(addr);
    return addr;
}

int32_t FreeBlock(int32_t Address)
{
    const int64_t a = RoundUpEven(Address);
    if (a > INT32_MAX)
        return -1;
    auto it = Blocks.find(static_cast<int32_t>(a));
    if (it == Blocks.end())
        return -1;
    TBlock& n = it->second;

    if (n.UsedZeros > 0) {
        if (n.ZeroFreeFirst) {
            // The first used block of size 0 joins the free one before it,
            // and so does this block behind them when free.
            --n.UsedZeros;
            if (n.UsedZeros == 0 && n.IsFree)
                SetZeroFreeFirst(it, false);
        } else {
            FreeFirstZero(it);
        }
        return 0;
    }
    if (n.IsFree)
        return -1;  // the blocks here are all free: no used block starts here

    // This block becomes free, joined with the free block before it (the free
    // one of size 0 here, or the block below), then with the one after it.
    auto cur = it;
    if (n.ZeroFreeFirst) {
        SetZeroFreeFirst(it, false);
        n.IsFree = true;
    } else if (it != Blocks.begin() && std::prev(it)->second.IsFree) {
        cur = std::prev(it);
        cur->second.Size += n.Size;
        Blocks.erase(it);
        UpdateBucket(static_cast<int32_t>(a));
    } else {
        n.IsFree = true;
    }
    const auto next = std::next(cur);
    if (next != Blocks.end()) {
        if (next->second.ZeroFreeFirst) {
            SetZeroFreeFirst(next, false);  // a block of size 0: nothing to add
        } else if (next->second.UsedZeros == 0 && next->second.IsFree) {
            cur->second.Size += next->second.Size;
            const int32_t na = next->first;
            Blocks.erase(next);
            UpdateBucket(na);
        }
    }
    UpdateBucket(cur->first);
    return 0;
}

std::vector<TMemBlock> MemBlocks()
{
    std::vector<TMemBlock> list;
    list.reserve(Blocks.size());
    for (const auto& [address, b] : Blocks)
        list.push_back({address, b.Size, b.IsFree, b.ZeroFreeFirst, b.UsedZeros});
    return list;
}

// ---------------------------------------------------------------------------
// Trap port
// ---------------------------------------------------------------------------

void TrapWriteByte(uint32_t, uint32_t Value, PM68000DataRegion)
{
    const uint32_t sp = PeekRAMLong(TrapSaveAddr);
    if (sp == 0)
        return;
    std::string text = "trap #" + std::to_string(Value) + " was raised";

    if (Value == 1 && InRAM(sp, 2)) {
        // The call's words follow the 6-byte exception frame when the caller
        // ran in supervisor mode; a user-mode caller left them on its own
        // stack, which is the inactive stack pointer inside the trap. Only
        // words inside RAM are read.
        uint32_t args = sp + 6;
        bool readable = InRAM(sp, 12);
        if ((PeekRAMWord(sp) & 0x2000) == 0) {
            args = M68000Context.InactiveSP;
            readable = InRAM(args, 6);
        }
        if (readable) {
            const uint16_t fn = PeekRAMWord(args);
            const uint32_t p = PeekRAMLong(args + 2);
            text += ", n=$" + Hex(fn, 4) + ", p=$" + Hex(p, 8);
            const int32_t param = static_cast<int32_t>(p);
            switch (fn) {
            case 0x48:  // Malloc
            case 0x44:  // Mxalloc (mode ignored)
                PokeRAMLong(TrapSaveAddr, static_cast<uint32_t>(
                                              param == -1 ? LargestFreeBlock() : AllocBlock(param)));
                break;
            case 0x49:  // Mfree
                PokeRAMLong(TrapSaveAddr, static_cast<uint32_t>(FreeBlock(param)));
                break;
            case 0x30:  // Sversion
                PokeRAMLong(TrapSaveAddr, 0x1300);
                break;
            default:
                break;
            }
        }
    }
    AtariLog(text);
}
