// Machine set-up, clocks, execution slices, sound catch-up and seeking.
#include "machine_fixture.h"

#include "atari/mfp.h"
#include "ay/ay_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------
// RAM image and memory map
// ---------------------------------------------------------------------------

// Every machine has 4 MiB, whatever the file; the stack pointer at 0 and the
// system variables that describe the memory agree with the allocator.
TEST_F(MachineTest, EveryMachineHasFourMiBWithMemoryVariablesToMatch)
{
    const size_t room = 0x400000 - MusicAddr - 0x2000;  // the largest file that fits
    const TArrayOfByte probe = FileData;
    for (bool ste : {false, true}) {
        for (size_t size : {size_t{0}, size_t{300 * 1024}, size_t{600 * 1024}, room, room + 1, size_t{5 << 20}}) {
            SCOPED_TRACE(testing::Message() << "STE " << ste << " size " << size);
            FileData = probe;
            if (size == 0)
                FileData.clear();
            else
                FileData.resize(size, 0x4E);
            CurrentSong = 1;
            InitMachine(ste);
            EXPECT_EQ(RAMSize, 0x400000);
            EXPECT_EQ(RAM.size(), size_t{0x400000});
            EXPECT_EQ(PeekRAMLong(0), 0x400000u);
            EXPECT_EQ(PeekRAMLong(0x42E), 0x400000u);  // phystop
            EXPECT_EQ(PeekRAMLong(0x436), 0x3FF000u);  // memtop: the stack's $1000 bytes above
            const uint32_t lo = PeekRAMLong(0x432);     // membot: $1000 above the file
            EXPECT_EQ(lo, (MusicAddr + std::min(size, room) + 0x1001) & ~1u);
            if (size < room) {
                EXPECT_EQ(static_cast<uint32_t>(HeapBase), lo);
                EXPECT_EQ(LargestFreeBlock(), static_cast<int32_t>(0x3FF000 - lo));
            } else {
                // Cut file: the last byte copied sits at RAMSize - $2001, the
                // GEMDOS area is empty.
                EXPECT_EQ(PeekRAMByte(0x400000 - 0x2001), 0x4E);
                EXPECT_EQ(PeekRAMByte(0x400000 - 0x2000), 0);
                EXPECT_EQ(LargestFreeBlock(), 0);
                EXPECT_EQ(AllocBlock(2), 0);
            }
        }
    }
}

TEST_F(MachineTest, ImageReadsBackThroughTheCore)
{
    Start(1);
    auto peekLong = [](uint32_t a) { return M68000PeekWord(a) << 16 | M68000PeekWord(a + 2); };
    EXPECT_EQ(PeekRAMLong(0x000), 0x400000u);        // supervisor stack: top of RAM
    EXPECT_EQ(PeekRAMLong(0x004), StartStubAddr);    // reset PC: start stub
    EXPECT_EQ(peekLong(0x000), 0xFFFFFFFFu);         // no code runs in those 8 bytes
    EXPECT_EQ(peekLong(0x004), 0xFFFFFFFFu);
    EXPECT_EQ(peekLong(0x070), 0x1000u);      // level 4: VBL stub
    EXPECT_EQ(peekLong(0x084), 0x1200u);      // TRAP #1: trap stub
    for (uint32_t v : {0x008u, 0x110u, 0x114u, 0x120u, 0x134u, 0x380u})
        EXPECT_EQ(peekLong(v), 0x1076u) << std::hex << v;
    EXPECT_EQ(peekLong(0x384), 0u);
    EXPECT_EQ(M68000PeekWord(StartStubAddr), 0x6100u);
    EXPECT_EQ(M68000PeekWord(StartStubAddr + 2), 0x0FFEu);  // BSR.W to the music
    EXPECT_EQ(M68000PeekWord(0x1500) & 0xFF, 0x43u);  // byte $1501: 'C' of "_CPU"
    EXPECT_EQ(M68000PeekWord(0x1076), 0x4E73u);        // RTE
    EXPECT_EQ(M68000PeekWord(0x1218), 0x4E73u);
    EXPECT_EQ(M68000PeekWord(StartStubAddr + 0x1C), 0x6000u);
    EXPECT_EQ(M68000PeekWord(0x448), 1u);
    EXPECT_EQ(M68000PeekWord(0x454), 8u);
    EXPECT_EQ(peekLong(0x456), 0x4CEu);
    EXPECT_EQ(peekLong(0x5A0), 0x1500u);
    EXPECT_EQ(peekLong(0xFF6), MusicAddr + 8);
    // The music above 64 KiB, on no boundary of 4 bytes or more.
    EXPECT_GT(MusicAddr, 0xFFFFu);
    EXPECT_EQ(MusicAddr % 4, 2u);
    // The file in 68000 byte order.
    EXPECT_EQ(M68000PeekWord(MusicAddr), static_cast<uint32_t>(FileData[0] << 8 | FileData[1]));
    // GEMDOS area: from $1000 above the file to $1000 below the top.
    const int32_t lo = (static_cast<int32_t>(MusicAddr + FileData.size()) + 0x1000 + 1) & ~1;
    EXPECT_EQ(HeapBase, lo);
    EXPECT_EQ(LargestFreeBlock(), 0x400000 - 0x1000 - lo);
}

