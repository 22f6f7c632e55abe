// Machine set-up (RAM image, stubs, memory map, reset), clocks, execution
// slices, sound-time catch-up and silent seeking.
#include "atari/atari.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "atari/dma.h"
#include "atari/hex_text.h"
#include "atari/mfp.h"
#include "ay/ay.h"

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

TArrayOfByte FileData;
std::vector<uint8_t> RAM;
int32_t RAMSize = 0;
bool IsSTE = false;
int32_t CurrentSong = 1;
int32_t PlayOffset = 8;
bool MachineHalted = false;
int32_t LastVBLTime = 0;

TM68000ProgramRegion ProgramRegions[2] = {
    {0, 0, nullptr},
    {RegionListEnd, RegionListEnd, nullptr},
};
std::vector<TM68000DataRegion> ByteReadRegions;
std::vector<TM68000DataRegion> WordReadRegions;
std::vector<TM68000DataRegion> ByteWriteRegions;
std::vector<TM68000DataRegion> WordWriteRegions;

double MainClock = 32084988.0;
double MCClock = 8021247.0;
double MFPClock = 2468076.0;
double VBClock = 50.052;
int32_t CyclesPerVBL = 160258;
int64_t YMStepPerCycle = 134217728;
double CyclesPerMFPClock = 3.25;

TAtariErrorHandler AtariErrorHandler;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

