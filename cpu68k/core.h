// MC68000 interpreter: what the opcode handlers share.
//
// A handler is `void Handler(uint32_t op)`, entered with the opcode word and with the fetch
// position just past it. It fetches its extension words (FetchWord/FetchLong), reads and writes
// operands (the EA helpers below and the Bus* operations), sets the live condition codes, and
// ends by subtracting its cost: `Charge(cycles)`. Handlers that write SR call
// `ResumeAfterSRWrite()` after charging. Exceptions go through `RaiseException`.
//
// Handlers are templates on their canonical opcode word; everything but the run-time decoded
// field (bits 0-2 register, or the 8-bit branch displacement / MOVEQ data, or the TRAP number)
// is fixed at compile time.
#pragma once

#include <cstdint>
#include <cstring>

#include "cpu68k/m68000.h"

#define M68K_INLINE inline __attribute__((always_inline))
#define M68K_UNLIKELY(x) __builtin_expect(!!(x), 0)
#define M68K_LIKELY(x) __builtin_expect(!!(x), 1)

namespace m68k {

using Handler = void (*)(uint32_t op);

// The first region of a current data list, when it is host memory: offsets below a limit are
// accessed in place (byte: d <= last; word: d + 1 <= last; long: d + 3 <= last; all offsets).
// No limit reaches past offset $1000000 - first, so that d = A - first with the whole 32-bit
// address A is below a limit only for an A whose bits 24-31 are 0: the fast paths need not mask
// the address (any other A takes the slow path, which does).
struct FastRegion {
  void* mem;
  uint32_t first;
  uint32_t byteLimit, wordLimit, longLimit;
};
enum : int { kByteRead = 0, kWordRead = 1, kByteWrite = 2, kWordWrite = 3 };

// The values nearly every instruction touches live in registers of their own for the whole slice,
// so that the chain of handlers never loads or stores them: the fetch position, the budget and
// the N and Z flags.
// Only the core's own code is built with these registers set aside; all other code keeps them
// as callee-saved registers do, so they survive every call out of the core, and
// M68000Execute gives its caller's values back when it returns or passes an error on.
// (The sanitizer builds leave them in memory.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
#define M68K_REGISTER_STATE 1
register uintptr_t LivePos asm("r14");  // host position of the next instruction-stream word
register int64_t LiveBudget asm("r15");  // cycles left in the slice minus 1; runs while >= 0
// N and Z of the live condition codes in one value (NZValue): a result shifted up to bit 31, so
// that N is bit 31 and Z is set when the value is 0; N and Z both set is bit 32 alone.
register uint64_t LiveNZ asm("r12");
// The dispatch table's address, so that the end of a handler jumps through it in one instruction
// (a position-independent build would form it with a separate lea each time).
register void (*const *LiveTable)(uint32_t) asm("rbx");
#else
#define M68K_REGISTER_STATE 0
extern uintptr_t LivePos;
extern int64_t LiveBudget;
extern uint64_t LiveNZ;
#endif

// Live state of the running slice. Outside a slice its contents are meaningless.
struct LiveState {
  uintptr_t bias;     // host position of 68000 address 0 (with the PC's bits 24-31 taken out)
  uintptr_t limit;    // a word fetch at pos >= limit must re-map first
  // limitBefore[j] = limit - 2j (0 when limit < 2j): pos < limitBefore[j] exactly when
  // pos + 2j < limit, in one comparison of pos itself.
  uintptr_t limitBefore[6];
  // The cached program region as host positions: pos - low <= span holds exactly for the PCs
  // FetchLow..FetchHigh (never while nothing is cached).
  uintptr_t low;
  uintptr_t span;
  // Condition codes (N and Z in LiveNZ);
  // V and C are 0 or 1 (bytes: the host's flags land in byte registers).
  uint8_t v;
  uint8_t c;
  uint8_t fetchFailed;  // an extension word lay in no program region: the PC stays there
  uint8_t exitAtReset;  // a RESET with no callback ends the slice
  int32_t resetBudget;  // the budget as it was before that RESET
  FastRegion fast[4];   // byte read, word read, byte write, word write
};

// Refreshes L.fast from the current lists (at the start of a slice and when the mode changes).
void RefreshFastRegions();
extern LiveState L;

// The context and the dispatch table back to back, so that code running in a slice reaches the
// registers from the table's live register, with a small displacement and no address of its own.
struct alignas(64) CoreBlock {
  TS68000CONTEXT context;
  Handler table[65536];
};
extern CoreBlock Core;
inline TS68000CONTEXT& C = Core.context;
// The handler of every opcode word (filled once at start-up).
inline Handler (&DispatchTable)[65536] = Core.table;
inline TM68000RunState& RS = M68000RunState;

// ---------------------------------------------------------------- registers
// D0-D7 then A0-A7 (back to back in the context), as registers 0-15.
static_assert(offsetof(TS68000CONTEXT, AddrRegs) == offsetof(TS68000CONTEXT, DataRegs) + 32);
// The registers from the one at field offset `at` of the context on. With the live state in
// registers they are reached from the dispatch table's register, which every entry point that
// runs instructions or exceptions sets (see CallerRegisters): one load or store with a one-byte
// displacement, where the context's own address would take an instruction of its own whenever
// the register number is not a constant.
template <size_t at>
M68K_INLINE uint32_t* RegistersFrom() {
#if M68K_REGISTER_STATE
  constexpr uintptr_t kBack = offsetof(CoreBlock, table) - offsetof(CoreBlock, context) - at;
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uintptr_t>(LiveTable) - kBack);
#else
  return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(&C) + at);