TEST_F(MachineTest, CookiesDependOnMachine)
{
    for (bool ste : {false, true}) {
        Start(1, ste);
        EXPECT_EQ(PeekRAMLong(0x1500), 0x5F435055u);
        EXPECT_EQ(PeekRAMLong(0x1504), 0u);
        EXPECT_EQ(PeekRAMLong(0x1508), 0x5F534E44u);
        EXPECT_EQ(PeekRAMLong(0x150C), ste ? 3u : 1u);
        EXPECT_EQ(PeekRAMLong(0x1510), 0x5F4D4348u);
        EXPECT_EQ(PeekRAMLong(0x1514), ste ? 0x10000u : 0u);
        EXPECT_EQ(PeekRAMLong(0x1518), 0u);
    }
}

TEST_F(MachineTest, ReplayRateSetsVideoFlagAndFrameLength)
{
    Start(1, false, 60);
    EXPECT_EQ(PeekRAMWord(0x448), 0u);
    EXPECT_EQ(CyclesPerVBL, 133687);
    EXPECT_EQ(VBClock, 60.0);
    Start(1, false, 50);
    EXPECT_EQ(PeekRAMWord(0x448), 1u);
    EXPECT_EQ(CyclesPerVBL, 160425);
}

TEST_F(MachineTest, RegionListsHaveTheTabledShape)
{
    for (bool ste : {false, true}) {
        Start(1, ste);
        const size_t n = ste ? 5 : 4;
        EXPECT_EQ(ByteReadRegions.size(), n);
        EXPECT_EQ(WordReadRegions.size(), n);
        EXPECT_EQ(WordWriteRegions.size(), n);
        ASSERT_EQ(ByteWriteRegions.size(), n + 1);
        EXPECT_EQ(ByteWriteRegions[n - 1].FirstAddr, 0xFFFF00u);
        EXPECT_EQ(ByteWriteRegions[n - 1].LastAddr, 0xFFFF01u);
        for (auto* list : {&ByteReadRegions, &WordReadRegions, &ByteWriteRegions, &WordWriteRegions}) {
            EXPECT_EQ(list->back().FirstAddr, RegionListEnd);
            EXPECT_EQ(list->back().LastAddr, RegionListEnd);
            EXPECT_EQ((*list)[0].LastAddr, static_cast<uint32_t>(RAMSize - 1));
        }
        EXPECT_EQ(M68000Context.SuperWordReadMap, WordReadRegions.data());
        EXPECT_EQ(M68000Context.UserByteWriteMap, ByteWriteRegions.data());
        EXPECT_EQ(M68000Context.SuperProgramMap, ProgramRegions);
    }
}