namespace {

// Nearest integer, ties to even, held inside [Lo, Hi] (NaN gives Lo), so that
// no clock setting makes a conversion undefined.
int64_t RoundClamped(double X, int64_t Lo, int64_t Hi)
{
    if (!(X >= static_cast<double>(Lo)))
        return Lo;
    if (X >= static_cast<double>(Hi))
        return Hi;
    return static_cast<int64_t>(std::nearbyint(X));
}

// Differences and sums of event times on the 32-bit time base, without
// signed overflow.
inline int32_t TimeSub(int32_t A, int32_t B)
{
    return static_cast<int32_t>(static_cast<uint32_t>(A) - static_cast<uint32_t>(B));
}
inline int32_t TimeAdd(int32_t A, int32_t B)
{
    return static_cast<int32_t>(static_cast<uint32_t>(A) + static_cast<uint32_t>(B));
}

// Between slices (outside M68000Execute) the cycle count is the context's
// CycleCount: read and restarted there without a call.
inline int32_t CyclesBetweenSlices()
{
    return static_cast<int32_t>(M68000Context.CycleCount);
}

// RebaseTime's shift of every pending event time by Elapsed cycles.
inline void ShiftEventTimes(int32_t Elapsed)
{
    LastVBLTime = TimeSub(LastVBLTime, Elapsed);
    RebaseMFPTimers(Elapsed);
    if (DMAPlaying) {
        DMAStartTime -= Elapsed;
        DMATime -= Elapsed;
    }
}

// Big-endian stores into the RAM image while it is still in 68000 byte order.
void PutWordBE(uint32_t Address, uint16_t Value)
{
    RAM[Address] = static_cast<uint8_t>(Value >> 8);
    RAM[Address + 1] = static_cast<uint8_t>(Value);
}
void PutLongBE(uint32_t Address, uint32_t Value)
{
    PutWordBE(Address, static_cast<uint16_t>(Value >> 16));
    PutWordBE(Address + 2, static_cast<uint16_t>(Value));
}
template <size_t N>
void PutCode(uint32_t Address, const uint16_t (&Words)[N])
{
    for (size_t i = 0; i < N; ++i)
        PutWordBE(static_cast<uint32_t>(Address + 2 * i), Words[i]);
}

// VBL stub at $1000: runs the vertical-blank queue unless the semaphore at
// $452 is set. Its loop state lives in RAM ($FFA, $FFE).
constexpr uint16_t VBLStub[] = {
    0x48E7, 0xFFFE,                  // MOVEM.L D0-D7/A0-A6,-(A7)
    0x207C, 0x0000, 0x0452,          // MOVEA.L #$452,A0
    0x0C50, 0x0000,                  // CMPI.W #0,(A0)
    0x6600, 0x0062,                  // BNE.W $1072
    0x207C, 0x0000, 0x0454,          // MOVEA.L #$454,A0
    0x4C90, 0x0001,                  // MOVEM.W (A0),D0
    0x207C, 0x0000, 0x0FFE,          // MOVEA.L #$FFE,A0
    0x4890, 0x0001,                  // MOVEM.W D0,(A0)
    0x207C, 0x0000, 0x0456,          // MOVEA.L #$456,A0
    0x4CD0, 0x0001,                  // MOVEM.L (A0),D0
    0x207C, 0x0000, 0x0FFA,          // MOVEA.L #$FFA,A0
    0x48D0, 0x0001,                  // MOVEM.L D0,(A0)
    0x207C, 0x0000, 0x0FFE,          // $103A: MOVEA.L #$FFE,A0
    0x0C50, 0x0000,                  // CMPI.W #0,(A0)
    0x6700, 0x002C,                  // BEQ.W $1072
    0x0450, 0x0001,                  // SUBI.W #1,(A0)
    0x207C, 0x0000, 0x0FFA,          // MOVEA.L #$FFA,A0
    0x4CD0, 0x0001,                  // MOVEM.L (A0),D0
    0x0690, 0x0000, 0x0004,          // ADDI.L #4,(A0)
    0x2040,                          // MOVEA.L D0,A0
    0x0C90, 0x0000, 0x0000,          // CMPI.L #0,(A0)
    0x6700, 0xFFD4,                  // BEQ.W $103A
    0x4CD0, 0x0100,                  // MOVEM.L (A0),A0
    0x4E90,                          // JSR (A0)
    0x6000, 0xFFCA,                  // BRA.W $103A
    0x4CDF, 0x7FFF,                  // $1072: MOVEM.L (A7)+,D0-D7/A0-A6
    0x4E73,                          // $1076: RTE
};
static_assert(sizeof(VBLStub) == 0x78);

// Trap stub at $1200: hands a GEMDOS call to the trap port.
constexpr uint16_t TrapStub[] = {
    0x21CF, 0x11FC,                  // MOVE.L A7,$11FC.W
    0x13FC, 0x0001, 0x00FF, 0xFF00,  // MOVE.B #1,$FFFF00
    0x2038, 0x11FC,                  // MOVE.L $11FC.W,D0
    0x21FC, 0x0000, 0x0000, 0x11FC,  // MOVE.L #0,$11FC.W
    0x4E73,                          // RTE
};
static_assert(sizeof(TrapStub) == 0x1A);

// Start stub, $1000 bytes below the music: calls the init routine, queues the
// play routine and waits for interrupts.
constexpr uint16_t StartStub[] = {
    0x6100, 0x0FFE,                  // BSR.W MusicAddr
    0x207C, 0x0000, 0x0FF6,          // MOVEA.L #$FF6,A0
    0x4CD0, 0x0001,                  // MOVEM.L (A0),D0
    0x207C, 0x0000, 0x04CE,          // MOVEA.L #$4CE,A0
    0x48D0, 0x0001,                  // MOVEM.L D0,(A0)
    0x4E72, 0x2000,                  // +$18: STOP #$2000
    0x6000, 0xFFFA,                  // BRA.W +$18
};
static_assert(sizeof(StartStub) == 0x20);
static_assert(MusicAddr - StartStubAddr == 0x1000, "the start stub's BSR.W reaches the music");

TM68000DataRegion Region(uint32_t First, uint32_t Last, void* Handler, void* HostMem)
{
    return {First, Last, Handler, HostMem};
}

template <typename F>
void* HandlerPtr(F* Fn)
{
    return reinterpret_cast<void*>(Fn);
}

// A timer that cannot raise its interrupt (not both enabled and unmasked)
// does not end slices: its expiries change nothing the 68000 can see until
// it reaches the MFP registers, so such a timer is brought up to date at the
// start of every slice and before every MFP access instead. Music code often
// leaves a timer running fast with its interrupt off; stepping it expiry by
// expiry would cut the slices to a few cycles.
bool CanInterrupt(const TMFPTimer& Timer)
{
    return Timer.Enabled && Timer.Unmasked;
}

void CatchUpQuietTimer(int32_t Now, TMFPTimer& Timer)
{
    if (Timer.Period <= 0 || CanInterrupt(Timer) || TimeSub(Now, Timer.LastEvent) < Timer.Period)
        return;
    // The first expiry reloads the data register's value; the register
    // cannot change meanwhile (a write comes through the MFP handlers, which
    // catch up first), so every later period has the same length.
    TimerTick(Now, Timer);
    if (Timer.Period <= 0)
        return;
    const int32_t late = TimeSub(Now, Timer.LastEvent);
    if (late >= Timer.Period)
        Timer.LastEvent = TimeAdd(Timer.LastEvent, late / Timer.Period * Timer.Period);
}

void CatchUpQuietTimers()
{
    const int32_t now = static_cast<int32_t>(M68000GetCycleCount());
    for (auto& timer : MFPTimers)
        CatchUpQuietTimer(now, timer);
}

uint32_t MFPReadByteInTime(uint32_t Address, PM68000DataRegion Region)
{
    CatchUpQuietTimers();
    return MFPReadByte(Address, Region);
}
uint32_t MFPReadWordInTime(uint32_t Address, PM68000DataRegion Region)
{
    CatchUpQuietTimers();
    return MFPReadWord(Address, Region);
}
void MFPWriteByteInTime(uint32_t Address, uint32_t Value, PM68000DataRegion Region)
{
    CatchUpQuietTimers();
    MFPWriteByte(Address, Value, Region);
}
void MFPWriteWordInTime(uint32_t Address, uint32_t Value, PM68000DataRegion Region)
{
    CatchUpQuietTimers();
    MFPWriteWord(Address, Value, Region);
}

// The devices after RAM, in the order of the region lists: a device that
// does not answer an access kind has no handler for it (the access is then
// unmapped).
struct TDevice {
    uint32_t First, Last;
    TM68000ReadHandler ReadByte, ReadWord;
    TM68000WriteHandler WriteByte, WriteWord;
    bool STEOnly;
};
const TDevice Devices[] = {
    {YMPortFirstAddr, YMPortLastAddr, &YMReadByte, &YMReadWord, &YMWriteByte, &YMWriteWord, false},
    {MFPFirstAddr, MFPLastAddr, &MFPReadByteInTime, &MFPReadWordInTime, &MFPWriteByteInTime,
     &MFPWriteWordInTime, false},
    {DMAFirstAddr, DMALastAddr, &DMAReadByte, &DMAReadWord, &DMAWriteByte, &DMAWriteWord, true},
    {TrapPortFirstAddr, TrapPortLastAddr, nullptr, nullptr, &TrapWriteByte, nullptr, false},
};

}  // namespace