#endif
}
M68K_INLINE uint32_t* RegisterFile() { return RegistersFrom<offsetof(TS68000CONTEXT, DataRegs)>(); }
// Register i of the 16 (a register number known at compile time is one address of its own).
M68K_INLINE uint32_t& Reg(unsigned i) {
  if (__builtin_constant_p(i)) return i < 8 ? C.DataRegs[i & 7] : C.AddrRegs[i & 7];
  return RegisterFile()[i];
}
M68K_INLINE uint32_t& D(unsigned r) { return Reg(r); }
M68K_INLINE uint32_t& A(unsigned r) {
  if (__builtin_constant_p(r)) return C.AddrRegs[r & 7];
  // Not Reg(8 + r): the compiler would form that sum in an instruction of its own.
  return RegistersFrom<offsetof(TS68000CONTEXT, AddrRegs)>()[r];
}
// Index register 0-15: 0-7 = D0-D7, 8-15 = A0-A7 (one array access, no choice between the two).
M68K_INLINE uint32_t Xn(unsigned r) { return Reg(r); }

constexpr uint32_t SizeMask(int size) { return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu; }
constexpr unsigned SizeBits(int size) { return unsigned(size) * 8; }

template <int SZ>
M68K_INLINE uint32_t SignExtend(uint32_t v) {
  if constexpr (SZ == 1) return uint32_t(int32_t(int8_t(uint8_t(v))));
  else if constexpr (SZ == 2) return uint32_t(int32_t(int16_t(uint16_t(v))));
  else return v;
}

// Writes a byte/word/long result into a data register, keeping the bits above the size.
template <int SZ>
M68K_INLINE void SetDn(unsigned r, uint32_t v) {
  if constexpr (SZ == 4) {
    D(r) = v;
  } else {
    // Stored as a whole long: the compiler would store the byte or word alone, and the next read
    // of the whole register would then wait for that narrower store instead of taking its value
    // straight from it. The low byte or word goes into the loaded long by one move.
    uint32_t x = D(r);
#if M68K_REGISTER_STATE
    if constexpr (SZ == 1) asm("movb %b1, %b0" : "+r"(x) : "r"(v));
    else asm("movw %w1, %w0" : "+r"(x) : "r"(v));
#else
    x = (x & ~SizeMask(SZ)) | (v & SizeMask(SZ));
    asm("" : "+r"(x));
#endif
    D(r) = x;
  }
}

// ---------------------------------------------------------------- condition codes
// The N-and-Z value of a result at size SZ (bits above the size ignored).
template <int SZ>
M68K_INLINE uint64_t NZValue(uint32_t res) {
  return uint32_t(res << (32 - SizeBits(SZ)));
}
// The N-and-Z value of any two flags.
M68K_INLINE uint64_t NZFlags(bool n, bool z) { return z ? uint64_t(n) << 32 : uint64_t(n) << 31 | 1; }
template <int SZ>
M68K_INLINE void SetNZ(uint32_t res) {
  LiveNZ = NZValue<SZ>(res);
}
M68K_INLINE bool FlagN() { return LiveNZ > 0x7FFFFFFFu; }
M68K_INLINE bool FlagZ() { return uint32_t(LiveNZ) == 0; }
// N from the result, Z cleared by a non-zero result and otherwise kept (ADDX, SUBX, NEGX).
template <int SZ>
M68K_INLINE void SetNKeepZ(uint32_t res) {
  LiveNZ = NZValue<SZ>(res) | uint32_t(!FlagZ());
}
// Z alone, set when z is 0; N kept (BTST and the other bit operations).
M68K_INLINE void SetZOnly(uint32_t z) { LiveNZ = NZFlags(FlagN(), z == 0); }
// Data movement, TST, CLR, logical operations: N and Z from the result, V and C cleared.
template <int SZ>
M68K_INLINE void SetLogicFlags(uint32_t res) {
  SetNZ<SZ>(res);
  L.v = 0;
  L.c = 0;
}
M68K_INLINE bool FlagV() { return L.v != 0; }
M68K_INLINE bool FlagC() { return L.c != 0; }
M68K_INLINE uint32_t FlagX() { return RS.XFlag; }
M68K_INLINE void SetX(uint32_t x) { RS.XFlag = uint8_t(x & 1); }