// The probe case reads $FF8901, reads back a sound-chip register, and
// writes to the trap port with a byte (reaches it) and a word (unmapped).
TEST_F(MachineTest, DeviceRegionsAsThe68000SeesThem)
{
    for (bool ste : {false, true}) {
        SCOPED_TRACE(ste ? "STE" : "ST");
        Log.clear();
        Start(3, ste);
        RunUntilDone();
        EXPECT_EQ(PeekRAMByte(Res + 0x20), ste ? 0x00 : 0xFF);
        EXPECT_EQ(PeekRAMByte(Res + 0x22), 0x2D);           // R7 read back
        EXPECT_EQ(PeekRAMLong(Res + 0x24), 0x1300u);        // byte write served Sversion
        EXPECT_EQ(PeekRAMLong(Res + 0x28), 0x2E00u);        // word write went nowhere
        EXPECT_EQ(std::count_if(Log.begin(), Log.end(),
                                [](const std::string& m) { return m.rfind("trap #", 0) == 0; }),
                  1);
        EXPECT_TRUE(Logged("trap #1 was raised, n=$0030, p=$00000000"));
    }
}

// A CPU reset that fails (here: an odd initial PC) is reported and leaves
// the halt and the event times as they were; a good reset clears them.
TEST_F(MachineTest, FailedResetKeepsTheHaltAndTheEventTimes)
{
    Start(1, true);
    RunToVBL(3);
    PokeRAMLong(0x004, 0x2001);
    MachineHalted = true;
    LastVBLTime = 1234;
    DMAStartTime = DMATime = 56.0;
    DMARestartPending = true;
    Log.clear();
    ResetMachine();
    EXPECT_EQ(Log, std::vector<std::string>{"Reset fault/Wrenfold"});
    EXPECT_TRUE(MachineHalted);
    EXPECT_EQ(LastVBLTime, 1234);
    EXPECT_EQ(DMATime, 56.0);
    EXPECT_TRUE(DMARestartPending);
    EXPECT_EQ(VBLCount, 0);  // the device resets before the CPU reset still ran

    PokeRAMLong(0x004, 0x2000);
    Log.clear();
    ResetMachine();
    EXPECT_TRUE(Log.empty());
    EXPECT_FALSE(MachineHalted);
    EXPECT_EQ(LastVBLTime, 0);
    EXPECT_EQ(DMAStartTime, 0.0);
    EXPECT_EQ(DMATime, 0.0);
    EXPECT_FALSE(DMARestartPending);
}

// ---------------------------------------------------------------------------
// The stubs: init with D0, play on every vertical blank, semaphore, MUS offset
// ---------------------------------------------------------------------------

TEST_F(MachineTest, InitGetsSubsongAndPlayRunsOnEveryVerticalBlank)
{
    Start(1);
    EXPECT_EQ(M68000Context.DataRegs[0], 1u);
    RunToVBL(50);
    EXPECT_EQ(PeekRAMLong(Res), 1u);                  // D0 at init
    EXPECT_EQ(PeekRAMWord(Res + 4) & 0x2700, 0x2700); // supervisor, masked
    // The init routine is long back when the first vertical blank comes.
    const uint32_t calls = PeekRAMLong(Res + 8);
    EXPECT_EQ(calls, 50u);
    RunToVBL(60);
    EXPECT_EQ(PeekRAMLong(Res + 8), calls + 10);
    EXPECT_EQ(PeekRAMLong(Res + 0x10), 0u);  // the MUS play routine never ran
}

TEST_F(MachineTest, MUSOffsetCallsTheRoutineAtSix)
{
    CurrentSong = 1;
    ReplayRate = 50;
    PlayOffset = 6;
    InitMachine(false);
    EXPECT_EQ(PeekRAMLong(0xFF6), MusicAddr + 6);
    RunToVBL(10);
    EXPECT_EQ(PeekRAMLong(Res + 0x10), 10u);
    EXPECT_EQ(PeekRAMLong(Res + 8), 0u);
}

TEST_F(MachineTest, SemaphoreKeepsThePlayRoutineFromRunning)
{
    Start(6);
    RunToVBL(20);
    EXPECT_EQ(PeekRAMLong(Res + 0x0C), 1u);
    EXPECT_EQ(PeekRAMLong(Res + 8), 0u);
}

// ---------------------------------------------------------------------------
// Clocks
// ---------------------------------------------------------------------------