// ---------------------------------------------------------------------------
// Log channel and clocks
// ---------------------------------------------------------------------------

void AtariLog(const std::string& Msg)
{
    if (AtariErrorHandler)
        AtariErrorHandler(Msg);
}

void ComputeDerivedClocks()
{
    constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
    CyclesPerVBL = static_cast<int32_t>(RoundClamped(MCClock / VBClock, 1, kMax32));
    YMStepPerCycle = RoundClamped(YMClock / MCClock * 0.125 * 4294967296.0, 0,
                                  int64_t{1} << 40);
    YMStepPerSample = static_cast<int32_t>(RoundClamped(0.18575963718820862 * YMClock, 0, kMax32));
    CyclesPerMFPClock = MCClock / MFPClock;
}

void SetDefaultClocks()
{
    MainClock = 32084988.0;
    MCClock = 8021247.0;
    MFPClock = 2468076.0;
    YMClock = 2005311.75;
    VBClock = 50.052;
    ComputeDerivedClocks();
}

// ---------------------------------------------------------------------------
// Host access to 68000 RAM
// ---------------------------------------------------------------------------

static inline uint32_t RAMLimit()
{
    const size_t n = std::min<size_t>(RAM.size(), static_cast<size_t>(std::max(RAMSize, 0)));
    return static_cast<uint32_t>(n);
}

bool InRAM(uint32_t Address, uint32_t Length)
{
    const uint32_t n = RAMLimit();
    return Address <= n && Length <= n - Address;
}