// The CCR byte assembled from the live flags: X bit 4, N 3, Z 2, V 1, C 0.
M68K_INLINE uint8_t GetCCR() {
  return uint8_t((RS.XFlag << 4) | (FlagN() << 3) | (FlagZ() << 2) | (FlagV() << 1) | FlagC());
}
// Unpacks a CCR byte into the live flags (bits 5-7 dropped).
M68K_INLINE void SetCCR(uint32_t ccr) {
  LiveNZ = NZFlags((ccr & 8) != 0, (ccr & 4) != 0);
  L.v = (ccr >> 1) & 1;
  L.c = ccr & 1;
  RS.XFlag = uint8_t((ccr >> 4) & 1);
}
// Full SR as the 68000 sees it now (high byte from the context, CCR from the live flags).
M68K_INLINE uint16_t GetSR() { return uint16_t((C.StatusReg & 0xFF00) | GetCCR()); }
M68K_INLINE bool Supervisor() { return (C.StatusReg & 0x2000) != 0; }

// Condition tests 0-15 (T, F, HI, LS, CC, CS, NE, EQ, VC, VS, PL, MI, GE, LT, GT, LE).
template <int CC>
M68K_INLINE bool TestCondition() {
  if constexpr (CC == 0) return true;
  else if constexpr (CC == 1) return false;
  else if constexpr (CC == 2) return !FlagC() && !FlagZ();
  else if constexpr (CC == 3) return FlagC() || FlagZ();
  else if constexpr (CC == 4) return !FlagC();
  else if constexpr (CC == 5) return FlagC();
  else if constexpr (CC == 6) return !FlagZ();
  else if constexpr (CC == 7) return FlagZ();
  else if constexpr (CC == 8) return !FlagV();
  else if constexpr (CC == 9) return FlagV();
  else if constexpr (CC == 10) return !FlagN();
  else if constexpr (CC == 11) return FlagN();
  else if constexpr (CC == 12) return FlagN() == FlagV();
  else if constexpr (CC == 13) return FlagN() != FlagV();
  else if constexpr (CC == 14) return FlagN() == FlagV() && !FlagZ();
  else return FlagN() != FlagV() || FlagZ();
}

// ---------------------------------------------------------------- program counter and fetch
// The 68000 PC: the address just past what has been fetched of the current instruction.
M68K_INLINE uint32_t PC() { return uint32_t(LivePos - L.bias); }

M68K_INLINE uint32_t HostRead16Raw(uintptr_t p) {
  uint16_t w;
  std::memcpy(&w, reinterpret_cast<const void*>(p), 2);
  return w;
}

uint32_t FetchWordSlow();  // re-maps; reads $FFFF (and ends the slice) when the PC is unmapped

M68K_INLINE uint32_t FetchWord() {
  if (M68K_UNLIKELY(LivePos >= L.limit)) return FetchWordSlow();
  uint16_t w;
  std::memcpy(&w, reinterpret_cast<const void*>(LivePos), 2);
  LivePos += 2;
  return w;
}
M68K_INLINE uint32_t FetchLong() {
  uint32_t hi = FetchWord();
  return (hi << 16) | FetchWord();
}
// A fetch the handler has already checked (HaveExtensionWords): no bounds check.
M68K_INLINE uint32_t FetchWordFast() {
  uint16_t w;
  std::memcpy(&w, reinterpret_cast<const void*>(LivePos), 2);
  LivePos += 2;
  return w;
}
template <bool FAST>
M68K_INLINE uint32_t Fetch() {
  if constexpr (FAST) return FetchWordFast();
  else return FetchWord();
}
template <bool FAST>
M68K_INLINE uint32_t FetchL() {
  uint32_t hi = Fetch<FAST>();
  return (hi << 16) | Fetch<FAST>();
}
// True when the next n words all lie in the cached program region, so that a handler can fetch
// them with FetchWordFast (a handler that counts the next opcode word among them can end with
// NextInside).
template <int N>
M68K_INLINE bool HaveExtensionWords() {
  static_assert(N <= 6);
  if constexpr (N == 0) return true;
  else return LivePos < L.limitBefore[N - 1];
}

// Finds the program region of PC and sets up fetch from it; false (and the slice cut short,
// rfFetchFault set) when no region holds it.
bool MapProgramAddress(uint32_t pc);

// SetPC for a PC outside the cached bounds (kept out of line: the callers' fast paths then need
// no stack frame).
void SetPCOutside(uint32_t pc);

// Loads a new PC (jumps, returns, branches, exceptions): re-maps only outside the cached bounds.
M68K_INLINE void SetPC(uint32_t pc) {
  if (M68K_LIKELY(pc - RS.FetchLow <= RS.FetchHigh - RS.FetchLow)) LivePos = L.bias + pc;
  else SetPCOutside(pc);
}

// Relative branches: the target from the host position of the branch's base, so that a target
// inside the cached region needs no 32-bit PC arithmetic; anything else goes through SetPC.
M68K_INLINE void BranchTo(uintptr_t basePos, uint32_t disp) {
  const uintptr_t target = basePos + uintptr_t(intptr_t(int32_t(disp)));
  if (M68K_LIKELY(target - L.low <= L.span)) LivePos = target;
  else SetPCOutside(uint32_t(basePos - L.bias) + disp);
}