TEST(Clocks, DefaultsAndDerivedValues)
{
    MCClock = 1;
    YMClock = 1;
    SetDefaultClocks();
    EXPECT_EQ(MainClock, 32084988.0);
    EXPECT_EQ(MCClock, 8021247.0);
    EXPECT_EQ(MFPClock, 2468076.0);
    EXPECT_EQ(YMClock, 2005311.75);
    EXPECT_EQ(VBClock, 50.052);
    EXPECT_EQ(CyclesPerVBL, 160258);
    EXPECT_EQ(YMStepPerCycle, 0x08000000);
    EXPECT_EQ(YMStepPerSample, 372506);
    EXPECT_EQ(CyclesPerMFPClock, 3.25);
}

TEST(Clocks, AbsurdClocksGiveSafeDerivedValues)
{
    const double saved[] = {MCClock, VBClock, YMClock, MFPClock};
    for (double mc : {0.0, -5.0, 1e-300, 1e300}) {
        MCClock = mc;
        VBClock = 50;
        ComputeDerivedClocks();
        EXPECT_GE(CyclesPerVBL, 1);
        EXPECT_GE(YMStepPerCycle, 0);
    }
    MCClock = saved[0];
    VBClock = saved[1];
    SetDefaultClocks();
}

// ---------------------------------------------------------------------------
// Slices
// ---------------------------------------------------------------------------

// Probe case 2 spins in BRA.S (10 cycles) with the interrupts masked, so a
// vertical-blank request stays pending and the slice length shows in the
// cycle count.
class SliceTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        Start(2);
        // Let the init routine reach its loop; the first vertical blank is
        // then pending for good.
        for (int i = 0; i < 3; ++i)
            ExecSlice();
        M68000Context.CycleCount = 0;
        ASSERT_EQ(CyclesPerVBL, 160425);
    }
    // Runs one slice from cycle time 0 and answers the cycles it ran.
    static uint32_t Slice()
    {
        M68000Context.CycleCount = 0;
        ExecSlice();
        return M68000GetCycleCount();
    }
};

TEST_F(SliceTest, RefusedVerticalBlankIsRetriedUntilATenthLate)
{
    ASSERT_NE(M68000Context.IrqRequests[0] & 0x10, 0);  // level 4 pending
    const int32_t vbls = VBLCount;

    LastVBLTime = -(160425 + 16041);  // 16041 cycles overdue: retried
    EXPECT_EQ(Slice(), 10u);          // every slice asks for 1 cycle
    EXPECT_EQ(VBLCount, vbls);
    EXPECT_EQ(LastVBLTime, -(160425 + 16041));

    LastVBLTime = -(160425 + 16042);  // 16042 overdue: counted without interrupt
    Slice();
    EXPECT_EQ(VBLCount, vbls + 1);
    EXPECT_EQ(LastVBLTime, -16042);
}

TEST_F(SliceTest, SongEndsAtItsLengthUnlessLooping)
{
    for (bool loop : {false, true}) {
        LoopSong = loop;
        VBLCount = 0;
        SongEnded = false;
        SongLength = 3;
        for (int i = 1; i <= 4; ++i) {
            LastVBLTime = -(160425 + 16042);
            Slice();
            EXPECT_EQ(VBLCount, i);
            EXPECT_EQ(SongEnded, !loop && i >= 3) << "vbl " << i;
        }
    }
}

TEST_F(SliceTest, SliceEndsAtTheNearestEvent)
{
    // No timer: exactly up to the next vertical blank.
    LastVBLTime = 500 - 160425;
    EXPECT_EQ(Slice(), 500u);

    // Timers due in 100 and 40 cycles, able to interrupt.
    TMFPTimer& a = MFPTimers[MFPTimerA];
    TMFPTimer& d = MFPTimers[MFPTimerD];
    a.Prescale = d.Prescale = 1;
    a.Period = d.Period = 3328;
    a.Enabled = a.Unmasked = d.Enabled = d.Unmasked = true;
    a.LastEvent = 100 - 3328;
    d.LastEvent = 40 - 3328;
    LastVBLTime = 500 - 160425;
    EXPECT_EQ(Slice(), 40u);

    // A timer that cannot interrupt (disabled, or masked) does not end the
    // slice.
    for (bool enabled : {false, true}) {
        d.Enabled = enabled;
        d.Unmasked = !enabled;
        d.LastEvent = 40 - 3328;
        a.LastEvent = 100 - 3328;
        LastVBLTime = 500 - 160425;
        EXPECT_EQ(Slice(), 100u);
    }

    // The refused vertical blank overdue: one cycle, i.e. one instruction,
    // whatever the timers say.
    LastVBLTime = -160425 - 5;
    EXPECT_EQ(Slice(), 10u);
}