uint8_t PeekRAMByte(uint32_t Address)
{
    return Address < RAMLimit() ? RAM[Address ^ 1] : 0;
}

uint16_t PeekRAMWord(uint32_t Address)
{
    return static_cast<uint16_t>((PeekRAMByte(Address) << 8) | PeekRAMByte(Address + 1));
}

uint32_t PeekRAMLong(uint32_t Address)
{
    return (static_cast<uint32_t>(PeekRAMWord(Address)) << 16) | PeekRAMWord(Address + 2);
}

void PokeRAMByte(uint32_t Address, uint8_t Value)
{
    if (Address < RAMLimit())
        RAM[Address ^ 1] = Value;
}

void PokeRAMWord(uint32_t Address, uint16_t Value)
{
    PokeRAMByte(Address, static_cast<uint8_t>(Value >> 8));
    PokeRAMByte(Address + 1, static_cast<uint8_t>(Value));
}

void PokeRAMLong(uint32_t Address, uint32_t Value)
{
    PokeRAMWord(Address, static_cast<uint16_t>(Value >> 16));
    PokeRAMWord(Address + 2, static_cast<uint16_t>(Value));
}

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void SetupMemoryMap()
{
    std::memset(&M68000Context, 0, static_cast<size_t>(M68000ContextSize()));

    const uint32_t last = static_cast<uint32_t>(RAMSize) - 1;
    ProgramRegions[0] = M68000ProgramRegion(0, last, RAM.data());
    ProgramRegions[1] = M68000ProgramListEnd();

    void* ram = RAM.data();
    ByteReadRegions.clear();
    WordReadRegions.clear();
    ByteWriteRegions.clear();
    WordWriteRegions.clear();

    // RAM first: the core's fast paths take the first region of each list.
    ByteReadRegions.push_back(Region(0, last, nullptr, ram));
    WordReadRegions.push_back(Region(0, last, nullptr, ram));
    ByteWriteRegions.push_back(Region(0, last, nullptr, ram));
    WordWriteRegions.push_back(Region(0, last, nullptr, ram));

    for (const TDevice& device : Devices) {
        if (device.STEOnly && !IsSTE)
            continue;
        const auto add = [&device](std::vector<TM68000DataRegion>& List, void* Handler) {
            if (Handler != nullptr)
                List.push_back(Region(device.First, device.Last, Handler, nullptr));
        };
        add(ByteReadRegions, HandlerPtr(device.ReadByte));
        add(WordReadRegions, HandlerPtr(device.ReadWord));
        add(ByteWriteRegions, HandlerPtr(device.WriteByte));
        add(WordWriteRegions, HandlerPtr(device.WriteWord));
    }

    for (auto* list : {&ByteReadRegions, &WordReadRegions, &ByteWriteRegions, &WordWriteRegions})
        list->push_back(M68000DataListEnd());

    M68000Context.SuperProgramMap = M68000Context.UserProgramMap = ProgramRegions;
    M68000Context.SuperByteReadMap = M68000Context.UserByteReadMap = ByteReadRegions.data();
    M68000Context.SuperWordReadMap = M68000Context.UserWordReadMap = WordReadRegions.data();
    M68000Context.SuperByteWriteMap = M68000Context.UserByteWriteMap = ByteWriteRegions.data();
    M68000Context.SuperWordWriteMap = M68000Context.UserWordWriteMap = WordWriteRegions.data();
}

// Swaps the bytes of every word of RAM[0, End) (End even), whole words at a
// time in a form the compiler turns into vector code.
static void SwapWordsBelow(size_t End)
{
    uint8_t* const p = RAM.data();
    for (size_t i = 0; i < End; i += 2) {
        uint16_t w;
        std::memcpy(&w, p + i, 2);
        w = static_cast<uint16_t>((w << 8) | (w >> 8));
        std::memcpy(p + i, &w, 2);
    }
}

void SwapRAMWords()
{
    SwapWordsBelow(std::min<size_t>(RAM.size(), static_cast<size_t>(std::max(RAMSize, 0))) & ~size_t{1});
}

