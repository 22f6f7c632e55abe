// GEMDOS trap port at $FFFF00-$FFFF01 and the first-fit allocator of the
// memory area above the music file.
#include <cstdio>
#include <string>

#include "atari/atari.h"

TMemBlock FirstBlock{0, false, nullptr};
int32_t HeapBase = 0;

namespace {

std::string Hex(uint32_t Value, int Digits)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", Digits, Value);
    return buf;
}

int64_t RoundUpEven(int64_t X) { return (X + 1) & ~int64_t{1}; }

// No area at all (set up empty): the placeholder FirstBlock is no block.
bool AreaEmpty() { return !FirstBlock.IsFree && FirstBlock.Size == 0 && FirstBlock.Next == nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Allocator
// ---------------------------------------------------------------------------

void FreeAllBlocks()
{
    TMemBlock* b = FirstBlock.Next;
    while (b != nullptr) {
        TMemBlock* next = b->Next;
        delete b;
        b = next;
    }
    FirstBlock = {0, false, nullptr};
}

void InitMemoryBlocks(int32_t Lo, int32_t Hi)
{
    FreeAllBlocks();
    const int64_t lo = RoundUpEven(Lo);
    const int64_t hi = RoundUpEven(Hi);
    if (lo < hi && hi - lo <= INT32_MAX) {
        HeapBase = static_cast<int32_t>(lo);
        FirstBlock = {static_cast<int32_t>(hi - lo), true, nullptr};
    }
}

int32_t LargestFreeBlock()
{
    int32_t largest = 0;
    for (const TMemBlock* b = &FirstBlock; b != nullptr; b = b->Next)
        if (b->IsFree && b->Size > largest)
            largest = b->Size;
    return largest;
}

int32_t AllocBlock(int32_t Size)
{
    // A negative size would make a block of negative size and break the
    // tiling; a size near 2^31 must not wrap when rounded up.
    if (Size < 0)
        return 0;
    const int64_t size = RoundUpEven(Size);
    int64_t addr = HeapBase;
    for (TMemBlock* b = &FirstBlock; b != nullptr; b = b->Next) {
        if (b->IsFree && b->Size >= size) {
            b->IsFree = false;
            if (b->Size > size) {
                b->Next = new TMemBlock{static_cast<int32_t>(b->Size - size), true, b->Next};
                b->Size = static_cast<int32_t>(size);
            }
            return static_cast<int32_t>(addr);
        }
        addr += b->Size;
    }
    return 0;
}

int32_t FreeBlock(int32_t Address)
{
    if (AreaEmpty())
        return -1;
    const int64_t a = RoundUpEven(Address);
    TMemBlock* prev = nullptr;
    TMemBlock* cur = &FirstBlock;
    int64_t addr = HeapBase;
    while (cur != nullptr && (cur->IsFree || addr != a)) {
        addr += cur->Size;
        prev = cur;
        cur = cur->Next;
    }
    if (cur == nullptr)
        return -1;

    cur->IsFree = true;
    if (prev != nullptr && prev->IsFree) {
        prev->Size += cur->Size;
        prev->Next = cur->Next;
        delete cur;
        cur = prev;
    }
    if (cur->Next != nullptr && cur->Next->IsFree) {
        TMemBlock* next = cur->Next;
        cur->Size += next->Size;
        cur->Next = next->Next;
        delete next;
    }
    return 0;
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