TEST_F(SliceTest, ExecutionFaultsHaltWithTheirMessages)
{
    // Case 5 jumps outside RAM (fetch fault); case 9 meets a RESET, whose
    // address is the result. Cases 10 and 11 take an exception through a
    // vector of 0 (code never runs in the first 8 bytes) and one outside RAM:
    // fetch faults at the vector's address.
    for (int song : {5, 9, 10, 11}) {
        SCOPED_TRACE(song);
        Log.clear();
        Start(song);
        for (int i = 0; i < 10 && !MachineHalted; ++i)
            ExecSlice();
        ASSERT_TRUE(MachineHalted);
        ASSERT_EQ(Log.size(), 1u);
        char expect[64];
        std::snprintf(expect, sizeof expect, "Exec fault, error #%08X/Wrenfold",
                      song == 9 ? M68000Context.ProgramCounter : 0x80000001u);
        EXPECT_EQ(Log[0], expect);
        if (song == 9) {
            EXPECT_EQ(M68000PeekWord(M68000Context.ProgramCounter), 0x4E70u);
        }
        if (song == 10) {
            EXPECT_EQ(M68000GetPC(), 0u);
        }
        if (song == 11) {
            EXPECT_EQ(M68000GetPC(), 0x500000u);
        }
    }
    // A new start clears the halt.
    Start(1);
    EXPECT_FALSE(MachineHalted);
}

TEST_F(SliceTest, HostExceptionInsideASliceHaltsWithThePC)
{
    Start(3);
    bool thrown = false;
    AtariErrorHandler = [&](const std::string& Msg) {
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("handler failure");
        }
        Log.push_back(Msg);
    };
    for (int i = 0; i < 10 && !MachineHalted; ++i)
        ExecSlice();
    ASSERT_TRUE(MachineHalted);
    ASSERT_EQ(Log.size(), 1u);
    // The trap port's text threw inside the byte write MOVE.B #1,$FFFF01,
    // whose words were all fetched.
    const uint32_t pc = M68000GetPC();
    char expect[64];
    std::snprintf(expect, sizeof expect, "Foldwren exception PC=%08X", pc);
    EXPECT_EQ(Log[0], expect);
    EXPECT_EQ(M68000PeekWord(pc - 8), 0x13FCu);
    Start(1);
    EXPECT_FALSE(MachineHalted);
}

// A timer whose interrupt is off runs without ending slices, yet the 68000
// sees it exactly: its count and pending bit read through the MFP as if it
// had been stepped at every expiry, including the reload of a data value
// written while it ran.
TEST_F(SliceTest, QuietTimerReadsBackExactly)
{
    auto reg = [](int index) { return 0xFFFA01 + 2 * static_cast<uint32_t>(index); };
    auto read = [&](int index) {
        const auto h = reinterpret_cast<TM68000ReadHandler>(ByteReadRegions[2].Handler);
        return h(reg(index), &ByteReadRegions[2]);
    };
    auto write = [&](int index, uint8_t v) {
        const auto h = reinterpret_cast<TM68000WriteHandler>(ByteWriteRegions[2].Handler);
        h(reg(index), v, &ByteWriteRegions[2]);
    };
    LastVBLTime = 0;
    M68000Context.CycleCount = 0;
    write(MFP_TADR, 7);
    write(MFP_IERA, 0x20);  // enabled, masked: expiries set IPRA only
    write(MFP_TACR, 1);     // prescaler 4: 91 cycles a period, started at 0
    const uint32_t t0 = M68000GetCycleCount();
    write(MFP_TADR, 5);     // takes effect at the first expiry (91)
    ExecSlice();            // runs to the vertical blank, not to the timer
    const uint32_t now = M68000GetCycleCount();
    EXPECT_GT(now - t0, 100000u);
    // Exact count: first period 91 cycles (data 7), then 65 cycles (data 5),
    // 13 cycles a count.
    const uint32_t since = now - t0 - 91;
    const uint32_t expect = 5 - (since % 65) / 13;
    EXPECT_EQ(read(MFP_TADR), expect);
    EXPECT_EQ(read(MFP_IPRA) & 0x20, 0x20u);
    EXPECT_EQ(MFPTimers[MFPTimerA].Data, 5);
    EXPECT_EQ(MFPTimers[MFPTimerA].LastEvent, static_cast<int32_t>(t0 + 91 + since / 65 * 65));
    // Clearing the pending bit and reading it again in the same instant.
    write(MFP_IPRA, 0xDF);
    EXPECT_EQ(read(MFP_IPRA) & 0x20, 0u);
}