void BuildRAMImage()
{
    // 1. RAM size.
    RAMSize = MachineRAMSize;

    // 2. Memory and map.
    RAM.assign(static_cast<size_t>(RAMSize), 0);
    SetupMemoryMap();

    // 3. Vectors, system variables, stubs and cookie jar (68000 byte order).
    for (uint32_t a = 0; a <= 0x380; a += 4)
        PutLongBE(a, VBLStubRTE);
    PutLongBE(0x000, static_cast<uint32_t>(RAMSize));
    PutLongBE(0x004, StartStubAddr);
    PutLongBE(0x070, VBLStubAddr);
    PutLongBE(0x084, TrapStubAddr);

    PutWordBE(0x448, ReplayRate == 50 ? 1 : 0);
    PutWordBE(0x452, 0);
    PutWordBE(0x454, 8);
    PutLongBE(0x456, 0x4CE);
    PutLongBE(PlayAddrSlot, MusicAddr + static_cast<uint32_t>(PlayOffset));

    VBClock = ReplayRate;
    CyclesPerVBL = static_cast<int32_t>(
        RoundClamped(MCClock / VBClock, 1, std::numeric_limits<int32_t>::max()));

    PutCode(VBLStubAddr, VBLStub);
    PutCode(TrapStubAddr, TrapStub);
    PutCode(StartStubAddr, StartStub);

    PutLongBE(0x5A0, CookieJarAddr);
    PutLongBE(0x1500, 0x5F435055);  // "_CPU": 68000
    PutLongBE(0x1504, 0);
    PutLongBE(0x1508, 0x5F534E44);  // "_SND"
    PutLongBE(0x150C, IsSTE ? 3 : 1);
    PutLongBE(0x1510, 0x5F4D4348);  // "_MCH"
    PutLongBE(0x1514, IsSTE ? 0x00010000 : 0);
    PutLongBE(0x1518, 0);
    PutLongBE(0x151C, 0);

    // 4. The music file, cut to what fits below the GEMDOS area's $1000
    //    bytes of margin and the stack's $1000 bytes.
    const size_t room = static_cast<size_t>(RAMSize) - MusicAddr - 0x2000;
    const size_t n = std::min(FileData.size(), room);
    if (n > 0)
        std::memcpy(RAM.data() + MusicAddr, FileData.data(), n);

    // 5. GEMDOS memory area between the file and the supervisor stack, and
    //    the system variables that describe the memory.
    const int32_t areaLo = static_cast<int32_t>((MusicAddr + n + 0x1001) & ~size_t{1});
    const int32_t areaHi = RAMSize - 0x1000;
    InitMemoryBlocks(areaLo, areaHi);
    PutLongBE(PhysTopAddr, static_cast<uint32_t>(RAMSize));
    PutLongBE(MemBotAddr, static_cast<uint32_t>(areaLo));
    PutLongBE(MemTopAddr, static_cast<uint32_t>(areaHi));

    // 6. Everything into swapped-word layout: the image ends with the music
    //    file, and the zeros above it read the same either way.
    SwapWordsBelow((MusicAddr + n + 1) & ~size_t{1});
}

void ResetMachine()
{
    VBLCount = 0;
    SongEnded = false;
    FreeYMQueue(YMQueue);
    ResetMFP();
    ResetDMA();

    // The reset reads the stack pointer and PC from the first 8 bytes through
    // the program region; afterwards code runs from FirstCodeAddr up only.
    const uint32_t last = static_cast<uint32_t>(RAMSize) - 1;
    ProgramRegions[0] = M68000ProgramRegion(0, last, RAM.data());
    const uint32_t rc = M68000Reset();
    ProgramRegions[0] = M68000ProgramRegion(FirstCodeAddr, last, RAM.data() + FirstCodeAddr);
    if (rc != ResetDone) {
        AtariLog("Reset fault/Wrenfold");
        return;
    }
    MachineHalted = false;
    LastVBLTime = 0;
    DMAStartTime = DMATime = 0.0;
    DMARestartPending = false;
}

void InitCPUUnit()
{
    // Every later set-up would build the same table again.
    static const bool unitReady = (M68000UnitInit(), true);
    (void)unitReady;
}