// A relative branch by the word displacement at the fetch position (the branch's base).
void BranchByWordSlow();
M68K_INLINE void BranchByWord() {
  const uintptr_t base = LivePos;
  if (M68K_LIKELY(base < L.limit)) {
    LivePos = base + 2;
    BranchTo(base, SignExtend<2>(HostRead16Raw(base)));
  } else {
    BranchByWordSlow();
  }
}

// Charges an instruction's cost.
M68K_INLINE void Charge(int32_t cycles) { LiveBudget -= cycles; }

#if !M68K_REGISTER_STATE
#define LiveTable DispatchTable
#endif

// A handler as it sits in the dispatch table: the instruction, then, while the budget lasts and
// the next opcode lies in the cached region, straight on to the next instruction's handler (a
// tail call), so that the loop in M68000Execute is only re-entered at slice ends and region
// changes. Unoptimised and sanitizer builds return to the loop after every instruction, since
// they make no tail calls.
// GCC names AddressSanitizer with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define M68K_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define M68K_ASAN 1
#endif
#endif
#if defined(__OPTIMIZE__) && !defined(M68K_ASAN)
#define M68K_THREADED 1
#else
#define M68K_THREADED 0
#endif
// Fetches the next opcode word at LivePos (known to lie in the cached region). With the live
// state in registers this is one load and one add on r14, the word landing straight in the
// register of the handler's argument (the compiler would copy LivePos and the word first).
M68K_INLINE uint64_t TakeOpcodeWord() {
#if M68K_REGISTER_STATE
  uint64_t next;
  // The "memory" clobber orders the load after every store of the handler (the program may
  // have written to the instruction stream).
  asm volatile("movzwl (%%r14), %k0\n\taddq $2, %%r14" : "=D"(next) : : "memory");
  return next;
#else
  uint16_t next;
  std::memcpy(&next, reinterpret_cast<const void*>(LivePos), 2);
  LivePos += 2;
  return next;
#endif
}

// The end of every threaded handler: on to the next instruction's handler, or back to the loop.
M68K_INLINE void Next() {
#if M68K_THREADED
  if (M68K_LIKELY(LiveBudget >= 0 && LivePos < L.limit)) {
    const uint64_t next = TakeOpcodeWord();
    return LiveTable[next](uint32_t(next));
  }
#endif
}
// The end of a threaded handler that knows LivePos to lie below L.limit (a branch target that
// BranchInside accepted, or a position checked up front with HaveExtensionWords): the next opcode
// needs no bounds check.
M68K_INLINE void NextInside() {
#if M68K_THREADED
  if (M68K_LIKELY(LiveBudget >= 0)) {
    const uint64_t next = TakeOpcodeWord();
    return LiveTable[next](uint32_t(next));
  }
#endif
}
// True when a branch target is a position whose opcode word lies wholly in the cached program
// region (target - low < span means low <= target < limit).
M68K_INLINE bool BranchInside(uintptr_t target) { return target - L.low < L.span; }

template <Handler H>
__attribute__((flatten)) void Threaded(uint32_t op) {
  H(op);
  Next();
}

// An instruction run whole by its plain handler, out of line, then on to the next one: where the
// threaded fast paths below leave when they cannot finish.
template <Handler H>
[[gnu::noinline, gnu::cold]] void RunCarefully(uint32_t op) {
  H(op);
  Next();
}

// ---------------------------------------------------------------- bus
uint32_t BusReadByteSlow(uint32_t a);
uint32_t BusReadWordSlow(uint32_t a);
uint32_t BusReadLongSlow(uint32_t a);
void BusWriteByteSlow(uint32_t a, uint32_t v);
void BusWriteWordSlow(uint32_t a, uint32_t v);
void BusWriteLongSlow(uint32_t a, uint32_t v);

M68K_INLINE uint16_t HostRead16(const void* p) {
  uint16_t w;
  std::memcpy(&w, p, 2);
  return w;
}
M68K_INLINE void HostWrite16(void* p, uint16_t w) { std::memcpy(p, &w, 2); }
M68K_INLINE uint32_t HostRead32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v << 16) | (v >> 16);
}
M68K_INLINE void HostWrite32(void* p, uint32_t v) {
  v = (v << 16) | (v >> 16);
  std::memcpy(p, &v, 4);
}

