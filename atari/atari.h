// The emulated Atari ST/STE around the 68000 core.
//
// The machine loads a music program at MusicAddr of an emulated ST or STE
// with 4 MiB of RAM (RAM image with vectors, system variables, cookie jar and
// three small 68000 stub programs), maps the sound-chip port, the MFP, the STE DMA sound and the
// GEMDOS trap port into the core's region lists, and drives the CPU in
// execution slices that end at the next vertical blank or timer event.
// Sound follows the CPU: before a sound-chip register changes, the cycles run
// so far are converted into sound-chip ticks and rendered (CatchUpSound).
//
// Time base: 68000 clock cycles. M68000GetCycleCount counts them since its
// last restart and every event time of the machine (last vertical blank, MFP
// timer events, DMA clock) is held relative to that count; RebaseTime restarts
// the count and shifts every pending event time.
//
// Memory safety: the host never reads or writes outside RAM, whatever the
// music code stores in the words the host follows (stack pointers, sample
// addresses); every such access goes through the bounds-checked helpers below.
//
// Everything runs on one thread; the region handlers run inside M68000Execute.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cpu68k/m68000.h"
#include "sndh/sndh.h"

// ---------------------------------------------------------------------------
// Machine state
// ---------------------------------------------------------------------------

extern TArrayOfByte FileData;   // the music file as loaded (68000 byte order)
extern std::vector<uint8_t> RAM; // RAMSize bytes, swapped-word layout after set-up
extern int32_t RAMSize;          // MachineRAMSize once set up
extern bool IsSTE;               // STE (DMA sound mapped, STE cookies) or ST
extern int32_t CurrentSong;      // 1-based subsong; D0 when the init routine is called
extern int32_t PlayOffset;       // play routine offset in the file: 8 (SNDH) or 6 (MUS)
extern bool MachineHalted;       // the 68000 faulted; cleared by a successful reset
extern int32_t LastVBLTime;      // cycle time of the last counted vertical blank

// Region lists handed to the core (rebuilt at every set-up).
extern TM68000ProgramRegion ProgramRegions[2];
extern std::vector<TM68000DataRegion> ByteReadRegions;
extern std::vector<TM68000DataRegion> WordReadRegions;
extern std::vector<TM68000DataRegion> ByteWriteRegions;
extern std::vector<TM68000DataRegion> WordWriteRegions;

// RAM of every machine: 4 MiB, the most an ST or STE takes. Music written
// for the larger machines keeps data at fixed addresses far above 1 MiB.
inline constexpr int32_t MachineRAMSize = 0x400000;

// Fixed addresses of the RAM image.
inline constexpr uint32_t VBLStubAddr = 0x1000;
inline constexpr uint32_t VBLStubRTE = 0x1076;     // the RTE ending the VBL stub
inline constexpr uint32_t TrapSaveAddr = 0x11FC;   // trap stub: saved SP / result
inline constexpr uint32_t TrapStubAddr = 0x1200;
inline constexpr uint32_t CookieJarAddr = 0x1500;
// The music file sits where a program loads on a machine with a few hundred
// KiB of desktop and accessories below it: above 256 KiB (so every address in
// it has a non-zero high word), $1F2 past a 512-byte boundary and on no
// boundary of 4 bytes or more. Some replays depend on where they are loaded:
// one copies each of its tables down to the 512-byte boundary below it and
// skips the copy (and the filling of its interrupt vectors) when the word
// already there is non-zero, so a table that lands on a boundary by chance
// leaves a vector of 0; others align blocks to boundaries of 256 bytes to
// 2 KiB, relocate every long inside an address range, or take the high or
// low word of an address as data. No address suits them all: of those tried,
// this one halts or silences none of the music at hand and changes the fewest
// songs; a 512-byte-aligned address makes other replays of the copying kind
// halt. Its one known cost: a drum routine that steps its sample pointer by
// the low word alone wraps back to $40000 where its sample crosses $50000
// (Zombie Apocalypse); the addresses that avoid this ($411F2) change more
// replays. The start stub sits $1000 bytes below the music, where its BSR.W
// reaches.
inline constexpr uint32_t MusicAddr = 0x401F2;     // the music file
inline constexpr uint32_t StartStubAddr = MusicAddr - 0x1000;
inline constexpr uint32_t PlayAddrSlot = 0xFF6;    // long: address of the play routine
// System variables that describe the memory (longs): the top of RAM, and the
// bounds of the GEMDOS memory area.
inline constexpr uint32_t PhysTopAddr = 0x42E;
inline constexpr uint32_t MemBotAddr = 0x432;
inline constexpr uint32_t MemTopAddr = 0x436;
// Code never runs in the first 8 bytes (on a real machine the ROM's reset
// stack pointer and PC): a jump there, such as an interrupt through a vector
// of 0, is a fetch fault.
inline constexpr uint32_t FirstCodeAddr = 8;

