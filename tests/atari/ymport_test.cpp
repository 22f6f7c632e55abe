// Sound-chip port: register selection and data through the repeated port,
// word and long accesses, read-back, and the queue of writes made while the
// output buffer is full.
#include "machine_fixture.h"

#include "ay/ay_state.h"

namespace {

class YMPort : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        Start(2);  // a quiet machine; the handlers are called directly
    }
    static void Select(uint32_t Address, uint8_t Reg) { YMWriteByte(Address, Reg, nullptr); }
    static void Data(uint32_t Address, uint8_t Value) { YMWriteByte(Address, Value, nullptr); }
};

TEST_F(YMPort, PortRepeatsEveryFourBytes)
{
    const uint32_t bases[] = {0xFF8800, 0xFF8804, 0xFF88FC, 0xFF8840};
    uint8_t value = 0x30;
    for (uint32_t base : bases) {
        SCOPED_TRACE(testing::Message() << std::hex << base);
        Select(base, 7);
        Data(base + 2, ++value);
        EXPECT_EQ(YMRegisters.Regs[7], value);
        EXPECT_EQ(YMReadByte(base, nullptr), value);
        EXPECT_EQ(YMReadByte(base + 2, nullptr), 0u);  // the data port reads 0
        EXPECT_EQ(YMReadWord(base, nullptr), static_cast<uint32_t>(value) << 8);
        // A byte written to an odd address reaches the chip as the write to
        // the even address below it; odd reads give 0.
        Select(base + 1, 3);
        EXPECT_EQ(YMSelected, 3);
        Data(base + 3, 0x0B);
        EXPECT_EQ(YMRegisters.Regs[3], 0x0B);
        EXPECT_EQ(YMReadByte(base + 1, nullptr), 0u);
        EXPECT_EQ(YMReadByte(base + 3, nullptr), 0u);
    }
}

TEST_F(YMPort, ReadsGiveTheMaskedValueAndNothingAbove15)
{
    Select(0xFF8800, 1);
    Data(0xFF8802, 0xFF);
    EXPECT_EQ(YMReadByte(0xFF8800, nullptr), 0x0Fu);  // R1 keeps 4 bits
    Select(0xFF8800, 16);
    Data(0xFF8802, 0x55);  // selects nothing: no effect
    EXPECT_EQ(YMReadByte(0xFF8800, nullptr), 0u);
    EXPECT_EQ(YMSelected, 16);
}

// Word and long writes through the 68000 (probe case 7).
TEST_F(YMPort, WordAndLongWritesFromThe68000)
{
    Start(7);
    RunUntilDone();
    EXPECT_EQ(YMRegisters.Regs[7], 0x3F);           // via $FF8804/$FF8806
    EXPECT_EQ(YMRegisters.Regs[1], 0x0E);           // via $FF88FC/$FF88FE
    EXPECT_EQ(PeekRAMWord(Res + 0x20), 0x0E00u);    // word read: value in the high byte
    EXPECT_EQ(PeekRAMByte(Res + 0x22), 0u);         // $FF8802 reads 0
    EXPECT_EQ(YMRegisters.Regs[8], 0x0A);           // word write $0800 selected R8
    EXPECT_EQ(YMRegisters.Regs[9], 0x0F);           // long write $09000F00
    EXPECT_EQ(YMSelected, 9);
}

TEST_F(YMPort, WriteCatchesTheSoundUpFirst)
{
    M68000Context.CycleCount = 32 * 60;  // 60 ticks owed
    TicksInSample = 0;
    Select(0xFF8800, 8);
    Data(0xFF8802, 15);
    EXPECT_EQ(M68000GetCycleCount(), 0u);     // caught up and restarted
    EXPECT_EQ(FramesFilled, 10);              // 60 ticks at 5.68 a frame
    EXPECT_EQ(YMRegisters.Regs[8], 15);
    // R14 and R15 change no sound: no catch-up.
    M68000Context.CycleCount = 32 * 57;
    Select(0xFF8800, 14);
    Data(0xFF8802, 0xAB);
    EXPECT_EQ(M68000GetCycleCount(), 32u * 57);
    EXPECT_EQ(YMRegisters.Regs[14], 0xAB);
}

TEST_F(YMPort, FullBufferQueuesWritesUntilTheFlush)
{
    Select(0xFF8800, 8);
    Data(0xFF8802, 3);
    FramesFilled = BufferFrames;  // full
    Data(0xFF8802, 9);
    Data(0xFF8802, 12);            // same register twice: both kept, in order
    Select(0xFF8800, 1);
    Data(0xFF8802, 5);
    Select(0xFF8800, 14);
    Data(0xFF8802, 0x77);          // applied at once even while full
    EXPECT_EQ(YMRegisters.Regs[14], 0x77);
    EXPECT_EQ(YMRegisters.Regs[8], 3);  // old value until the flush
    Select(0xFF8800, 8);
    EXPECT_EQ(YMReadByte(0xFF8800, nullptr), 3u);

    std::vector<std::pair<int, int>> queued;
    for (const TYMWrite* w = YMQueue; w != nullptr; w = w->Next)
        queued.emplace_back(w->Reg, w->Value);
    EXPECT_EQ(queued, (std::vector<std::pair<int, int>>{{8, 9}, {8, 12}, {1, 5}}));

    FlushYMQueue();
    EXPECT_EQ(YMRegisters.Regs[8], 12);
    EXPECT_EQ(YMRegisters.Regs[1], 5);
    EXPECT_EQ(YMQueue, nullptr);
    // The queue takes new writes after a flush.
    Data(0xFF8802, 4);
    ASSERT_NE(YMQueue, nullptr);
    EXPECT_EQ(YMQueue->Next, nullptr);
    FreeMachineLists();
    EXPECT_EQ(YMQueue, nullptr);
}

TEST_F(YMPort, WriteWhoseCatchUpFillsTheBufferIsQueued)
{
    BufferFrames = 1;
    M68000Context.CycleCount = 32 * 100;  // far more than one frame of ticks
    Select(0xFF8800, 9);
    Data(0xFF8802, 13);
    EXPECT_EQ(FramesFilled, 1);
    EXPECT_TRUE(TicksPending);
    EXPECT_EQ(YMRegisters.Regs[9], 0);  // waits behind the pending ticks
    ASSERT_NE(YMQueue, nullptr);
    EXPECT_EQ(YMQueue->Reg, 9);

    // Next buffer: the pending ticks first, then the queued write.
    FramesFilled = 0;
    BufferFrames = 4096;
    ASSERT_TRUE(RenderBuffer());
    EXPECT_EQ(FramesFilled, 4096);
    EXPECT_EQ(YMRegisters.Regs[9], 13);
}

}  // namespace