// Fast paths: the first region of each current list, when it is host memory, cached in L.fast
// (refreshed whenever the current lists change). `d < limit` means the whole access lies inside
// that region; a handler region has limits of 0, so it always takes the slow path, and so does
// an address with any of bits 24-31 set (see FastRegion).
M68K_INLINE uint32_t BusReadByte(uint32_t a) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kByteRead];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.byteLimit)) return reinterpret_cast<const uint8_t*>(f.mem)[d ^ 1];
  return BusReadByteSlow(a);
}
M68K_INLINE uint32_t BusReadWord(uint32_t a) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kWordRead];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.wordLimit)) return HostRead16(reinterpret_cast<const uint8_t*>(f.mem) + d);
  return BusReadWordSlow(a);
}
M68K_INLINE uint32_t BusReadLong(uint32_t a) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kWordRead];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.longLimit)) return HostRead32(reinterpret_cast<const uint8_t*>(f.mem) + d);
  return BusReadLongSlow(a);
}
M68K_INLINE void BusWriteByte(uint32_t a, uint32_t v) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kByteWrite];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.byteLimit)) {
    reinterpret_cast<uint8_t*>(f.mem)[d ^ 1] = uint8_t(v);
    return;
  }
  BusWriteByteSlow(a, v);
}
M68K_INLINE void BusWriteWord(uint32_t a, uint32_t v) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kWordWrite];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.wordLimit)) {
    HostWrite16(reinterpret_cast<uint8_t*>(f.mem) + d, uint16_t(v));
    return;
  }
  BusWriteWordSlow(a, v);
}
M68K_INLINE void BusWriteLong(uint32_t a, uint32_t v) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[kWordWrite];
  uint32_t d = a - f.first;
  if (M68K_LIKELY(d < f.longLimit)) {
    HostWrite32(reinterpret_cast<uint8_t*>(f.mem) + d, v);
    return;
  }
  BusWriteLongSlow(a, v);
}

// The fast paths alone: false (nothing accessed, only RS.BusAddress set) when the access needs the
// slow path.
template <int SZ>
M68K_INLINE bool FastRead(uint32_t a, uint32_t& v) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[SZ == 1 ? kByteRead : kWordRead];
  const uint32_t d = a - f.first;
  if constexpr (SZ == 1) {
    if (M68K_UNLIKELY(d >= f.byteLimit)) return false;
    v = reinterpret_cast<const uint8_t*>(f.mem)[d ^ 1];
  } else if constexpr (SZ == 2) {
    if (M68K_UNLIKELY(d >= f.wordLimit)) return false;
    v = HostRead16(reinterpret_cast<const uint8_t*>(f.mem) + d);
  } else {
    if (M68K_UNLIKELY(d >= f.longLimit)) return false;
    v = HostRead32(reinterpret_cast<const uint8_t*>(f.mem) + d);
  }
  return true;
}
template <int SZ>
M68K_INLINE bool FastWrite(uint32_t a, uint32_t v) {
  RS.BusAddress = a;
  const FastRegion& f = L.fast[SZ == 1 ? kByteWrite : kWordWrite];
  const uint32_t d = a - f.first;
  if constexpr (SZ == 1) {
    if (M68K_UNLIKELY(d >= f.byteLimit)) return false;
    reinterpret_cast<uint8_t*>(f.mem)[d ^ 1] = uint8_t(v);
  } else if constexpr (SZ == 2) {
    if (M68K_UNLIKELY(d >= f.wordLimit)) return false;
    HostWrite16(reinterpret_cast<uint8_t*>(f.mem) + d, uint16_t(v));
  } else {
    if (M68K_UNLIKELY(d >= f.longLimit)) return false;
    HostWrite32(reinterpret_cast<uint8_t*>(f.mem) + d, v);
  }
  return true;
}
// ---- handler-call contract. A region handler can change the loop's budget (ending the slice,
// requesting an interrupt, restarting the count) but never the fetch position or bias, which it
// only reads (M68000GetPC); HandlerBias always mirrors the live bias. So the call saves the budget
// and the position and reloads the budget alone, as plain scalar moves.
struct HostCall {
  HostCall() {
    SaveScalar(RS.HandlerBudget, int32_t(LiveBudget));
    SaveScalar(RS.HandlerPos, LivePos);
  }
  ~HostCall() { LiveBudget = RS.HandlerBudget; }
  // One scalar store, straight from the live register: the compiler cannot pair neighbouring
  // fields into a vector move, whose wide load of a field the fast path has just stored stalls
  // the pipeline.
  template <typename T>
  static M68K_INLINE void SaveScalar(T& to, T v) {
#if M68K_REGISTER_STATE
    asm("mov %1, %0" : "=m"(to) : "r"(v));
#else
    asm("" : "+r"(v));
    to = v;
#endif
  }
};


// The handler region the last byte write through the slow path went to (the sound chip's ports,
// as a rule), kept until the lists change: an address in [first, first + count) goes straight
// to its handler.
struct PortRegion {
  uint32_t first = 0;
  uint32_t count = 0;  // 0: nothing kept
  const TM68000DataRegion* region = nullptr;
};
extern PortRegion bytePort;

// A byte write to the kept port region: its handler called at once (true), else false and
// nothing done.
M68K_INLINE bool WriteBytePort(uint32_t a, uint32_t v) {
  const uint32_t a24 = a & 0xFFFFFF;
  if (a24 - bytePort.first >= bytePort.count) return false;
  HostCall hc;
  const TM68000DataRegion* r = bytePort.region;
  reinterpret_cast<TM68000WriteHandler>(r->Handler)(a24, v & 0xFF, const_cast<PM68000DataRegion>(r));
  return true;
}

