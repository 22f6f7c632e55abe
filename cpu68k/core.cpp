// MC68000 interpreter: context, host operations, execution loop, bus, exceptions.
#include <algorithm>
#include <iterator>

#include "cpu68k/core.h"
#include "cpu68k/dispatch.h"

namespace m68k {
CoreBlock Core;
}
TS68000CONTEXT& M68000Context = m68k::Core.context;
TM68000RunState M68000RunState = {0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0};

namespace m68k {

LiveState L;
#if !M68K_REGISTER_STATE
uintptr_t LivePos;
int64_t LiveBudget;
uint64_t LiveNZ;
#endif

namespace {

constexpr uint32_t kAddrMask = 0xFFFFFF;

inline bool InExecute() { return (RS.RunFlags & rfInExecute) != 0; }

// Program region lookup without side effects.
const TM68000ProgramRegion* FindProgramRegion(const TM68000ProgramRegion* r, uint32_t a24) {
  if (!r) return nullptr;
  for (; r->FirstAddr != RegionListEnd; ++r)
    if (r->FirstAddr <= a24 && a24 <= r->LastAddr) return r;
  return nullptr;
}

const TM68000DataRegion* FindDataRegion(const TM68000DataRegion* r, uint32_t a24) {
  for (; r->FirstAddr != RegionListEnd; ++r)
    if (r->FirstAddr <= a24 && a24 <= r->LastAddr) return r;
  return nullptr;
}

// Highest LastAddr of a list's regions.
uint32_t HighestAddr(const TM68000DataRegion* r) {
  uint32_t hi = 0;
  for (; r->FirstAddr != RegionListEnd; ++r)
    if (r->LastAddr > hi) hi = r->LastAddr;
  return hi;
}

// Host address of the byte at 68000 address a24 in program region r (integer arithmetic).
inline uintptr_t HostBaseOf(const TM68000ProgramRegion* r) { return reinterpret_cast<uintptr_t>(r->HostBase); }

inline uint32_t CallRead(const TM68000DataRegion* r, uint32_t a24) {
  return reinterpret_cast<TM68000ReadHandler>(r->Handler)(a24, const_cast<PM68000DataRegion>(r));
}
inline void CallWrite(const TM68000DataRegion* r, uint32_t a24, uint32_t v) {
  reinterpret_cast<TM68000WriteHandler>(r->Handler)(a24, v, const_cast<PM68000DataRegion>(r));
}

// Word read in one region at offset d (in place), staying inside the region: a word at the
// region's last (odd) address reads its missing half as $FF.
inline uint32_t DirectReadWord(const TM68000DataRegion* r, uint32_t a24) {
  uint32_t d = a24 - r->FirstAddr;
  const uint8_t* m = static_cast<const uint8_t*>(r->HostMem);
  if (a24 < r->LastAddr) return HostRead16(m + d);
  return 0xFF00u | m[d];
}
inline void DirectWriteWord(const TM68000DataRegion* r, uint32_t a24, uint32_t v) {
  uint32_t d = a24 - r->FirstAddr;
  uint8_t* m = static_cast<uint8_t*>(r->HostMem);
  if (a24 < r->LastAddr) HostWrite16(m + d, uint16_t(v));
  else m[d] = uint8_t(v);
}

// Word access (after the fast path missed); the 24-bit address.
uint32_t ReadWordAt(uint32_t a) {
  uint32_t a24 = a & kAddrMask;
  const TM68000DataRegion* r = FindDataRegion(C.WordReadMap, a24);
  if (!r) return 0xFFFF;
  if (!r->Handler) return DirectReadWord(r, a24);
  HostCall hc;
  return CallRead(r, a24) & 0xFFFF;
}
void WriteWordAt(uint32_t a, uint32_t v) {
  uint32_t a24 = a & kAddrMask;
  const TM68000DataRegion* r = FindDataRegion(C.WordWriteMap, a24);
  if (!r) return;
  if (!r->Handler) return DirectWriteWord(r, a24, v);
  HostCall hc;
  CallWrite(r, a24, v & 0xFFFF);
}

}  // namespace

// ---------------------------------------------------------------- bus slow paths
uint32_t BusReadByteSlow(uint32_t a) {
  uint32_t a24 = a & kAddrMask;
  const TM68000DataRegion* r = FindDataRegion(C.ByteReadMap, a24);
  if (!r) return 0xFF;
  if (!r->Handler) {
    uint32_t d = (a24 - r->FirstAddr) ^ 1;
    return d <= r->LastAddr - r->FirstAddr ? static_cast<const uint8_t*>(r->HostMem)[d] : 0xFF;
  }
  HostCall hc;
  return CallRead(r, a24) & 0xFF;
}

// Only a region that no earlier entry of the list overlaps is kept as bytePort (core.h), so that
// the list's first match is that region for every address it covers.
PortRegion bytePort;

namespace {
void KeepBytePort(const TM68000DataRegion* list, const TM68000DataRegion* r) {
  for (const TM68000DataRegion* q = list; q != r; ++q)
    if (q->FirstAddr <= r->LastAddr && r->FirstAddr <= q->LastAddr) return;
  bytePort.first = r->FirstAddr;
  bytePort.count = r->LastAddr - r->FirstAddr + 1;  // a region of all 2^32 addresses keeps none
  bytePort.region = r;
}
}  // namespace

void BusWriteByteSlow(uint32_t a, uint32_t v) {
  uint32_t a24 = a & kAddrMask;
  if (WriteBytePort(a, v)) return;
  const TM68000DataRegion* list = C.ByteWriteMap;
  const TM68000DataRegion* r = FindDataRegion(list, a24);
  if (!r) return;
  if (!r->Handler) {
    uint32_t d = (a24 - r->FirstAddr) ^ 1;
    if (d <= r->LastAddr - r->FirstAddr) static_cast<uint8_t*>(r->HostMem)[d] = uint8_t(v);
    return;
  }
  KeepBytePort(list, r);
  HostCall hc;
  CallWrite(r, a24, v & 0xFF);
}

uint32_t BusReadWordSlow(uint32_t a) { return ReadWordAt(a); }
void BusWriteWordSlow(uint32_t a, uint32_t v) { WriteWordAt(a, v); }

uint32_t BusReadLongSlow(uint32_t a) {
  uint32_t a24 = a & kAddrMask;
  const TM68000DataRegion* list = C.WordReadMap;
  const TM68000DataRegion* r = FindDataRegion(list, a24);
  if (!r) {
    if (uint64_t(a24) + 2 > HighestAddr(list)) return 0xFFFF0000u | ReadWordAt(a + 2);
    return 0xFFFFFFFFu;
  }
  bool whole = uint64_t(a24) + 2 <= r->LastAddr;
  if (!r->Handler) {
    uint32_t d = a24 - r->FirstAddr;
    if (uint64_t(a24) + 3 <= r->LastAddr) return HostRead32(static_cast<const uint8_t*>(r->HostMem) + d);
    uint32_t hi = DirectReadWord(r, a24);
    return (hi << 16) | (whole ? DirectReadWord(r, a24 + 2) : ReadWordAt(a + 2));
  }
  if (whole) {
    HostCall hc;
    uint32_t hi = CallRead(r, a24) & 0xFFFF;
    uint32_t lo = CallRead(r, a24 + 2) & 0xFFFF;
    return (hi << 16) | lo;
  }
  uint32_t hi;
  {
    HostCall hc;
    hi = CallRead(r, a24) & 0xFFFF;
  }
  return (hi << 16) | ReadWordAt(a + 2);
}

void BusWriteLongSlow(uint32_t a, uint32_t v) {
  uint32_t a24 = a & kAddrMask;
  const TM68000DataRegion* r = FindDataRegion(C.WordWriteMap, a24);
  if (!r) {
    WriteWordAt(a + 2, v & 0xFFFF);
    return;
  }
  bool whole = uint64_t(a24) + 2 <= r->LastAddr;
  if (!r->Handler) {
    uint32_t d = a24 - r->FirstAddr;
    if (uint64_t(a24) + 3 <= r->LastAddr) {
      HostWrite32(static_cast<uint8_t*>(r->HostMem) + d, v);
      return;
    }
    DirectWriteWord(r, a24, v >> 16);
    if (whole) DirectWriteWord(r, a24 + 2, v & 0xFFFF);
    else WriteWordAt(a + 2, v & 0xFFFF);
    return;
  }
  if (whole) {
    HostCall hc;
    CallWrite(r, a24, v >> 16);
    CallWrite(r, a24 + 2, v & 0xFFFF);
    return;
  }
  {
    HostCall hc;
    CallWrite(r, a24, v >> 16);
  }
  WriteWordAt(a + 2, v & 0xFFFF);
}

// ---------------------------------------------------------------- program mapping and fetch
// (At every slice start: nothing to do for the same limit, as a rule; else straight-line stores,
// the saturation only for a limit below 10. L.limitBefore always follows L.limit.)
static M68K_INLINE void SetFetchLimit(uintptr_t limit) {
  static_assert(std::size(L.limitBefore) == 6);
  if (M68K_LIKELY(limit == L.limit)) return;
  L.limit = limit;
  if (M68K_LIKELY(limit >= 10)) {
    L.limitBefore[0] = limit;
    L.limitBefore[1] = limit - 2;
    L.limitBefore[2] = limit - 4;
    L.limitBefore[3] = limit - 6;
    L.limitBefore[4] = limit - 8;
    L.limitBefore[5] = limit - 10;
    return;
  }
  for (uintptr_t j = 0; j < std::size(L.limitBefore); ++j) L.limitBefore[j] = limit >= 2 * j ? limit - 2 * j : 0;
}

bool MapProgramAddress(uint32_t pc) {
  const TM68000ProgramRegion* r = FindProgramRegion(C.ProgramMap, pc & kAddrMask);
  if (r) {
    uint32_t top = pc & 0xFF000000u;
    RS.FetchLow = r->FirstAddr | top;
    RS.FetchHigh = r->LastAddr | top;
    L.bias = RS.HandlerBias = HostBaseOf(r) - top;
    // A word fetch at pos is whole while pos + 1 <= host(LastAddr).
    SetFetchLimit(L.bias + RS.FetchHigh);
    L.low = L.bias + RS.FetchLow;
    L.span = RS.FetchHigh - RS.FetchLow;
    return true;
  }
  RS.FetchLow = 0xFFFFFFFFu;
  RS.FetchHigh = 0;
  L.bias = RS.HandlerBias = 0;
  SetFetchLimit(0);
  L.low = UINTPTR_MAX;
  L.span = 0;
  RS.RunFlags |= rfFetchFault;
  LiveBudget -= int32_t(RS.SliceCycles);
  RS.SliceCycles = 0;
  return false;
}

void SetPCOutside(uint32_t pc) {
  if (pc - RS.FetchLow <= RS.FetchHigh - RS.FetchLow) {
    LivePos = L.bias + pc;
  } else if (!L.fetchFailed) {
    MapProgramAddress(pc);
    LivePos = L.bias + pc;
  }
}

void BranchByWordSlow() {
  const uint32_t pc = PC();
  SetPC(pc + SignExtend<2>(FetchWord()));
}

// Before a fetch outside the cached region: continue in the region that holds the PC. False
// when there is none (the slice is cut short and the PC stays at the unmapped address).
static bool RemapForFetch() {
  uint32_t pc = PC();
  if (pc >= RS.FetchLow && pc <= RS.FetchHigh) return true;
  if (!MapProgramAddress(pc)) {
    LivePos = pc;
    return false;
  }
  LivePos = L.bias + pc;
  return true;
}

// A fetch outside the cached region.
uint32_t FetchWordSlow() {
  if (!RemapForFetch()) {
    L.fetchFailed = 1;  // the instruction completes, but the PC stays at the unmapped word
    return 0xFFFF;
  }
  if (LivePos < L.limit) {
    uint32_t w = HostRead16(reinterpret_cast<const void*>(LivePos));
    LivePos += 2;
    return w;
  }
  // The word straddles the region's last address (an odd PC): its high half lies beyond.
  uint32_t lo = *reinterpret_cast<const uint8_t*>(LivePos);
  LivePos += 2;
  return 0xFF00u | lo;
}

// ---------------------------------------------------------------- exceptions
static void SetFastRegion(FastRegion& f, const TM68000DataRegion* r) {
  f = {nullptr, 0, 0, 0, 0};
  if (!r || r->FirstAddr == RegionListEnd || r->Handler || r->LastAddr < r->FirstAddr) return;
  uint32_t span = r->LastAddr - r->FirstAddr;
  f.mem = r->HostMem;
  f.first = r->FirstAddr;
  // A byte at offset d lives at host offset d ^ 1: the last byte of a region of odd size (an even
  // LastAddr) has no host byte and takes the slow path.
  f.byteLimit = !(span & 1) ? span : span == 0xFFFFFFFFu ? span : span + 1;
  f.wordLimit = span;
  f.longLimit = span >= 3 ? span - 2 : 0;
  // Offsets from $1000000 - first on belong to no 24-bit address: limits stop there, so that the
  // fast paths can compare the unmasked address (an access the cut excludes has bits 24-31 set).
  const uint32_t room = f.first <= 0xFFFFFFu ? 0x1000000u - f.first : 0;
  f.byteLimit = std::min(f.byteLimit, room);
  f.wordLimit = std::min(f.wordLimit, room);
  f.longLimit = std::min(f.longLimit, room);
}

// The first entries the fast regions were last derived from: a slice start (the host may have
// changed its lists in between) derives them again only when one of them differs.
static TM68000DataRegion fastSource[4];
static const TM68000DataRegion* fastList[4];

static M68K_INLINE bool SameRegion(const TM68000DataRegion& a, const TM68000DataRegion& b) {
  return a.FirstAddr == b.FirstAddr && a.LastAddr == b.LastAddr && a.Handler == b.Handler && a.HostMem == b.HostMem;
}

static M68K_INLINE void SetFastRegionFrom(int kind, const TM68000DataRegion* list) {
  if (M68K_LIKELY(list == fastList[kind] && list && SameRegion(fastSource[kind], *list))) return;
  fastList[kind] = list;
  if (list) fastSource[kind] = *list;
  SetFastRegion(L.fast[kind], list);
}

// After L.fast was put back from a copy: derive every fast region afresh next time.
static void ForgetFastRegions() {
  for (auto& l : fastList) l = nullptr;
  bytePort.count = 0;
}

void RefreshFastRegions() {
  bytePort.count = 0;
  SetFastRegionFrom(kByteRead, C.ByteReadMap);
  SetFastRegionFrom(kWordRead, C.WordReadMap);
  SetFastRegionFrom(kByteWrite, C.ByteWriteMap);
  SetFastRegionFrom(kWordWrite, C.WordWriteMap);
}

// Forgets the cached program region: the next fetch or PC load maps again.
static inline void InvalidateFetch() {
  RS.FetchLow = 0xFFFFFFFFu;
  RS.FetchHigh = 0;
  SetFetchLimit(0);
  L.low = UINTPTR_MAX;
  L.span = 0;
}

// Exchanges the stack pointers and loads the map set of the new mode; instruction fetch goes on
// in the cached program region.
static void ExchangeModeState(bool supervisor) {
  uint32_t sp = C.AddrRegs[7];
  C.AddrRegs[7] = C.InactiveSP;
  C.InactiveSP = sp;
  if (supervisor) {
    C.ProgramMap = C.SuperProgramMap;
    C.ByteReadMap = C.SuperByteReadMap;
    C.WordReadMap = C.SuperWordReadMap;
    C.ByteWriteMap = C.SuperByteWriteMap;
    C.WordWriteMap = C.SuperWordWriteMap;
  } else {
    C.ProgramMap = C.UserProgramMap;
    C.ByteReadMap = C.UserByteReadMap;
    C.WordReadMap = C.UserWordReadMap;
    C.ByteWriteMap = C.UserByteWriteMap;
    C.WordWriteMap = C.UserWordWriteMap;
  }
  RefreshFastRegions();
}

void SwitchMode(bool supervisor) {
  InvalidateFetch();
  ExchangeModeState(supervisor);
}

// Exception entry; returns the new PC. Does not move the fetch position.
static uint32_t TakeException(unsigned vector) {
  C.IrqRequests[0] &= uint8_t(~IrqStoppedBit);
  uint32_t newPC = BusReadLong(vector * 4);
  uint16_t oldSR = GetSR();
  if (!(C.StatusReg & 0x2000)) {
    SwitchMode(true);
    C.StatusReg |= 0x2000;
  }
  C.StatusReg &= 0x27FF;
  RS.TraceArmed = 0;
  uint32_t sp = C.AddrRegs[7];
  BusWriteLong(sp - 4, PC());
  BusWriteWord(sp - 6, oldSR);
  C.AddrRegs[7] = sp - 6;
  return newPC;
}

// Loads an exception handler's PC. The switch to supervisor mode may have dropped the cached
// region (FetchLow > FetchHigh), which SetPC's single comparison misses for the PCs 0 and
// $FFFFFFFF; compare both bounds so that a handler in no program region is found at once.
static void SetHandlerPC(uint32_t pc) {
  if (pc >= RS.FetchLow && pc <= RS.FetchHigh) {
    LivePos = L.bias + pc;
  } else if (!L.fetchFailed) {
    MapProgramAddress(pc);
    LivePos = L.bias + pc;
  }
}

void RaiseException(unsigned vector) { SetHandlerPC(TakeException(vector)); }

static M68K_INLINE bool InterruptDue();

// Offset of the access of `size` bytes at a in fast region f, when the fast path takes it whole.
static M68K_INLINE bool FastOffset(const FastRegion& f, uint32_t a, int size, uint32_t& d) {
  d = (a & 0xFFFFFF) - f.first;
  return d < (size == 2 ? f.wordLimit : f.longLimit);
}

// Called just after a fault (illegal instruction, line A or F) was taken and charged. When its
// handler is a lone RTE straight back to the faulting instruction in supervisor mode (a program
// stuck on an instruction the machine cannot run, with the vector left at an RTE), the two
// instructions repeat with exactly the same effect: the same frame written to the same place,
// the same SR and PC restored, 20 + 34 cycles a round, no interrupt accepted (none is due and
// nothing can request one meanwhile). The rounds that fit in the budget are charged at once;
// the state is the one every round ends in, and the last partial round runs as usual. Every
// access involved must go to plain memory of the fast regions.
[[gnu::noinline]] static void SkipFaultRounds(uint32_t op, unsigned vector) {
  constexpr int64_t kRte = 20, kRound = 20 + 34;
  const int64_t budget = LiveBudget;
  if (budget < kRte || L.fetchFailed || RS.TraceArmed) return;
  const uint32_t handler = PC();
  const uintptr_t handlerPos = LivePos;
  if ((handler & 1) || handlerPos >= L.limit || HostRead16(reinterpret_cast<const void*>(handlerPos)) != 0x4E73)
    return;
  const uint32_t sp = A(7), vecAddr = vector * 4;
  if ((sp & 1) || InterruptDue()) return;
  const FastRegion& rd = L.fast[kWordRead];
  const FastRegion& wr = L.fast[kWordWrite];
  uint32_t dSR, dPC, dVec, wSR, wPC;
  if (!FastOffset(rd, sp, 2, dSR) || !FastOffset(rd, sp + 2, 4, dPC) || !FastOffset(rd, vecAddr, 4, dVec) ||
      !FastOffset(wr, sp, 2, wSR) || !FastOffset(wr, sp + 2, 4, wPC))
    return;
  const uint8_t* mem = static_cast<const uint8_t*>(rd.mem);
  // The frame is read where it was written, and the next round stacks the same SR again: one
  // the RTE restores whole (a host may have set other bits in the context's SR).
  if (mem + dSR != static_cast<const uint8_t*>(wr.mem) + wSR || dPC - dSR != 2 || wPC - wSR != 2) return;
  const uint32_t sr = HostRead16(mem + dSR), ret = HostRead32(mem + dPC);
  if ((sr & ~0x271Fu) != 0 || !(sr & 0x2000) || HostRead32(mem + dVec) != handler) return;
  if ((ret & 1) || ret - RS.FetchLow > RS.FetchHigh - RS.FetchLow) return;
  const uintptr_t retPos = L.bias + ret;
  if (retPos >= L.limit || HostRead16(reinterpret_cast<const void*>(retPos)) != op) return;
  // Everything above was read after this round wrote its frame, and the next round writes the
  // same values again: it reads what this one did.
  const int64_t rounds = (budget - kRte) / kRound + 1;
  LiveBudget = budget - rounds * kRound;
  SetCCR(sr);  // as the last RTE left the flags
}

static M68K_INLINE void ShareException(uint32_t op, unsigned vector) {
  LivePos -= 2;
  RaiseException(vector);
  Charge(34);
  if (LiveBudget >= 20) SkipFaultRounds(op, vector);
}
void IllegalInstruction(uint32_t op) { ShareException(op, 4); }
void LineAEmulator(uint32_t op) { ShareException(op, 10); }
void LineFEmulator(uint32_t op) { ShareException(op, 11); }
void PrivilegeViolation(uint32_t op) { ShareException(op, 8); }

// Exception entry for the highest acceptable pending interrupt; returns the new PC, or false
// when none is acceptable. IPL := the level after the old SR is stacked.
static bool EnterInterrupt(uint32_t& newPC) {
  unsigned ipl = (C.StatusReg >> 8) & 7;
  uint8_t pending = C.IrqRequests[0];
  for (unsigned level = 7; level >= 1; --level) {
    if (level != 7 && level <= ipl) break;
    if (pending & (1u << level)) {
      RS.AckLevel = uint8_t(level);
      C.IrqRequests[0] &= uint8_t(~(1u << level));
      newPC = TakeException(C.IrqRequests[level]);
      C.StatusReg = uint16_t((C.StatusReg & ~0x0700) | (level << 8));
      return true;
    }
  }
  return false;
}

// The loop's acceptance: frame, vector, IPL, 44 cycles.
static void AcknowledgeInterrupt() {
  uint32_t newPC;
  if (!EnterInterrupt(newPC)) return;
  SetHandlerPC(newPC);
  LiveBudget -= 44;
}

static M68K_INLINE bool InterruptDue() {
  uint8_t pending = C.IrqRequests[0] & 0xFE;
  if (!pending) return false;
  unsigned ipl = (C.StatusReg >> 8) & 7;
  return (pending & 0x80) || (pending >> (ipl + 1)) != 0;
}

static M68K_INLINE void ArmTrace() {
  if (C.StatusReg & 0x8000) {
    RS.TraceArmed = 0x80;
    RS.ParkedCycles += LiveBudget + 1;
    LiveBudget = -1;
  } else {
    RS.TraceArmed = 0;
  }
}

void LoadStatusRegister(uint32_t sr) {
  bool wasSuper = Supervisor();
  bool super = (sr & 0x2000) != 0;
  // The new program map takes effect at the next mapping of the PC.
  if (wasSuper != super) ExchangeModeState(super);
  // The CCR lives in the live flags until the slice ends; the context's CCR byte stays as it was
  // (it is what a handler's error leaves behind).
  C.StatusReg = uint16_t((sr & 0xA700) | (C.StatusReg & 0x00FF));
  SetCCR(sr);
}

void ResumeAfterSRWrite() {
  if (LiveBudget < 0) return;
  if (InterruptDue()) AcknowledgeInterrupt();
  if (LiveBudget >= 0 && (C.StatusReg & 0x8000)) {
    // Trace armed by the write: the next instruction runs alone (a budget of 0 lets exactly
    // one more instruction start), then the end-of-slice steps take the trace exception.
    RS.TraceArmed = 0x80;
    RS.ParkedCycles += LiveBudget;
    LiveBudget = 0;
  }
}

void CallResetProc() {
  HostCall hc;
  C.OnResetInstruction();
}

void ExitAtReset() {
  LivePos -= 2;
  L.exitAtReset = 1;
  L.resetBudget = LiveBudget;
  LiveBudget = -1;
}

// ---------------------------------------------------------------- the execution loop
namespace {

// Leaves the slice state when a region handler's error passes through M68000Execute: the PC of
// the handler call, no slice running, the accounting fields back to their idle values.
void LeaveSliceAfterError() {
  C.ProgramCounter = uint32_t(RS.HandlerPos - RS.HandlerBias);
  RS.RunFlags = 0;
  RS.HandlerBudget = -1;
  RS.SliceCycles = 0;
  RS.ParkedCycles = 0;
}

uint32_t ExitSlice(uint32_t result) {
  C.ProgramCounter = PC();
  C.StatusReg = uint16_t((C.StatusReg & 0xFF00) | GetCCR());
  C.CycleCount += RS.SliceCycles - uint32_t(LiveBudget + 1) - uint32_t(RS.ParkedCycles);
  RS.RunFlags = 0;
  RS.SliceCycles = 0;
  RS.ParkedCycles = 0;
  RS.HandlerBudget = -1;
  return result;
}

}  // namespace

static TM68000SliceEndHook SliceEndHook = nullptr;

static uint32_t RunSlice(uint32_t cycles) {
  RS.SliceCycles = cycles;
  RS.ParkedCycles = 0;
  LiveBudget = int32_t(cycles) - 1;
  L.exitAtReset = 0;
  L.fetchFailed = 0;
  RefreshFastRegions();
  SetCCR(C.StatusReg);
  RS.RunFlags = rfInExecute;
  if (!MapProgramAddress(C.ProgramCounter)) {
    LivePos = C.ProgramCounter;
    LiveBudget = int32_t(cycles) - 1;  // nothing ran
    RS.SliceCycles = cycles;
    return ExitSlice(ExecFetchFault);
  }
  LivePos = L.bias + C.ProgramCounter;
  if (InterruptDue()) {
    AcknowledgeInterrupt();
    if (RS.RunFlags & rfFetchFault) return ExitSlice(ExecFetchFault);
  }
  ArmTrace();

#if M68K_REGISTER_STATE
  LiveTable = DispatchTable;
#endif
  const Handler* table = DispatchTable;
  for (;;) {
    // At least one instruction runs whatever the budget; then on while it stays >= 0.
    do {
      if (M68K_UNLIKELY(LivePos >= L.limit)) {
        if (!RemapForFetch()) return ExitSlice(ExecFetchFault);
        if (LivePos >= L.limit) {  // odd PC on the region's last byte
          uint32_t op = FetchWordSlow();
          table[op](op);
          continue;
        }
      }
      uint16_t op;
      std::memcpy(&op, reinterpret_cast<const void*>(LivePos), 2);
      LivePos += 2;
      table[op](op);
    } while (LiveBudget >= 0);
    L.fetchFailed = 0;
    if (M68K_UNLIKELY(L.exitAtReset)) {
      LiveBudget = L.resetBudget;
      return ExitSlice(PC() & kAddrMask);
    }
    // End-of-slice steps.
    if (RS.TraceArmed) {
      RaiseException(9);
      LiveBudget -= 34;
    }
    if (InterruptDue()) {
      AcknowledgeInterrupt();
      if (RS.RunFlags & rfFetchFault) return ExitSlice(ExecFetchFault);
    }
    LiveBudget += RS.ParkedCycles;
    RS.ParkedCycles = 0;
    if (C.IrqRequests[0] & IrqStoppedBit) {
      // Stopped: the processor idles to the end of the slice.
      if (LiveBudget >= 0) LiveBudget = -1;
    }
    if (LiveBudget < 0) {
      if (RS.RunFlags & rfFetchFault) return ExitSlice(ExecFetchFault);
      if (!SliceEndHook) return ExitSlice(ExecDone);
      ExitSlice(ExecDone);
      uint32_t next;
      for (;;) {
        next = SliceEndHook();
        if (next == 0) return ExecDone;
        if (!(C.IrqRequests[0] & IrqStoppedBit)) break;
        // A stopped processor idles through the slice, as M68000Execute lets it.
        if (C.ProgramCounter & 1) return ExecHalted;
        C.CycleCount += next;
      }
      // A new slice, as RunSlice starts one: the region lists, the PC's region and the flags are
      // those the last one ended with.
      RS.SliceCycles = next;
      LiveBudget = int32_t(next) - 1;
      RS.RunFlags = rfInExecute;
      if (InterruptDue()) {
        AcknowledgeInterrupt();
        if (RS.RunFlags & rfFetchFault) return ExitSlice(ExecFetchFault);
      }
      ArmTrace();
      continue;
    }
    // T can still be set here only when no exception was taken: an SR write that set it while a
    // host call paused the slice. The next instruction is traced.
    ArmTrace();
  }
}

}  // namespace m68k