// ---------------------------------------------------------------------------
// Sound catch-up
// ---------------------------------------------------------------------------

TEST_F(MachineTest, CatchUpNeedsOneWholeTick)
{
    Start(2);
    TMFPTimer& a = MFPTimers[MFPTimerA];
    a.Period = 3328;
    a.LastEvent = 1000;
    LastVBLTime = 2000;
    TicksInSample = 0;

    M68000Context.CycleCount = 31;
    CatchUpSound();
    EXPECT_EQ(M68000GetCycleCount(), 31u);  // nothing changed
    EXPECT_EQ(YMTickAcc, 0);
    EXPECT_EQ(LastVBLTime, 2000);
    EXPECT_EQ(TicksInSample, 0u);

    M68000Context.CycleCount = 32;
    CatchUpSound();
    EXPECT_EQ(M68000GetCycleCount(), 0u);   // restarted
    EXPECT_EQ(LastVBLTime, 2000 - 32);      // event times shifted
    EXPECT_EQ(a.LastEvent, 1000 - 32);
    EXPECT_EQ(TicksInSample, 1u);           // one tick rendered
    EXPECT_EQ(YMTickAcc, 0);
}

TEST_F(MachineTest, CatchUpCarriesTheFraction)
{
    Start(2);
    YMStepPerCycle = 0x08000000 + 1;  // a hair more than 1/32 tick per cycle
    M68000Context.CycleCount = 32 * 100;
    CatchUpSound();
    EXPECT_EQ(YMTickAcc, 3200);       // the fraction of 3200 cycles stays owed
    SetDefaultClocks();
}

// The clocks come unchecked from the Parameters dialog: with a sound-chip
// clock far above the CPU clock (the step per cycle at its cap) and a long
// stretch of cycles, the time owed must not overflow into a negative count.
TEST_F(MachineTest, CatchUpWithAbsurdClocksOwesPositiveTime)
{
    Start(2);
    YMClock = 1e13;
    ComputeDerivedClocks();
    ASSERT_GE(YMStepPerCycle, int64_t{1} << 32);
    BufferFrames = 4;
    M68000Context.CycleCount = 0x7FFFFFFF;
    CatchUpSound();
    EXPECT_GT(YMTickAcc, 0);
    EXPECT_EQ(FramesFilled, 4);
    EXPECT_TRUE(TicksPending);
}

TEST_F(MachineTest, FullBufferLeavesTicksPendingForTheNextBuffer)
{
    Start(2);
    BufferFrames = 1;
    M68000Context.CycleCount = 32 * 100;  // 100 ticks: far more than a frame
    CatchUpSound();
    EXPECT_EQ(FramesFilled, 1);
    EXPECT_TRUE(TicksPending);
    // The next catch-up renders only the pending ticks, whatever ran since.
    BufferFrames = 4096;
    M68000Context.CycleCount = 32 * 1000;
    CatchUpSound();
    EXPECT_FALSE(TicksPending);
    EXPECT_EQ(M68000GetCycleCount(), 32u * 1000);
    const int32_t afterPending = FramesFilled;
    EXPECT_GE(afterPending, 17);  // 99 ticks left: 17 or 18 frames
    EXPECT_LE(afterPending, 18);
}