// The slow paths alone (RS.BusAddress already set); a byte write tries the kept port region
// first, so that a handler's out-of-line step reaches it with no further call.
template <int SZ>
M68K_INLINE void WriteSlow(uint32_t a, uint32_t v) {
  if constexpr (SZ == 1) {
    if (!WriteBytePort(a, v)) BusWriteByteSlow(a, v);
  }
  else if constexpr (SZ == 2) BusWriteWordSlow(a, v);
  else BusWriteLongSlow(a, v);
}

template <int SZ>
M68K_INLINE uint32_t Read(uint32_t a) {
  if constexpr (SZ == 1) return BusReadByte(a);
  else if constexpr (SZ == 2) return BusReadWord(a);
  else return BusReadLong(a);
}
template <int SZ>
M68K_INLINE void Write(uint32_t a, uint32_t v) {
  if constexpr (SZ == 1) BusWriteByte(a, v);
  else if constexpr (SZ == 2) BusWriteWord(a, v);
  else BusWriteLong(a, v);
}

// ---------------------------------------------------------------- effective addresses
// Mode field values (bits 3-5) and mode-7 sub-modes (bits 0-2).
enum : int { mDn = 0, mAn = 1, mInd = 2, mPostInc = 3, mPreDec = 4, mDisp = 5, mIndex = 6, mExt = 7 };
enum : int { xAbsW = 0, xAbsL = 1, xPCDisp = 2, xPCIndex = 3, xImm = 4 };

// Reads a brief extension word and returns index + displacement.
template <bool FAST = false>
M68K_INLINE uint32_t ReadIndexExtension() {
  uint32_t ext = Fetch<FAST>();
  uint32_t idx = Xn(ext >> 12);
  if (!(ext & 0x800)) idx = SignExtend<2>(idx);
  return idx + SignExtend<1>(ext);
}

// Step of (An)+ and -(An): 1/2/4, a byte step on A7 is 2 (reg is 0-7: (reg + 1) >> 3 is 1 for A7
// alone, without a comparison).
template <int SZ>
M68K_INLINE uint32_t AddrStep(unsigned reg) {
  if constexpr (SZ == 1) return 1 + ((reg + 1) >> 3);
  else return SZ;
}

// Effective address of a memory operand (modes 2-7 except #imm). MODE is the mode field; for
// mode 7, X is the sub-mode; `reg` is the register field for modes 0-6. (An)+ and -(An) update
// the register here, so call it once per operand.
template <int SZ, int MODE, int X = 0, bool FAST = false>
M68K_INLINE uint32_t EAAddr(unsigned reg) {
  if constexpr (MODE == mInd) {
    return A(reg);
  } else if constexpr (MODE == mPostInc) {
    uint32_t a = A(reg);
    A(reg) = a + AddrStep<SZ>(reg);
    return a;
  } else if constexpr (MODE == mPreDec) {
    uint32_t a = A(reg) - AddrStep<SZ>(reg);
    A(reg) = a;
    return a;
  } else if constexpr (MODE == mDisp) {
    return A(reg) + SignExtend<2>(Fetch<FAST>());
  } else if constexpr (MODE == mIndex) {
    uint32_t base = A(reg);
    return base + ReadIndexExtension<FAST>();
  } else if constexpr (MODE == mExt && X == xAbsW) {
    return SignExtend<2>(Fetch<FAST>());
  } else if constexpr (MODE == mExt && X == xAbsL) {
    return FetchL<FAST>();
  } else if constexpr (MODE == mExt && X == xPCDisp) {
    uint32_t base = PC();
    return base + SignExtend<2>(Fetch<FAST>());
  } else if constexpr (MODE == mExt && X == xPCIndex) {
    uint32_t base = PC();
    return base + ReadIndexExtension<FAST>();
  } else {
    static_assert(MODE < 0, "not a memory addressing mode");
    return 0;
  }
}

// Reads an operand of any mode (Dn, An, memory, #imm), zero-extended to 32 bits.
template <int SZ, int MODE, int X = 0>
M68K_INLINE uint32_t ReadEA(unsigned reg) {
  if constexpr (MODE == mDn) {
    return D(reg) & SizeMask(SZ);
  } else if constexpr (MODE == mAn) {
    return A(reg) & SizeMask(SZ);
  } else if constexpr (MODE == mExt && X == xImm) {
    if constexpr (SZ == 1) return FetchWord() & 0xFF;
    else if constexpr (SZ == 2) return FetchWord();
    else return FetchLong();
  } else {
    return Read<SZ>(EAAddr<SZ, MODE, X>(reg));
  }
}

// Writes an operand of a data-register or memory mode (not for read-modify-write: use EAAddr
// once and Read/Write at that address).
template <int SZ, int MODE, int X = 0>
M68K_INLINE void WriteEA(unsigned reg, uint32_t v) {
  if constexpr (MODE == mDn) {
    SetDn<SZ>(reg, v);
  } else if constexpr (MODE == mAn) {
    A(reg) = v;
  } else {
    Write<SZ>(EAAddr<SZ, MODE, X>(reg), v);
  }
}