using namespace m68k;

namespace {
// The registers that hold the live position and budget belong to the caller outside the core:
// entry points that use them give the caller's values back on every way out. Meanwhile the
// table's register holds the dispatch table, through which the core reaches D0-A7.
struct CallerRegisters {
  uintptr_t pos = LivePos;
  int64_t budget = LiveBudget;
  uint64_t nz = LiveNZ;
#if M68K_REGISTER_STATE
  void (*const *table)(uint32_t) = LiveTable;
#endif
  CallerRegisters() {
#if M68K_REGISTER_STATE
    LiveTable = DispatchTable;
#endif
  }
  ~CallerRegisters() {
#if M68K_REGISTER_STATE
    LiveTable = table;
#endif
    LivePos = pos;
    LiveBudget = budget;
    LiveNZ = nz;
  }
};
}  // namespace

// ---------------------------------------------------------------- host interface
TM68000ProgramRegion M68000ProgramRegion(uint32_t FirstAddr, uint32_t LastAddr, void* Mem) {
  uintptr_t base = reinterpret_cast<uintptr_t>(Mem) - FirstAddr;
  return {FirstAddr, LastAddr, reinterpret_cast<void*>(base)};
}

void M68000UnitInit() { BuildDispatchTable(); }

void M68000SetSliceEndHook(TM68000SliceEndHook Hook) { SliceEndHook = Hook; }