void InitMachine(bool STE)
{
    InitCPUUnit();
    IsSTE = STE;
    BuildRAMImage();
    ResetMachine();
    M68000Context.DataRegs[0] = static_cast<uint32_t>(CurrentSong);
    ResetYM();
}

// ---------------------------------------------------------------------------
// Slices and time
// ---------------------------------------------------------------------------

// ExecSlice's fault paths, kept out of its own code.
[[gnu::noinline, gnu::cold]] static void HaltOnExecFault(uint32_t Rc)
{
    MachineHalted = true;
    AtariLog("Exec fault, error #" + Hex(Rc, 8) + "/Wrenfold");
}

[[gnu::noinline, gnu::cold]] static void HaltOnHostException()
{
    MachineHalted = true;
    AtariLog("Foldwren exception PC=" + Hex(M68000GetPC(), 8));
}

// CatchUpSound; BetweenSlices (outside M68000Execute) reads and restarts the
// cycle count without calls. Defer (the buffer loop's catch-up after a slice
// sized by DMA sound) fetches the DMA samples of the owed ticks but leaves
// their mixing and filtering to a later render, while they cannot fill the
// buffer: those slices are a DMA sample period long, a few ticks each.
template <bool BetweenSlices, bool Defer = false>
static inline void CatchUpSoundNow()
{
    if (TicksPending) {
        TicksPending = false;
        RenderTicks();
        return;
    }
    const int32_t now = BetweenSlices ? CyclesBetweenSlices() : static_cast<int32_t>(M68000GetCycleCount());
    // Only clocks far outside the real machine's (a long slice with a step
    // at its cap) overflow 64 bits: the owed time then saturates.
    int64_t acc;
    if (__builtin_mul_overflow(static_cast<int64_t>(now), YMStepPerCycle, &acc) ||
        __builtin_add_overflow(acc, YMTickAcc, &acc))
        acc = now < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if ((acc >> 32) == 0) {
        // Less than one whole tick: the count keeps running. Ticks kept
        // before are rendered now, as they would have been already.
        if (DeferredTicks != 0)
            RenderTicks();
        return;
    }
    if (BetweenSlices) {
        ShiftEventTimes(now);
        M68000Context.CycleCount = 0;
    } else {
        RebaseTime();
    }
    YMTickAcc = acc;
    if (Seeking) {
        AdvanceDMASound();
        YMTickAcc &= 0xFFFFFFFF;  // drop the whole ticks, keep the fraction
        return;
    }
    if (Defer) {
        // (A render call renders at least one tick: one with none owed is
        // left to RenderTicks.)
        const uint32_t n = static_cast<uint32_t>(acc >> 32) - TicksDone;
        if (OutBuffer != nullptr && n != 0 && n <= DeferredTicksRoom() &&
            static_cast<int64_t>(DeferredTicks) + n < static_cast<int64_t>(BufferFrames) - FramesFilled) {
            DeferTicks();
            return;
        }
    }
    RenderTicks();
}

// Set while the buffer loop runs: the catch-up after a slice sized by DMA
// sound may keep its ticks for later (see CatchUpSoundNow).
static bool DeferSound = false;

// Whether the slice that runs was sized by DMA sound (its end then catches the sound up).
static bool SliceDMASized = false;
// Set by a slice-end hook that has done the steps after the slice that ended last (see
// SliceEnd): the loop that ran the slice then skips them.
static bool SliceTailDone = false;