// ---------------------------------------------------------------------------
// Seeking
// ---------------------------------------------------------------------------

TEST_F(MachineTest, ForwardSeekRunsSilentlyWithRegistersUpToDate)
{
    Start(1);
    ASSERT_TRUE(RunToFrame(100));
    EXPECT_EQ(VBLCount, 100);
    EXPECT_FALSE(Seeking);
    EXPECT_EQ(YMTickAcc, 0);
    EXPECT_EQ(FramesFilled, 0);                // nothing rendered
    const uint32_t calls = PeekRAMLong(Res + 8);
    EXPECT_GE(calls, 98u);
    EXPECT_EQ(YMRegisters.Regs[0], calls & 0xFF);  // the play routine's writes landed
    EXPECT_EQ(YMRegisters.Regs[8], calls & 0x0F);
}

// The silent run does not depend on the caller's buffer: with no buffer at
// all (before the first one) the writes reach the chip as they do with one,
// and none is queued.
TEST_F(MachineTest, SeekWithoutABufferWritesTheChipDirectly)
{
    std::array<uint8_t, 16> withBuffer{};
    for (int32_t frames : {4096, 0}) {
        SCOPED_TRACE(frames);
        Start(1);
        BufferFrames = frames;
        ASSERT_TRUE(SeekMachine(100));
        EXPECT_EQ(YMQueue, nullptr);
        const uint32_t calls = PeekRAMLong(Res + 8);
        EXPECT_EQ(YMRegisters.Regs[0], calls & 0xFF);
        std::array<uint8_t, 16> regs{};
        std::copy_n(YMRegisters.Regs, 16, regs.begin());
        if (frames != 0)
            withBuffer = regs;
        else
            EXPECT_EQ(regs, withBuffer);
    }
}

TEST_F(MachineTest, BackwardSeekRestartsTheSong)
{
    Start(1);
    ASSERT_TRUE(RunToFrame(100));
    const uint32_t callsAt100 = PeekRAMLong(Res + 8);
    PokeRAMLong(Res + 0x30, 0xDEADBEEF);  // disappears with the restart
    ASSERT_TRUE(RunToFrame(40));
    EXPECT_EQ(VBLCount, 40);
    EXPECT_EQ(PeekRAMLong(Res + 0x30), 0u);
    EXPECT_EQ(PeekRAMLong(Res + 8), callsAt100 - 60);
}

TEST_F(MachineTest, SeekToTheCurrentFrameOnlyFlushesTheQueue)
{
    Start(1);
    RunToVBL(10);
    QueueYMWrite(9, 7);
    const uint32_t calls = PeekRAMLong(Res + 8);
    ASSERT_TRUE(RunToFrame(VBLCount));
    EXPECT_EQ(VBLCount, 10);
    EXPECT_EQ(PeekRAMLong(Res + 8), calls);
    EXPECT_EQ(YMRegisters.Regs[9], 7);
    EXPECT_EQ(YMQueue, nullptr);
}

TEST_F(MachineTest, SeekStopsAtSongEndAndOnAHalt)
{
    Start(1);
    LoopSong = false;
    SongLength = 30;
    ASSERT_TRUE(RunToFrame(1000));
    EXPECT_EQ(VBLCount, 30);
    EXPECT_TRUE(SongEnded);

    Start(5);  // jumps outside RAM
    EXPECT_FALSE(RunToFrame(10));
    EXPECT_TRUE(MachineHalted);
    EXPECT_TRUE(Seeking);
}

// A seek from a buffer that ended with ticks still pending: the sound after
// the seek starts from the new position without dropping the first buffer's
// worth of ticks.
TEST_F(MachineTest, SeekAfterPendingTicksRendersFromTheNewPosition)
{
    Start(1);
    RunToVBL(5);
    BufferFrames = 10;
    FramesFilled = 0;
    M68000Context.CycleCount = 32 * 1000;
    CatchUpSound();
    ASSERT_TRUE(TicksPending);
    ASSERT_TRUE(SeekMachine(20));
    EXPECT_EQ(TicksDone, 0u);
    // 1600 cycles after the seek: 50 ticks, about 8.8 frames.
    BufferFrames = 4096;
    FramesFilled = 0;
    M68000Context.CycleCount = 1600;
    CatchUpSound();
    EXPECT_GE(FramesFilled, 8);
    EXPECT_LE(FramesFilled, 9);
}