uint32_t M68000Execute(uint32_t Cycles) {
  if (C.IrqRequests[0] & IrqStoppedBit) {
    if (C.ProgramCounter & 1) return ExecHalted;
    C.CycleCount += Cycles;
    return ExecDone;
  }
  CallerRegisters keep;
  try {
    return RunSlice(Cycles);
  } catch (...) {
    LeaveSliceAfterError();
    throw;
  }
}

uint32_t M68000Reset() {
  if (InExecute() || !C.SuperProgramMap) return ResetRefused;
  RS.RunFlags = 0;
  for (auto& r : C.DataRegs) r = 0;
  for (auto& r : C.AddrRegs) r = 0;
  C.InactiveSP = 0;
  C.StatusReg = 0x2700;
  C.ProgramMap = C.SuperProgramMap;
  C.ByteReadMap = C.SuperByteReadMap;
  C.WordReadMap = C.SuperWordReadMap;
  C.ByteWriteMap = C.SuperByteWriteMap;
  C.WordWriteMap = C.SuperWordWriteMap;
  C.ProgramCounter = 1;
  C.IrqRequests[0] = IrqStoppedBit;
  const TM68000ProgramRegion* r = FindProgramRegion(C.SuperProgramMap, 0);
  if (!r) {
    RS.RunFlags |= rfFetchFault;
    RS.FetchLow = 0xFFFFFFFFu;
    RS.FetchHigh = 0;
    return ResetRefused;
  }
  RS.FetchLow = r->FirstAddr;
  RS.FetchHigh = r->LastAddr;
  // The vectors at 0-7 are read from that region; bytes it does not hold read as $FF.
  auto word = [r](uint32_t a) -> uint32_t {
    if (a + 1 > r->LastAddr) return 0xFFFF;
    return HostRead16(reinterpret_cast<const void*>(HostBaseOf(r) + a));
  };
  C.AddrRegs[7] = (word(0) << 16) | word(2);
  C.ProgramCounter = (word(4) << 16) | word(6);
  if (C.ProgramCounter & 1) return ResetHalted;
  C.IrqRequests[0] = 0;
  return ResetDone;
}

