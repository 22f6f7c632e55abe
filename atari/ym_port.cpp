// Sound-chip port at $FF8800-$FF88FF and the queue of writes made while the
// output buffer is full.
#include "atari/atari.h"
#include "atari/dma.h"
#include "ay/ay.h"

TYMWrite* YMQueue = nullptr;
static TYMWrite* YMQueueTail = nullptr;  // last entry of YMQueue

// The port repeats every 4 bytes: offset 0 selects, offset 2 writes the data.
uint32_t YMReadByte(uint32_t Address, PM68000DataRegion)
{
    if ((Address & 3) == 0 && YMSelected < YMReg::Count)
        return YMRegisters.Regs[YMSelected];
    return 0;
}

uint32_t YMReadWord(uint32_t Address, PM68000DataRegion Region)
{
    return YMReadByte(Address, Region) << 8;
}

static void WriteSelectedRegister(uint8_t Value)
{
    const uint8_t r = YMSelected;
    // Ports A and B have no effect on the sound, and a silent seek renders
    // none: no catch-up, and nothing is queued whatever the caller's buffer.
    if (r >= YMReg::PortA || Seeking) {
        WriteYMRegister(r, Value);
        return;
    }
    if (FramesFilled >= BufferFrames) {
        QueueYMWrite(r, Value);
        return;
    }
    CatchUpSound();
    if (FramesFilled >= BufferFrames)
        M68000EndSlice();
    if (TicksPending)
        QueueYMWrite(r, Value);
    else
        WriteYMRegister(r, Value);
}

// The 68000 drives a written byte on both halves of the data bus and the
// chip sits on the upper half, so a byte written to an odd address of the
// port ($FF8801, $FF8803) acts as the write to the even address below it;
// music code that writes through 1(An) and 3(An) relies on this.
void YMWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion)
{
    if ((Address & 2) == 0)
        YMSelected = static_cast<uint8_t>(Value);
    else
        WriteSelectedRegister(static_cast<uint8_t>(Value));
}

void YMWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region)
{
    YMWriteByte(Address, (Value >> 8) & 0xFF, Region);
}

void QueueYMWrite(uint8_t Reg, uint8_t Value)
{
    auto* w = new TYMWrite{Reg, Value, static_cast<int32_t>(M68000GetCycleCount()), nullptr};
    if (YMQueue == nullptr)
        YMQueue = w;
    else
        YMQueueTail->Next = w;
    YMQueueTail = w;
}

void FreeYMQueue(TYMWrite*& List)
{
    while (List != nullptr) {
        TYMWrite* next = List->Next;
        delete List;
        List = next;
    }
    if (&List == &YMQueue)
        YMQueueTail = nullptr;
}

void FlushYMQueue()
{
    for (const TYMWrite* w = YMQueue; w != nullptr; w = w->Next)
        WriteYMRegister(w->Reg, w->Value);
    FreeYMQueue(YMQueue);

    if (DMARestartPending) {
        DMARestartPending = false;
        FinishDMARestart();
    }
}