// The seek clears the filter's histories; the render after it must filter
// from the cleared ones, not from the state the render loop built before.
TEST_F(MachineTest, RenderAfterASeekFiltersFromClearedHistories)
{
    std::vector<Buf> after[2];
    for (int run = 0; run < 2; ++run) {
        Start(1);
        RunToVBL(3);
        FramesFilled = 0;
        // Tick by tick until the next slot is 0, as after the seek, so that
        // only the seek's word can tell the render loop.
        for (int i = 0; i < 200 && FiltIndex != 0; ++i) {
            M68000Context.CycleCount = 40;
            CatchUpSound();
        }
        ASSERT_EQ(FiltIndex, 0);
        ASSERT_NE(FiltHistL, TFiltHist{});
        ASSERT_TRUE(SeekMachine(20));
        if (run == 1)
            FilterInputsChanged();  // the reference: a rebuild for certain
        FramesFilled = 0;
        M68000Context.CycleCount = 3200;
        CatchUpSound();
        ASSERT_GT(FramesFilled, 10);
        after[run].assign(Frames.begin(), Frames.begin() + FramesFilled);
    }
    ASSERT_EQ(after[0].size(), after[1].size());
    for (size_t i = 0; i < after[0].size(); ++i) {
        EXPECT_EQ(after[0][i].Left, after[1][i].Left) << i;
        EXPECT_EQ(after[0][i].Right, after[1][i].Right) << i;
    }
}

// The output position after a seek: trunc(VBL / VBClock x 44100 + 0.5). The
// clocks come from the Parameters dialog unchecked; a zero or undefined
// vertical-blank rate must still give a position, not an undefined
// conversion.
TEST(SeekPosition, FramesAtVBLRoundsHalfUpAndSurvivesAbsurdRates)
{
    struct Case {
        double Rate;
        int32_t VBL;
        int64_t Frames;
    };
    const Case cases[] = {
        {50.0, 1, 882},
        {60.0, 1, 735},
        {50.052, 100, 88108},  // 88108.17
        {88200.0, 1, 1},       // exactly half a frame: up
        {50.0, 0, 0},
    };
    for (const Case& c : cases) {
        VBClock = c.Rate;
        EXPECT_EQ(FramesAtVBL(c.VBL), c.Frames) << c.Rate << " " << c.VBL;
    }
    for (double rate : {0.0, -0.0, std::nan(""), 1e-300}) {
        VBClock = rate;
        EXPECT_GE(FramesAtVBL(1000), 0) << rate;
    }
    SetDefaultClocks();
}

// ---------------------------------------------------------------------------
// Buffer filling
// ---------------------------------------------------------------------------

TEST_F(MachineTest, RenderBufferFillsWholeBuffersAndStopsAtTheEnd)
{
    Start(1);
    LoopSong = false;
    SongLength = 100;  // 2 s at 50 Hz: 88200 frames
    std::vector<Buf> period(PeriodFrames);
    int64_t total = 0;
    int buffers = 0;
    for (;;) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        ASSERT_TRUE(RenderBuffer());
        if (FramesFilled == 0)
            break;
        ++buffers;
        total += FramesFilled;
        if (!SongEnded) {
            EXPECT_EQ(FramesFilled, PeriodFrames);
        }
        ASSERT_LT(buffers, 20);
    }
    EXPECT_EQ(buffers, 6);
    // The slice that starts with the 100th vertical blank still runs up to
    // the next one and is rendered: 101 frames of 160425 cycles.
    EXPECT_NEAR(static_cast<double>(total), 101.0 * 160425 / 8021247 * 44100, 3.0);
}

TEST_F(MachineTest, RenderBufferReportsAHalt)
{
    Start(5);
    OutBuffer = Frames.data();
    BufferFrames = static_cast<int32_t>(Frames.size());
    EXPECT_FALSE(RenderBuffer());
    EXPECT_TRUE(MachineHalted);
}

}  // namespace