int32_t M68000RequestInterrupt(int32_t Level, int32_t Vector) {
  if (uint32_t(Level) - 1 > 6 || Vector > 255 || Vector < -2) return IrqBadArgument;
  uint32_t vec = Vector == IrqSpurious ? 24 : Vector == IrqAutoVector ? 24 + uint32_t(Level) : uint32_t(Vector);
  if (C.IrqRequests[0] & (1u << Level)) return IrqAlreadyPending;
  C.IrqRequests[0] = uint8_t((C.IrqRequests[0] | (1u << Level)) & ~IrqStoppedBit);
  C.IrqRequests[Level] = uint8_t(vec);
  if (InExecute()) {
    RS.ParkedCycles += RS.HandlerBudget + 1;
    RS.HandlerBudget = -1;
  }
  return IrqQueued;
}

void M68000ServiceInterrupt() {
  if (InExecute()) return;
  if (!InterruptDue()) return;
  // Run the acceptance on a throw-away live state: the fetch position is the PC.
  CallerRegisters keep;
  LiveState saved = L;
  RefreshFastRegions();
  SetCCR(C.StatusReg);
  uint8_t x = RS.XFlag;
  L.bias = 0;
  LivePos = C.ProgramCounter;
  LiveBudget = -1;  // what handler calls save in HandlerBudget: -1, as outside every slice
  RS.FetchLow = 0xFFFFFFFFu;
  RS.FetchHigh = 0;
  uint32_t newPC;
  if (EnterInterrupt(newPC)) {
    C.ProgramCounter = newPC;
    C.CycleCount += 44;
  }
  RS.XFlag = x;
  L = saved;
  ForgetFastRegions();
}