// ---------------------------------------------------------------------------
// Clocks (Hz) and derived values. YMClock and YMStepPerSample live in ay.
// ---------------------------------------------------------------------------

extern double MainClock;          // 32084988: main crystal (presets only)
extern double MCClock;            // 8021247: 68000 clock
extern double MFPClock;           // 2468076: MFP timer clock
extern double VBClock;            // 50.052: vertical blank rate (song's ReplayRate at start)
extern int32_t CyclesPerVBL;      // MCClock / VBClock, rounded
extern int64_t YMStepPerCycle;    // ticks per CPU cycle, 32.32 fixed point
extern double CyclesPerMFPClock;  // MCClock / MFPClock

// Sets the five clocks to their defaults and computes the derived values.
void SetDefaultClocks();
// Recomputes CyclesPerVBL, YMStepPerCycle, YMStepPerSample and
// CyclesPerMFPClock from the clocks, in that order.
void ComputeDerivedClocks();

// ---------------------------------------------------------------------------
// Log and error channel
// ---------------------------------------------------------------------------

using TAtariErrorHandler = std::function<void(const std::string& ErrMes)>;
extern TAtariErrorHandler AtariErrorHandler;  // empty: messages are dropped
void AtariLog(const std::string& Msg);

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

// Builds the 68000 core's dispatch table, once for the whole run (every
// later call returns at once). InitMachine calls it on its first use.
void InitCPUUnit();
// Builds the RAM image and the region lists, resets devices, CPU and sound
// chip and sets D0 := CurrentSong. FileData, PlayOffset, CurrentSong and
// ReplayRate must be set before.
void InitMachine(bool STE);
void BuildRAMImage();
void SetupMemoryMap();
void SwapRAMWords();
void ResetMachine();

// ---------------------------------------------------------------------------
// Running
// ---------------------------------------------------------------------------

// One execution slice: delivers the due vertical blank and timer interrupts,
// then runs the CPU up to the next event. A fault halts the machine
// (MachineHalted) with a message through AtariLog.
void ExecSlice();
// The buffer's loop: runs slices until the output buffer is full or the song
// ended, catching the sound up after each slice once CatchUpAfter cycles have
// passed since the last catch-up (or the song ended). False when the machine
// halted.
bool RunSlicesToBufferEnd(uint32_t CatchUpAfter);
// Restarts the cycle count and shifts every pending event time.
void RebaseTime();
// Renders the sound-chip ticks owed up to the current CPU time.
void CatchUpSound();
// Silent seek to vertical blank Frame (restarts the song when Frame lies
// behind). False when the machine halted on the way.
bool RunToFrame(int32_t Frame);
// The same seek in steps, for a caller that must not wait for a long one:
// BeginSeek sets it up (restart or queue flush, Seeking set), and each
// SeekSlices runs at most MaxSlices slices of it (at least one). However the
// seek is cut, it ends exactly as RunToFrame. Between two steps nothing else
// may run the machine; BeginSeek again gives a running seek a new frame, and
// a seek left unfinished keeps Seeking set until the next start clears it.
enum class TSeekState { Running, Done, Halted };
void BeginSeek(int32_t Frame);
TSeekState SeekSlices(uint32_t MaxSlices);
// Releases the queued sound-chip writes and the GEMDOS blocks.
void FreeMachineLists();
// FreeMachineLists, then releases FileData and RAM.
void FreeMachine();