// Address of a memory operand (no #imm) without the register step of (An)+ and -(An): the
// handler accesses the operand first and then calls StepAddressRegister.
template <int SZ, int MODE, int X, bool FAST = false>
M68K_INLINE uint32_t OperandAddress(unsigned reg) {
  if constexpr (MODE == mPostInc) return A(reg);
  else if constexpr (MODE == mPreDec) return A(reg) - AddrStep<SZ>(reg);
  else return EAAddr<SZ, MODE, X, FAST>(reg);
}
// After the access at `a`: (An)+ stores a + step, -(An) stores a; other modes do nothing.
template <int SZ, int MODE>
M68K_INLINE void StepAddressRegister(unsigned reg, uint32_t a) {
  if constexpr (MODE == mPostInc) A(reg) = a + AddrStep<SZ>(reg);
  else if constexpr (MODE == mPreDec) A(reg) = a;
}

// The end of a threaded read-modify-write whose write falls outside the fast region, out of line:
// the write, the (An)+ / -(An) step, the instruction's cycles, the next instruction.
template <int SZ, int MODE, int32_t CYCLES>
[[gnu::noinline]] void ReadModifyWriteSlow(uint32_t a, uint32_t v, unsigned reg) {
  WriteSlow<SZ>(a, v);
  StepAddressRegister<SZ, MODE>(reg, a);
  Charge(CYCLES);
  Next();
}

// The read-modify-write of a threaded handler whose extension words and next opcode word are
// checked (HaveExtensionWords), at address `a` of its operand (register r): the operand read and
// written through the fast paths alone, `f` giving the result (and the flags) from the value
// read. A read outside the fast region runs the whole instruction by PLAIN out of line (nothing
// has changed by then but the fetch position, which goes back to `start`); a write outside it
// finishes in ReadModifyWriteSlow.
template <Handler PLAIN, int SZ, int MODE, int32_t CYCLES, typename F>
M68K_INLINE void ModifyMemoryThreaded(uint32_t op, unsigned r, uint32_t a, uintptr_t start, F&& f) {
  uint32_t d;
  if (M68K_UNLIKELY(!FastRead<SZ>(a, d))) {
    LivePos = start;
    return RunCarefully<PLAIN>(op);
  }
  const uint32_t res = f(d);
  if (M68K_UNLIKELY(!FastWrite<SZ>(a, res))) return ReadModifyWriteSlow<SZ, MODE, CYCLES>(a, res, r);
  StepAddressRegister<SZ, MODE>(r, a);
  Charge(CYCLES);
  NextInside();
}

// Reads an operand of any mode; (An)+ and -(An) store the stepped address after the read.
template <int SZ, int MODE, int X>
M68K_INLINE uint32_t ReadSource(unsigned reg) {
  if constexpr (MODE == mPostInc || MODE == mPreDec) {
    const uint32_t a = OperandAddress<SZ, MODE, X>(reg);
    const uint32_t v = Read<SZ>(a);
    StepAddressRegister<SZ, MODE>(reg, a);
    return v;
  } else {
    return ReadEA<SZ, MODE, X>(reg);
  }
}

// Read-modify-write of a memory operand: the address formed once, one read, the operation, one
// write of the same size to the same address; the (An)+ / -(An) register update comes after the
// write.
template <int SZ, int MODE, int X, typename F>
M68K_INLINE void ModifyMemory(unsigned reg, F&& f) {
  const uint32_t a = OperandAddress<SZ, MODE, X>(reg);
  Write<SZ>(a, f(Read<SZ>(a)));
  StepAddressRegister<SZ, MODE>(reg, a);
}

// Extension words of an operand's addressing mode.
template <int SZ, int MODE, int X = 0>
constexpr int ExtensionWords() {
  if constexpr (MODE == mDisp || MODE == mIndex) return 1;
  else if constexpr (MODE != mExt) return 0;
  else if constexpr (X == xAbsL) return 2;
  else if constexpr (X == xImm) return SZ == 4 ? 2 : 1;
  else return 1;
}

// A threaded handler's source operand (any mode, register r) through the fast paths alone, its
// extension words already checked: false when it lies outside the fast region, the fetch
// position then back at `start` (the opcode's first extension word) and nothing else changed.
template <int SZ, int MODE, int X>
M68K_INLINE bool ReadSourceFast(unsigned r, uintptr_t start, uint32_t& v) {
  if constexpr (MODE == mDn) {
    v = D(r) & SizeMask(SZ);
  } else if constexpr (MODE == mAn) {
    v = A(r) & SizeMask(SZ);
  } else if constexpr (MODE == mExt && X == xImm) {
    if constexpr (SZ == 1) v = FetchWordFast() & 0xFF;
    else if constexpr (SZ == 2) v = FetchWordFast();
    else v = FetchL<true>();
  } else {
    const uint32_t a = OperandAddress<SZ, MODE, X, true>(r);
    if (M68K_UNLIKELY(!FastRead<SZ>(a, v))) {
      LivePos = start;
      return false;
    }
    StepAddressRegister<SZ, MODE>(r, a);
  }
  return true;
}