int32_t M68000ContextSize() { return int32_t(sizeof(TS68000CONTEXT)); }
int32_t M68000SaveContext(void* Buffer) {
  std::memcpy(Buffer, &M68000Context, sizeof(TS68000CONTEXT));
  return 0;
}
int32_t M68000LoadContext(const void* Buffer) {
  std::memcpy(&M68000Context, Buffer, sizeof(TS68000CONTEXT));
  return 0;
}

uint32_t M68000PeekWord(uint32_t Address) {
  uint32_t a24 = Address & 0xFFFFFF;
  const TM68000ProgramRegion* r = FindProgramRegion(C.SuperProgramMap, a24);
  if (!r) return 0xFFFFFFFFu;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(HostBaseOf(r) + a24);
  if (a24 < r->LastAddr) return HostRead16(p);
  return 0xFF00u | *p;
}

uint32_t M68000GetCycleCount() {
  if (!InExecute()) return C.CycleCount;
  return RS.SliceCycles - uint32_t(RS.HandlerBudget + 1) - uint32_t(RS.ParkedCycles) + C.CycleCount;
}

uint32_t M68000RestartCycleCount() {
  uint32_t now = M68000GetCycleCount();
  C.CycleCount = 0;
  if (InExecute()) RS.SliceCycles = uint32_t(RS.HandlerBudget + 1 + RS.ParkedCycles);
  return now;
}

uint32_t M68000ReadCycleCount(int32_t Restart) {
  return Restart ? M68000RestartCycleCount() : M68000GetCycleCount();
}

void M68000EndSlice() {
  if (!InExecute()) return;
  RS.HandlerBudget -= int32_t(RS.SliceCycles);
  RS.SliceCycles = 0;
}

uint32_t M68000GetPC() {
  if (!InExecute()) return C.ProgramCounter;
  return uint32_t(RS.HandlerPos - RS.HandlerBias);
}