// The start of a slice at time now, between slices: the vertical blank, the MFP's inputs and
// timers. Returns the slice's length (and sets SliceDMASized).
[[gnu::always_inline]] static inline int32_t StartSlice(const int32_t now)
{
    // Vertical blank: a refused one is retried while less than a tenth of
    // a frame late, then counted without its interrupt.
    const int32_t sinceVBL = TimeSub(now, LastVBLTime);
    if (sinceVBL >= CyclesPerVBL) {
        const int32_t rc = M68000RequestInterrupt(4, IrqAutoVector);
        const int64_t lateLimit = int64_t{CyclesPerVBL} + CyclesPerVBL / 10;
        if (rc == IrqQueued || sinceVBL >= lateLimit) {
            LastVBLTime = TimeAdd(LastVBLTime, CyclesPerVBL);
            ++VBLCount;
            if (!LoopSong && VBLCount >= SongLength)
                SongEnded = true;
        }
    }

    int32_t slice = TimeSub(TimeAdd(LastVBLTime, CyclesPerVBL), now);
    if (slice <= 0)
        slice = 1;

    MFPInputTick();
#pragma GCC unroll 4
    for (auto& timer : MFPTimers) {
        if (timer.PendingIrq <= 0) {
            if (timer.Period <= 0)
                continue;  // stopped with nothing owed: no event to deliver or wait for
            // Running with nothing owed: TimerTick would at most expire it
            // once, then answer the cycles left to the next expiry. A quiet
            // timer that is due takes the catch-up below instead.
            const bool loud = CanInterrupt(timer);
            if (TimeSub(now, timer.LastEvent) >= timer.Period) {
                if (!loud) {
                    CatchUpQuietTimer(now, timer);
                    TimerTick(now, timer);
                    continue;
                }
                TimerExpiry(timer);
            }
            if (loud) {
                const int32_t t = TimeSub(TimeAdd(timer.LastEvent, timer.Period), now);
                if (t < slice)
                    slice = t > 0 ? t : 1;
            }
            continue;
        }
        CatchUpQuietTimer(now, timer);
        const int32_t t = TimerTick(now, timer);
        if (t > 0 && t < slice && CanInterrupt(timer))
            slice = t;
    }

    bool dmaSized = false;
    if (DMAPlaying) {
        const int32_t period = DMASamplePeriod();
        if (period < slice)
            slice = period;
        dmaSized = true;
    }
    SliceDMASized = dmaSized;
    return slice;
}

// The end of a slice sized by DMA sound: the sound catches up.
[[gnu::always_inline]] static inline void FinishSlice()
{
    if (FramesFilled < BufferFrames && SliceDMASized) {
        if (DeferSound)
            CatchUpSoundNow<true, true>();
        else
            CatchUpSoundNow<true>();
    }
}

// ExecSlice's work, also run by the silent seek's and the buffer's loops without a call.
[[gnu::always_inline]] static inline void RunSlice()
{
    try {
        SliceTailDone = false;
        const uint32_t rc = M68000Execute(static_cast<uint32_t>(StartSlice(CyclesBetweenSlices())));
        if (rc != ExecDone) [[unlikely]]
            HaltOnExecFault(rc);
        if (!SliceTailDone)
            FinishSlice();
    } catch (...) {
        HaltOnHostException();
    }
}

void ExecSlice()
{
    RunSlice();
}

void RebaseTime()
{
    ShiftEventTimes(static_cast<int32_t>(M68000RestartCycleCount()));
}

void CatchUpSound()
{
    CatchUpSoundNow<false>();
}