// The threaded form of an instruction that reads one source operand (any mode) and then works on
// registers alone: the source's extension words and the next opcode word checked once up front,
// the source read through the fast paths, then `f(source)` (which charges), then straight on to
// the next instruction. Anything else runs the whole instruction by PLAIN, out of line (nothing
// has changed by then but the fetch position, which goes back).
template <Handler PLAIN, int SZ, int MODE, int X, typename F>
M68K_INLINE void ReadSourceThreaded(uint32_t op, F&& f) {
  constexpr int kExt = ExtensionWords<SZ, MODE, X>();
  const uintptr_t start = LivePos;
  if (M68K_UNLIKELY(!HaveExtensionWords<kExt + 1>())) return RunCarefully<PLAIN>(op);
  uint32_t v;
  if (M68K_UNLIKELY(!(ReadSourceFast<SZ, MODE, X>(unsigned(op & 7), start, v))))
    return RunCarefully<PLAIN>(op);
  f(v);
  NextInside();
}

// Effective-address calculation time (byte/word or long).
template <int SZ, int MODE, int X = 0>
constexpr int EATime() {
  constexpr bool lg = SZ == 4;
  if constexpr (MODE == mDn || MODE == mAn) return 0;
  else if constexpr (MODE == mInd || MODE == mPostInc) return lg ? 8 : 4;
  else if constexpr (MODE == mPreDec) return lg ? 10 : 6;
  else if constexpr (MODE == mDisp) return lg ? 12 : 8;
  else if constexpr (MODE == mIndex) return lg ? 14 : 10;
  else if constexpr (X == xAbsW) return lg ? 12 : 8;
  else if constexpr (X == xAbsL) return lg ? 16 : 12;
  else if constexpr (X == xPCDisp) return lg ? 12 : 8;
  else if constexpr (X == xPCIndex) return lg ? 14 : 10;
  else return lg ? 8 : 4;  // #imm
}

// ---------------------------------------------------------------- opcode field helpers
constexpr int OpMode(uint32_t op) { return int(op >> 3) & 7; }   // bits 3-5
constexpr int OpReg(uint32_t op) { return int(op) & 7; }         // bits 0-2
constexpr int OpReg9(uint32_t op) { return int(op >> 9) & 7; }   // bits 9-11
constexpr int OpMode6(uint32_t op) { return int(op >> 6) & 7; }  // bits 6-8
constexpr int OpSize6(uint32_t op) { return int(op >> 6) & 3; }  // bits 6-7: 0 byte, 1 word, 2 long
constexpr int SizeBytes(int code) { return code == 0 ? 1 : code == 1 ? 2 : 4; }

// True when (mode, reg) names one of the twelve addressing modes.
constexpr bool IsValidEA(int mode, int reg) { return mode < 7 || reg <= 4; }
// Addressing categories as the manual uses them.
constexpr bool IsDataEA(int mode, int reg) { return mode != mAn && IsValidEA(mode, reg); }
constexpr bool IsControlEA(int mode, int reg) {
  return mode == mInd || mode == mDisp || mode == mIndex || (mode == mExt && reg <= 3);
}
constexpr bool IsAlterableEA(int mode, int reg) { return mode < 7 || reg <= 1; }
constexpr bool IsDataAlterableEA(int mode, int reg) { return mode != mAn && IsAlterableEA(mode, reg); }
constexpr bool IsMemoryAlterableEA(int mode, int reg) { return mode >= mInd && IsAlterableEA(mode, reg); }

// The register field is decoded at run time for modes 0-6, fixed by the sub-mode for mode 7.
// Canonical handler key of an EA-form opcode: the register bits cleared unless mode 7.
constexpr uint32_t EAKey(uint32_t op) { return OpMode(op) == mExt ? op : (op & ~7u); }

// ---------------------------------------------------------------- exceptions and SR
// Exception entry with vector v: stacks PC() and the SR, switches to supervisor mode, loads the
// new PC and re-maps when needed. The caller charges the exception's cycles. A handler that
// stacks its own address steps LivePos back over its opcode first.
void RaiseException(unsigned vector);
// Shared exception handlers.
void IllegalInstruction(uint32_t op);
void LineAEmulator(uint32_t op);
void LineFEmulator(uint32_t op);
void PrivilegeViolation(uint32_t op);  // call before fetching any extension word; charges 34

// Switches the register set and maps when the S bit changes (A7 <-> InactiveSP).
void SwitchMode(bool supervisor);
// Loads a whole SR (bits undefined on the 68000 cleared; live CCR unpacked; mode switch).
void LoadStatusRegister(uint32_t sr);
// Loads the condition codes from the low byte.
M68K_INLINE void LoadConditionCodes(uint32_t ccr) { SetCCR(ccr); }
// Where a handler that wrote SR continues after charging: interrupt check, trace arming.
void ResumeAfterSRWrite();

// Calls OnResetInstruction under the handler-call contract (RESET).
void CallResetProc();
// Ends the slice at the RESET just executed (no callback): steps back onto the opcode.
void ExitAtReset();

}  // namespace m68k
