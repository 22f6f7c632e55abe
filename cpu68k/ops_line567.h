// Handlers of lines 5, 6, 7: ADDQ, SUBQ, Scc, DBcc; BRA, BSR, Bcc; MOVEQ.
#pragma once

#include "cpu68k/arith_flags.h"
#include "cpu68k/core.h"
#include "cpu68k/ops_move.h"

namespace m68k {

// Condition field, bits 11-8.
constexpr int OpCond(uint32_t op) { return int(op >> 8) & 15; }

// The cost of ADDQ/SUBQ #q,ea: to Dn 4, long 8; to An 8 (ADDQ.W 4, where SUBQ.W charges 8); to
// memory 8 + EA, long 12 + EA.
template <uint32_t KEY>
constexpr int32_t QuickCycles() {
  constexpr int SZ = SizeBytes(OpSize6(KEY));
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr bool SUB = (KEY & 0x100) != 0;
  if constexpr (MODE == mDn) return SZ == 4 ? 8 : 4;
  else if constexpr (MODE == mAn) return SZ == 4 || SUB ? 8 : 4;
  else return (SZ == 4 ? 12 : 8) + EATime<SZ, MODE, X>();
}

// ADDQ/SUBQ #q,ea. To Dn and memory: N, Z, V, C from the operation, X := C. To An (word and long
// alike): all 32 bits, no flag. Memory operands are read and written at one address, the
// (An)+/-(An) step stored after the write.
template <uint32_t KEY>
M68K_INLINE void AddSubQuick(uint32_t op) {
  constexpr int SZ = SizeBytes(OpSize6(KEY));
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr uint32_t Q = OpReg9(KEY) == 0 ? 8 : uint32_t(OpReg9(KEY));
  constexpr bool SUB = (KEY & 0x100) != 0;
  const unsigned reg = unsigned(OpReg(op));
  if constexpr (MODE == mDn) {
    const uint32_t d = D(reg);
    SetDn<SZ>(reg, SUB ? SubWithFlags<SZ>(Q, d) : AddWithFlags<SZ>(Q, d));
  } else if constexpr (MODE == mAn) {
    A(reg) = SUB ? A(reg) - Q : A(reg) + Q;
  } else {
    const uint32_t a = OperandAddress<SZ, MODE, X>(reg);
    const uint32_t d = Read<SZ>(a);
    Write<SZ>(a, SUB ? SubWithFlags<SZ>(Q, d) : AddWithFlags<SZ>(Q, d));
    StepAddressRegister<SZ, MODE>(reg, a);
  }
  Charge(QuickCycles<KEY>());
}

// Scc ea: the byte $FF when the condition holds, else $00. Dn: 4 cycles, 6 when true; memory:
// written without a read first, 8 + EA time.
template <uint32_t KEY>
M68K_INLINE void SetOnCondition(uint32_t op) {
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  const uint32_t t = TestCondition<OpCond(KEY)>() ? 1 : 0;
  if constexpr (MODE == mDn) {
    SetDn<1>(unsigned(OpReg(op)), 0u - t);
    Charge(int32_t(4 + 2 * t));
  } else {
    WriteDest<1, MODE, X>(unsigned(OpReg(op)), 0u - t);
    Charge(8 + EATime<1, MODE, X>());
  }
}

// ADDQ, SUBQ and Scc (DBcc is ExecDecrementAndBranchThreaded alone).
template <uint32_t KEY>
void ExecLine5(uint32_t op) {
  static_assert(!(OpSize6(KEY) == 3 && OpMode(KEY) == mAn), "DBcc runs by ExecDecrementAndBranchThreaded");
  if constexpr (OpSize6(KEY) != 3) AddSubQuick<KEY>(op);
  else SetOnCondition<KEY>(op);
}

// The end of a relative branch by the word displacement at the fetch position, out of line: the
// branches below leave their fast paths for it when the displacement word or the target lies
// outside the cached region, so that those paths need no stack frame.
template <int CYCLES>
[[gnu::noinline]] void BranchSlow() {
  BranchByWord();
  Charge(CYCLES);
  Next();
}

// DBcc Dn,label: condition true: past the displacement word, 12 cycles (DBT 8). Otherwise the
// low word of Dn is decremented; at $FFFF it falls through (14), else it branches (10). A taken
// branch whose displacement word and target lie in the cached region goes straight on.
template <uint32_t KEY>
void ExecDecrementAndBranchThreaded(uint32_t op) {
  constexpr int CC = OpCond(KEY);
  if (TestCondition<CC>()) {
    LivePos += 2;
    Charge(CC == 0 ? 8 : 12);
    return Next();
  }
  // The low word of Dn decremented in place (the host is little-endian: the low half first); it
  // ends at $FFFF exactly when it borrows.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  uint32_t& dn = D(unsigned(OpReg(op)));
#if M68K_REGISTER_STATE
  // One subtract in memory and a branch on its borrow ("memory": the register is a uint32_t
  // the compiler must not keep elsewhere).
  asm goto("subw $1, %0\n\tjc %l[expired]" : : "m"(dn) : "cc", "memory" : expired);
#else
  {
    uint16_t w;
    std::memcpy(&w, &dn, 2);
    --w;
    std::memcpy(&dn, &w, 2);
    if (w == 0xFFFF) goto expired;
  }
#endif
  {
    const uintptr_t base = LivePos;
    if (M68K_UNLIKELY(base >= L.limit)) return BranchSlow<10>();
    const uintptr_t target = base + uintptr_t(intptr_t(int16_t(HostRead16Raw(base))));
    if (M68K_UNLIKELY(!BranchInside(target))) return BranchSlow<10>();
    LivePos = target;
    Charge(10);
    return NextInside();
  }
expired:
  LivePos += 2;
  Charge(14);
  Next();
}

// The threaded ADDQ/SUBQ to memory: the destination's extension words and the next opcode word
// checked once up front, the operand read and written through the fast paths alone
// (ModifyMemoryThreaded); one of those words outside the cached region runs the whole
// instruction by ExecLine5 out of line.
template <uint32_t KEY>
void ExecQuickThreaded(uint32_t op) {
  constexpr int SZ = SizeBytes(OpSize6(KEY));
  constexpr int MODE = OpMode(KEY);
  constexpr int X = MODE == mExt ? OpReg(KEY) : 0;
  constexpr uint32_t Q = OpReg9(KEY) == 0 ? 8 : uint32_t(OpReg9(KEY));
  constexpr bool SUB = (KEY & 0x100) != 0;
  constexpr int kExt = ExtensionWords<SZ, MODE, X>();
  const uintptr_t start = LivePos;
  if (M68K_UNLIKELY(!HaveExtensionWords<kExt + 1>())) return RunCarefully<&ExecLine5<KEY>>(op);
  const unsigned r = unsigned(OpReg(op));
  const uint32_t a = OperandAddress<SZ, MODE, X, true>(r);
  ModifyMemoryThreaded<&ExecLine5<KEY>, SZ, MODE, QuickCycles<KEY>()>(
      op, r, a, start, [](uint32_t d) { return SUB ? SubWithFlags<SZ>(Q, d) : AddWithFlags<SZ>(Q, d); });
}

// The dispatch table entry of a line 5 key.
template <uint32_t KEY>
constexpr Handler Line5Handler() {
  if constexpr (OpSize6(KEY) == 3 && OpMode(KEY) == mAn) return &ExecDecrementAndBranchThreaded<KEY>;
  else if constexpr (OpSize6(KEY) != 3 && OpMode(KEY) >= mInd) return &ExecQuickThreaded<KEY>;
  else return &Threaded<&ExecLine5<KEY>>;
}

// BSR: pushes the address of the next instruction as a long at A7 - 4 and branches to the
// address of the word after the opcode + displacement (the 8-bit field, or the word that follows
// when it is 0): 18. (BRA and Bcc are ExecBranchThreaded alone.)
template <uint32_t KEY>
void ExecLine6(uint32_t op) {
  static_assert(OpCond(KEY) == 1, "BRA and Bcc run by ExecBranchThreaded");
  constexpr bool SHORT = (KEY & 0xFF) != 0;
  const uint32_t base = PC();
  const uint32_t disp = SHORT ? SignExtend<1>(op) : SignExtend<2>(FetchWord());
  const uint32_t sp = A(7) - 4;
  BusWriteLong(sp, PC());
  A(7) = sp;
  SetPC(base + disp);
  Charge(18);
}

// BRA and Bcc. Target = the address of the word after the opcode + displacement (the 8-bit
// field, or the word that follows when it is 0). Bcc: taken 10; not taken 8 (short) or 12
// (word). BRA 10. As DBcc, a taken branch inside the cached region goes straight on, any other
// finishes out of line.
template <uint32_t KEY>
void ExecBranchThreaded(uint32_t op) {
  constexpr int CC = OpCond(KEY);
  constexpr bool SHORT = (KEY & 0xFF) != 0;
  if constexpr (CC >= 2) {
    if (!TestCondition<CC>()) {
      if constexpr (SHORT) {
        Charge(8);
      } else {
        LivePos += 2;
        Charge(12);
      }
      return Next();
    }
  }
  const uintptr_t base = LivePos;
  uintptr_t target;
  if constexpr (SHORT) {
    target = base + uintptr_t(intptr_t(int8_t(uint8_t(op))));
    if (M68K_UNLIKELY(!BranchInside(target))) {
      BranchTo(base, SignExtend<1>(op));
      Charge(10);
      return;
    }
  } else {
    if (M68K_UNLIKELY(base >= L.limit)) return BranchSlow<10>();
    target = base + uintptr_t(intptr_t(int16_t(HostRead16Raw(base))));
    if (M68K_UNLIKELY(!BranchInside(target))) return BranchSlow<10>();
  }
  LivePos = target;
  Charge(10);
  NextInside();
}

template <uint32_t KEY>
constexpr Handler Line6Handler() {
  if constexpr (OpCond(KEY) == 1) return &Threaded<&ExecLine6<KEY>>;
  else return &ExecBranchThreaded<KEY>;
}

// MOVEQ #d,Dn: d sign-extended to 32 bits; N, Z from it, V and C cleared.
template <uint32_t KEY>
void ExecLine7(uint32_t op) {
  uint32_t v = SignExtend<1>(op);
  D(OpReg9(KEY)) = v;
  SetLogicFlags<4>(v);
  Charge(4);
}

}  // namespace m68k
