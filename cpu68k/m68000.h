// MC68000 interpreter: the host interface.
//
// One global processor: the context record `M68000Context` and the core's private run state.
// The host describes 68000 memory with region lists (program regions for instruction fetch, data
// regions for byte/word reads and writes), runs the processor in slices with `M68000Execute`,
// requests interrupts between slices and serves device accesses in region handlers.
//
// Memory is held in swapped-word layout: 68000 words in host byte order, so the byte at 68000
// address A is host byte A XOR 1 and a long is a host double word with its halves swapped.
#pragma once

#include <cstddef>
#include <cstdint>

struct TM68000ProgramRegion;
struct TM68000DataRegion;
using PM68000ProgramRegion = TM68000ProgramRegion*;
using PM68000DataRegion = TM68000DataRegion*;

// Region handlers, called synchronously inside M68000Execute with the 24-bit address.
// A read returns the value in its low 8 (byte list) or 16 (word list) bits.
using TM68000ReadHandler = uint32_t (*)(uint32_t Address, PM68000DataRegion Region);
using TM68000WriteHandler = void (*)(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
using TM68000ResetProc = void (*)();

constexpr uint32_t RegionListEnd = 0xFFFFFFFFu;

struct TM68000ProgramRegion {
  uint32_t FirstAddr;  // RegionListEnd ends a list
  uint32_t LastAddr;   // inclusive
  void* HostBase;      // host address of 68000 address 0 for this region (see M68000ProgramRegion)
};

// Makes a program region whose bytes FirstAddr..LastAddr are held at Mem. HostBase is computed in
// integer arithmetic, as the host address that corresponds to 68000 address 0.
TM68000ProgramRegion M68000ProgramRegion(uint32_t FirstAddr, uint32_t LastAddr, void* Mem);
constexpr TM68000ProgramRegion M68000ProgramListEnd() { return {RegionListEnd, RegionListEnd, nullptr}; }

struct TM68000DataRegion {
  uint32_t FirstAddr;  // RegionListEnd ends a list
  uint32_t LastAddr;   // inclusive
  void* Handler;       // nullptr: host memory at HostMem; else a TM68000ReadHandler or TM68000WriteHandler
  void* HostMem;       // host address of FirstAddr (only when Handler is nullptr)
};

constexpr TM68000DataRegion M68000DataListEnd() { return {RegionListEnd, RegionListEnd, nullptr, nullptr}; }

struct TS68000CONTEXT {
  PM68000ProgramRegion ProgramMap;
  PM68000DataRegion ByteReadMap;
  PM68000DataRegion WordReadMap;
  PM68000DataRegion ByteWriteMap;
  PM68000DataRegion WordWriteMap;
  PM68000ProgramRegion SuperProgramMap;
  PM68000DataRegion SuperByteReadMap;
  PM68000DataRegion SuperWordReadMap;
  PM68000DataRegion SuperByteWriteMap;
  PM68000DataRegion SuperWordWriteMap;
  PM68000ProgramRegion UserProgramMap;
  PM68000DataRegion UserByteReadMap;
  PM68000DataRegion UserWordReadMap;
  PM68000DataRegion UserByteWriteMap;
  PM68000DataRegion UserWordWriteMap;
  TM68000ResetProc OnResetInstruction;
  uint32_t DataRegs[8];
  uint32_t AddrRegs[8];  // A7 is the stack pointer of the running mode
  uint32_t InactiveSP;   // SSP in user mode, USP in supervisor mode
  uint32_t ProgramCounter;
  uint32_t CycleCount;
  uint8_t IrqRequests[8];  // [0]: bit 0 stopped, bit n level n pending; [n]: queued vector
  uint16_t StatusReg;
  uint16_t Reserved;
};
static_assert(sizeof(TS68000CONTEXT) == 216, "the context is 216 bytes on a 64-bit host");
static_assert(offsetof(TS68000CONTEXT, DataRegs) == 128 && offsetof(TS68000CONTEXT, StatusReg) == 212);

extern TS68000CONTEXT& M68000Context;

// Core-private run state beside the context (not part of the 216 bytes).
struct TM68000RunState {
  uint32_t SliceCycles;
  int32_t ParkedCycles;
  uint32_t FetchLow;
  uint32_t FetchHigh;
  uint8_t XFlag;
  uint8_t RunFlags;
  uint8_t TraceArmed;
  int32_t HandlerBudget;
  uintptr_t HandlerBias;
  uintptr_t HandlerPos;
  uint32_t BusAddress;
  uint8_t AckLevel;
};
extern TM68000RunState M68000RunState;

constexpr uint8_t rfInExecute = 1;
constexpr uint8_t rfFetchFault = 2;
constexpr uint8_t IrqStoppedBit = 1;

// Results of M68000Execute: ExecDone, ExecFetchFault, ExecHalted, or the 24-bit address of a
// RESET met while OnResetInstruction is nullptr.
constexpr uint32_t ExecDone = 0x80000000u;
constexpr uint32_t ExecFetchFault = 0x80000001u;
constexpr uint32_t ExecHalted = 0xFFFFFFFFu;
// Results of M68000Reset.
constexpr uint32_t ResetDone = 0;
constexpr uint32_t ResetRefused = 1;
constexpr uint32_t ResetHalted = 0xFFFFFFFFu;
// Results and vector arguments of M68000RequestInterrupt.
constexpr int32_t IrqQueued = 0;
constexpr int32_t IrqAlreadyPending = 1;
constexpr int32_t IrqBadArgument = 2;
constexpr int32_t IrqAutoVector = -1;
constexpr int32_t IrqSpurious = -2;

// Builds the dispatch table; must have run before the first M68000Execute. Idempotent.
void M68000UnitInit();

uint32_t M68000Execute(uint32_t Cycles);
uint32_t M68000Reset();
int32_t M68000RequestInterrupt(int32_t Level, int32_t Vector);
void M68000ServiceInterrupt();
int32_t M68000ContextSize();
int32_t M68000SaveContext(void* Buffer);
int32_t M68000LoadContext(const void* Buffer);
uint32_t M68000PeekWord(uint32_t Address);
uint32_t M68000GetCycleCount();
uint32_t M68000RestartCycleCount();
uint32_t M68000ReadCycleCount(int32_t Restart);
void M68000EndSlice();
uint32_t M68000GetPC();

// Slice-end hook: when a slice of M68000Execute has used up its cycles without a fault, the
// core is left exactly as on the return of ExecDone (PC, SR and CycleCount written back, no slice
// running) and the hook is called. It may do what the host does between slices, except change
// the region lists or the processor's registers: read or restart the cycle count, request
// interrupts, serve devices. It returns 0 to let M68000Execute return ExecDone, or the cycles of
// a next slice, which then runs as if M68000Execute had been called again with them: a stopped
// processor idles through it (and the hook is called at its end), an interrupt that became due
// is taken first. The hook saves the host the round trip out of the core and back when it only
// has to account for the time between slices. nullptr (the default) calls nothing.
using TM68000SliceEndHook = uint32_t (*)();
void M68000SetSliceEndHook(TM68000SliceEndHook Hook);