// ---------------------------------------------------------------------------
// Host access to 68000 RAM (bounds-checked, big-endian values, swapped-word
// layout). Reads outside RAM return 0; writes outside RAM are dropped.
// Usable once RAM is in swapped-word layout (after set-up).
// ---------------------------------------------------------------------------

uint8_t PeekRAMByte(uint32_t Address);
uint16_t PeekRAMWord(uint32_t Address);
uint32_t PeekRAMLong(uint32_t Address);
void PokeRAMByte(uint32_t Address, uint8_t Value);
void PokeRAMWord(uint32_t Address, uint16_t Value);
void PokeRAMLong(uint32_t Address, uint32_t Value);
// True when the Length bytes from Address all lie inside RAM.
bool InRAM(uint32_t Address, uint32_t Length);

// ---------------------------------------------------------------------------
// Sound-chip port ($FF8800-$FF88FF) and write queue
// ---------------------------------------------------------------------------

struct TYMWrite {
    uint8_t Reg;
    uint8_t Value;
    int32_t Time;    // cycle count when queued (informative)
    TYMWrite* Next;
};
extern TYMWrite* YMQueue;  // first queued write, nullptr when empty

// The port's range (it repeats every 4 bytes).
inline constexpr uint32_t YMPortFirstAddr = 0xFF8800;
inline constexpr uint32_t YMPortLastAddr = 0xFF88FF;

uint32_t YMReadByte(uint32_t Address, PM68000DataRegion Region);
uint32_t YMReadWord(uint32_t Address, PM68000DataRegion Region);
void YMWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
void YMWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region);

void QueueYMWrite(uint8_t Reg, uint8_t Value);
void FreeYMQueue(TYMWrite*& List);
// Applies the queued writes in order, then a deferred DMA control write.
void FlushYMQueue();

// ---------------------------------------------------------------------------
// GEMDOS trap port ($FFFF00-$FFFF01) and memory allocator
// ---------------------------------------------------------------------------

// The allocator answers as a first-fit list of blocks tiling the area would
// (see gemdos.cpp). The host keeps at most MaxMemBlocks blocks of non-zero
// size (used and free); an allocation that needs one more answers 0, as a
// full memory does. Blocks of size 0 cost the host nothing.
inline constexpr size_t MaxMemBlocks = 16384;
extern int32_t HeapBase;  // 68000 address of the area

// A block of non-zero size as the host holds it (for tests).
struct TMemBlock {
    int32_t Address;
    int32_t Size;          // bytes, even
    bool IsFree;
    bool ZeroFreeFirst;    // a free block of size 0 lies first at Address
    uint64_t UsedZeros;    // used blocks of size 0 at Address, in front of this block
};
// The blocks of non-zero size in address order.
std::vector<TMemBlock> MemBlocks();

// The trap port's range: byte writes only.
inline constexpr uint32_t TrapPortFirstAddr = 0xFFFF00;
inline constexpr uint32_t TrapPortLastAddr = 0xFFFF01;

void TrapWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
void FreeAllBlocks();
void InitMemoryBlocks(int32_t Lo, int32_t Hi);
int32_t LargestFreeBlock();
// Address of a new block of Size bytes (rounded up to even), or 0.
int32_t AllocBlock(int32_t Size);
// 0, or -1 when no used block starts at Address (rounded up to even).
int32_t FreeBlock(int32_t Address);