namespace {

// The frame a silent seek runs to, and the slices left to the step that runs (SeekSlices).
int32_t SeekFrame = 0;
uint32_t SeekSlicesLeft = 0;

// The silent seek's steps between two slices: the rebase (a slice sized by DMA sound has
// usually restarted the count in its catch-up already) and the DMA clock's silent advance.
inline void SeekBetweenSlices()
{
    if (const int32_t elapsed = CyclesBetweenSlices(); elapsed != 0) {
        ShiftEventTimes(elapsed);
        M68000Context.CycleCount = 0;
    }
    if (DMAPlaying)  // stopped DMA sound has no clock to step
        AdvanceDMASound();
}

// The buffer loop's catch-up threshold (RunSlicesToBufferEnd's argument).
uint32_t BufferCatchUpAfter = 0;

// The buffer loop's step between two slices: the catch-up, once BufferCatchUpAfter cycles have
// passed or the song ended.
inline void BufferBetweenSlices()
{
    if (FramesFilled < BufferFrames &&
        (static_cast<uint32_t>(CyclesBetweenSlices()) >= BufferCatchUpAfter || SongEnded))
        CatchUpSoundNow<true>();
}

// The slice-end hooks. Slices are short where DMA sound plays (one sample period) or timers
// interrupt often, and the loops that run them (the silent seek's, the buffer's) do little
// between two of them. A hook does those steps inside the core at the end of each slice, exactly
// as the loop would, then starts the next slice as RunSlice would and lets the core go on with
// it. It hands back (returns 0) when the loop ends there; SliceTailDone then tells the loop that
// the steps after the slice are done.
template <bool Seek>
uint32_t SliceEnd()
{
    try {
        FinishSlice();
        SliceTailDone = true;
        if (MachineHalted)
            return 0;
        if (Seek) {
            SeekBetweenSlices();
            if (VBLCount >= SeekFrame || SongEnded || --SeekSlicesLeft == 0)
                return 0;
        } else {
            BufferBetweenSlices();
            if (FramesFilled >= BufferFrames || SongEnded)
                return 0;
        }
        SliceTailDone = false;
        // (The seek has rebased the time: the slice starts at 0.)
        return static_cast<uint32_t>(StartSlice(Seek ? 0 : CyclesBetweenSlices()));
    } catch (...) {
        HaltOnHostException();
        return 0;
    }
}

// Installs a slice-end hook for as long as it lives.
struct SliceEndHookScope {
    explicit SliceEndHookScope(TM68000SliceEndHook Hook) { M68000SetSliceEndHook(Hook); }
    ~SliceEndHookScope() { M68000SetSliceEndHook(nullptr); }
    SliceEndHookScope(const SliceEndHookScope&) = delete;
    SliceEndHookScope& operator=(const SliceEndHookScope&) = delete;
};

}  // namespace

void BeginSeek(int32_t Frame)
{
    if (Frame < VBLCount)
        InitMachine(IsSTE);
    else
        FlushYMQueue();
    TicksPending = false;
    Seeking = true;
    SeekFrame = Frame;
}

TSeekState SeekSlices(uint32_t MaxSlices)
{
    // The slices run one after the other whether the hook chains them or this loop starts them,
    // and a step ends only between two slices, with the steps after the last one done: the
    // next step goes on exactly where the hook would have.
    SeekSlicesLeft = MaxSlices > 0 ? MaxSlices : 1;
    {
        const SliceEndHookScope hook(SliceEnd<true>);
        while (!MachineHalted && VBLCount < SeekFrame && !SongEnded) {
            if (SeekSlicesLeft == 0)
                return TSeekState::Running;
            RunSlice();
            if (MachineHalted)
                return TSeekState::Halted;
            if (!SliceTailDone) {
                SeekBetweenSlices();
                --SeekSlicesLeft;
            }
        }
    }
    Seeking = false;
    // The owed ticks were dropped: none of them is done either, or the first
    // catch-up after the seek would count the new ticks against a stale
    // TicksDone and drop up to a buffer's worth of them.
    YMTickAcc = 0;
    TicksDone = 0;
    return TSeekState::Done;
}

bool RunToFrame(int32_t Frame)
{
    BeginSeek(Frame);
    TSeekState state;
    do
        state = SeekSlices(std::numeric_limits<uint32_t>::max());
    while (state == TSeekState::Running);
    return state == TSeekState::Done;
}

bool RunSlicesToBufferEnd(uint32_t CatchUpAfter)
{
    BufferCatchUpAfter = CatchUpAfter;
    bool running = true;
    {
        const SliceEndHookScope hook(SliceEnd<false>);
        struct DeferScope {
            DeferScope() { DeferSound = true; }
            ~DeferScope() { DeferSound = false; }
        } defer;
        while (FramesFilled < BufferFrames && !SongEnded) {
            RunSlice();
            if (MachineHalted) {
                running = false;
                break;
            }
            if (!SliceTailDone)
                BufferBetweenSlices();
        }
    }
    // Ticks kept for later are rendered before the buffer goes out.
    if (DeferredTicks != 0)
        RenderTicks();
    return running;
}

void FreeMachineLists()
{
    FreeYMQueue(YMQueue);
    FreeAllBlocks();
}

void FreeMachine()
{
    FreeMachineLists();
    FileData.clear();
    FileData.shrink_to_fit();
    RAM.clear();
    RAM.shrink_to_fit();
}
