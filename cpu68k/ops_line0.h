// Handlers of line 0: the immediate instructions (ORI, ANDI, SUBI, ADDI, EORI, CMPI) on an
// effective address, ORI/ANDI/EORI to CCR and SR, the bit instructions BTST, BCHG, BCLR, BSET
// with a register or immediate bit number, and MOVEP.
//
// Everything but the register of bits 0-2 is fixed by KEY: the operation, the size, the
// destination mode and, for the dynamic bit instructions and MOVEP, the data register of bits 9-11.
#pragma once

#include "cpu68k/arith_flags.h"
#include "cpu68k/core.h"
#include "cpu68k/decode_line0.h"

namespace m68k {

namespace line0 {

// Mode-7 sub-mode of a key (0 for modes 0-6, as the EA helpers expect).
constexpr int SubMode(uint32_t key) { return OpMode(key) == mExt ? OpReg(key) : 0; }

enum : int { kOr = 0, kAnd = 1, kSub = 2, kAdd = 3, kEor = 5, kCmp = 6 };

// The immediate operation on destination d with its flags; the result (unused for CMPI).
template <int OP, int SZ>
M68K_INLINE uint32_t ImmOp(uint32_t imm, uint32_t d) {
  if constexpr (OP == kOr) {
    uint32_t r = d | imm;
    SetLogicFlags<SZ>(r);
    return r;
  } else if constexpr (OP == kAnd) {
    uint32_t r = d & imm;
    SetLogicFlags<SZ>(r);
    return r;
  } else if constexpr (OP == kEor) {
    uint32_t r = d ^ imm;
    SetLogicFlags<SZ>(r);
    return r;
  } else if constexpr (OP == kSub) {
    return SubWithFlags<SZ>(imm, d);
  } else if constexpr (OP == kAdd) {
    return AddWithFlags<SZ>(imm, d);
  } else {
    CompareFlags<SZ>(imm, d);
    return d;
  }
}

// ORI, ANDI, EORI on a CCR or SR value.
template <int OP>
constexpr uint32_t Combine(uint32_t v, uint32_t imm) {
  return OP == kOr ? (v | imm) : OP == kAnd ? (v & imm) : (v ^ imm);
}


// The cost of ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,ea: to Dn 8, long 16 (ANDI.L and CMPI.L
// 14); CMPI to memory 8 + EA, long 12 + EA; the others to memory 12 + EA, long 20 + EA.
template <uint32_t KEY>
constexpr int32_t ImmediateCycles() {
  constexpr int OP = OpReg9(KEY), SZ = SizeBytes(OpSize6(KEY)), MODE = OpMode(KEY), X = SubMode(KEY);
  if constexpr (MODE == mDn) return SZ != 4 ? 8 : (OP == kAnd || OP == kCmp) ? 14 : 16;
  else if constexpr (OP == kCmp) return (SZ == 4 ? 12 : 8) + EATime<SZ, MODE, X>();
  else return (SZ == 4 ? 20 : 12) + EATime<SZ, MODE, X>();
}

// ORI, ANDI, SUBI, ADDI, EORI, CMPI #imm,ea.
template <uint32_t KEY>
M68K_INLINE void Immediate(uint32_t op) {
  constexpr int OP = OpReg9(KEY), SZ = SizeBytes(OpSize6(KEY)), MODE = OpMode(KEY), X = SubMode(KEY);
  const unsigned r = OpReg(op);
  const uint32_t imm = ReadEA<SZ, mExt, xImm>(0);
  if constexpr (MODE == mDn) {
    uint32_t res = ImmOp<OP, SZ>(imm, D(r));
    if constexpr (OP != kCmp) SetDn<SZ>(r, res);
  } else if constexpr (OP == kCmp) {
    ImmOp<OP, SZ>(imm, Read<SZ>(EAAddr<SZ, MODE, X>(r)));
  } else {
    ModifyMemory<SZ, MODE, X>(r, [imm](uint32_t d) { return ImmOp<OP, SZ>(imm, d); });
  }
  Charge(ImmediateCycles<KEY>());
}

// BTST, BCHG, BCLR, BSET with the bit number from Dn (DYNAMIC) or from an extension word.
template <uint32_t KEY, bool DYNAMIC>
M68K_INLINE void BitOp(uint32_t op) {
  constexpr int TYPE = OpSize6(KEY), MODE = OpMode(KEY), X = SubMode(KEY);  // 0 TST, 1 CHG, 2 CLR, 3 SET
  const unsigned r = OpReg(op);
  uint32_t bit;
  if constexpr (DYNAMIC) bit = D(OpReg9(KEY));
  else bit = FetchWord();
  if constexpr (MODE == mDn) {
    // The whole register, bit number modulo 32; the manual's maximum time whatever the bit.
    const uint32_t mask = 1u << (bit & 31);
    uint32_t v = D(r);
    SetZOnly(v & mask);
    if constexpr (TYPE == 1) D(r) = v ^ mask;
    else if constexpr (TYPE == 2) D(r) = v & ~mask;
    else if constexpr (TYPE == 3) D(r) = v | mask;
    constexpr int cost = TYPE == 0 ? 6 : TYPE == 2 ? 10 : 8;
    Charge(DYNAMIC ? cost : cost + 4);
  } else if constexpr (MODE == mExt && X == xImm) {
    // BTST on an immediate byte: the low byte of its extension word.
    SetZOnly(FetchWord() & (1u << (bit & 7)));
    Charge(DYNAMIC ? 8 : 12);
  } else if constexpr (TYPE == 0) {
    SetZOnly(Read<1>(EAAddr<1, MODE, X>(r)) & (1u << (bit & 7)));
    Charge((DYNAMIC ? 4 : 8) + EATime<1, MODE, X>());
  } else {
    const uint32_t mask = 1u << (bit & 7);
    ModifyMemory<1, MODE, X>(r, [mask](uint32_t v) {
      SetZOnly(v & mask);
      if constexpr (TYPE == 1) return v ^ mask;
      else if constexpr (TYPE == 2) return v & ~mask;
      else return v | mask;
    });
    Charge((DYNAMIC ? 8 : 12) + EATime<1, MODE, X>());
  }
}

// MOVEP: bytes at d16(Ay), +2, +4, +6, the register's most significant byte at the lowest
// address, in ascending address order; flags unchanged.
template <uint32_t KEY>
M68K_INLINE void Movep(uint32_t op) {
  constexpr int OPM = OpSize6(KEY);  // 0 .W to Dx, 1 .L to Dx, 2 .W to memory, 3 .L to memory
  constexpr unsigned n = OpReg9(KEY);
  const uint32_t a = A(OpReg(op)) + SignExtend<2>(FetchWord());
  if constexpr (OPM == 0) {
    uint32_t hi = BusReadByte(a);
    uint32_t lo = BusReadByte(a + 2);
    SetDn<2>(n, (hi << 8) | lo);
    Charge(16);
  } else if constexpr (OPM == 1) {
    uint32_t v = BusReadByte(a) << 24;
    v |= BusReadByte(a + 2) << 16;
    v |= BusReadByte(a + 4) << 8;
    v |= BusReadByte(a + 6);
    D(n) = v;
    Charge(24);
  } else if constexpr (OPM == 2) {
    const uint32_t v = D(n);
    BusWriteByte(a, v >> 8);
    BusWriteByte(a + 2, v);
    Charge(16);
  } else {
    const uint32_t v = D(n);
    BusWriteByte(a, v >> 24);
    BusWriteByte(a + 2, v >> 16);
    BusWriteByte(a + 4, v >> 8);
    BusWriteByte(a + 6, v);
    Charge(24);
  }
}

}  // namespace line0

template <uint32_t KEY>
void ExecLine0(uint32_t op) {
  using namespace line0;
  if constexpr (KEY & 0x100) {
    if constexpr (OpMode(KEY) == mAn) Movep<KEY>(op);
    else BitOp<KEY, true>(op);
  } else if constexpr ((KEY & 0xFF00) == 0x0800) {
    BitOp<KEY, false>(op);
  } else if constexpr ((KEY & 0xFF) == 0x3C) {  // ORI/ANDI/EORI #imm,CCR
    const uint32_t imm = FetchWord() & 0xFF;
    LoadConditionCodes(Combine<OpReg9(KEY)>(GetCCR(), imm));
    Charge(20);
  } else if constexpr ((KEY & 0xFF) == 0x7C) {  // ORI/ANDI/EORI #imm,SR
    if (!Supervisor()) return PrivilegeViolation(op);
    const uint32_t imm = FetchWord();
    LoadStatusRegister(Combine<OpReg9(KEY)>(GetSR(), imm));
    Charge(20);
    ResumeAfterSRWrite();
  } else {
    Immediate<KEY>(op);
  }
}

// The threaded immediate operations: the immediate, the destination's extension words and the
// next opcode word checked once up front, the destination accessed through the fast paths alone.
// One of those words outside the cached region or a destination read outside the fast region
// runs the whole instruction by ExecLine0 out of line (nothing has changed by then but the fetch
// position, which goes back); a write outside the fast region finishes in ReadModifyWriteSlow.
template <uint32_t KEY>
void ExecImmediateThreaded(uint32_t op) {
  using namespace line0;
  constexpr int OP = OpReg9(KEY), SZ = SizeBytes(OpSize6(KEY)), MODE = OpMode(KEY), X = SubMode(KEY);
  constexpr int kExt = (SZ == 4 ? 2 : 1) + ExtensionWords<SZ, MODE, X>();
  const uintptr_t start = LivePos;
  if (M68K_UNLIKELY(!HaveExtensionWords<kExt + 1>())) return RunCarefully<&ExecLine0<KEY>>(op);
  const unsigned r = OpReg(op);
  uint32_t imm;
  if constexpr (SZ == 1) imm = FetchWordFast() & 0xFF;
  else if constexpr (SZ == 2) imm = FetchWordFast();
  else imm = FetchL<true>();
  if constexpr (MODE == mDn) {
    const uint32_t res = ImmOp<OP, SZ>(imm, D(r));
    if constexpr (OP != kCmp) SetDn<SZ>(r, res);
    Charge(ImmediateCycles<KEY>());
  } else if constexpr (OP == kCmp) {
    const uint32_t a = OperandAddress<SZ, MODE, X, true>(r);
    uint32_t d;
    if (M68K_UNLIKELY(!FastRead<SZ>(a, d))) {
      LivePos = start;
      return RunCarefully<&ExecLine0<KEY>>(op);
    }
    ImmOp<OP, SZ>(imm, d);
    StepAddressRegister<SZ, MODE>(r, a);
    Charge(ImmediateCycles<KEY>());
  } else {
    const uint32_t a = OperandAddress<SZ, MODE, X, true>(r);
    return ModifyMemoryThreaded<&ExecLine0<KEY>, SZ, MODE, ImmediateCycles<KEY>()>(
        op, r, a, start, [imm](uint32_t d) { return ImmOp<OP, SZ>(imm, d); });
  }
  NextInside();
}

// The dispatch table entry of a line 0 key: the immediate operations on an effective address
// run threaded.
template <uint32_t KEY>
constexpr Handler Line0Handler() {
  if constexpr ((KEY & 0x100) || (KEY & 0xFF00) == 0x0800 || (KEY & 0xBF) == 0x3C) return &Threaded<&ExecLine0<KEY>>;
  else return &ExecImmediateThreaded<KEY>;
}

}  // namespace m68k
