// Handlers of line 4's program control and system instructions: MOVE from/to SR and CCR,
// TRAP, LINK, UNLK, MOVE USP, RESET, NOP, STOP, RTE, RTS, TRAPV, RTR, JSR and JMP.
#pragma once

#include "cpu68k/core.h"
#include "cpu68k/decode_line4_system.h"

namespace m68k {

namespace line4sys {

// Mode field and mode-7 sub-mode of an EA-form key.
template <uint32_t KEY>
inline constexpr int kMode = OpMode(KEY);
template <uint32_t KEY>
inline constexpr int kSub = OpMode(KEY) == mExt ? OpReg(KEY) : 0;

// JSR and JMP: published times per control mode.
constexpr int JumpCycles(bool jsr, int mode, int sub) {
  int t = 0;
  switch (mode) {
    case mInd: t = 8; break;
    case mDisp: t = 10; break;
    case mIndex: t = 14; break;
    default:
      t = sub == xAbsW ? 10 : sub == xAbsL ? 12 : sub == xPCDisp ? 10 : 14;
      break;
  }
  if (!jsr) return t;
  // JSR pushes the return address: (An) 16, d16 18, d8(An,Xn) 22, abs.W 18, abs.L 20.
  return mode == mInd ? 16 : t + 8;
}

M68K_INLINE void PushLong(uint32_t v) {
  uint32_t sp = A(7) - 4;
  Write<4>(sp, v);
  A(7) = sp;
}

}  // namespace line4sys

template <uint32_t KEY>
void ExecLine4System(uint32_t op) {
  using namespace line4sys;
  const unsigned r = unsigned(OpReg(op));
  if constexpr ((KEY & 0xFFC0) == 0x40C0) {  // MOVE SR,ea
    constexpr int M = kMode<KEY>, X = kSub<KEY>;
    if constexpr (M == mDn) {
      SetDn<2>(r, GetSR());
      Charge(6);
    } else {
      uint32_t a = EAAddr<2, M, X>(r);
      Write<2>(a, GetSR());
      Charge(8 + EATime<2, M, X>());
    }
  } else if constexpr ((KEY & 0xFFC0) == 0x44C0) {  // MOVE ea,CCR
    constexpr int M = kMode<KEY>, X = kSub<KEY>;
    LoadConditionCodes(ReadEA<2, M, X>(r));
    Charge(12 + EATime<2, M, X>());
  } else if constexpr ((KEY & 0xFFC0) == 0x46C0) {  // MOVE ea,SR
    constexpr int M = kMode<KEY>, X = kSub<KEY>;
    if (!Supervisor()) return PrivilegeViolation(op);
    LoadStatusRegister(ReadEA<2, M, X>(r));
    Charge(12 + EATime<2, M, X>());
    ResumeAfterSRWrite();
  } else if constexpr (KEY == 0x4E40) {  // TRAP #n
    RaiseException(32 + (op & 15));
    Charge(34);
  } else if constexpr (KEY == 0x4E50) {  // LINK An,#d16
    uint32_t disp = SignExtend<2>(FetchWord());
    uint32_t old = A(r);
    PushLong(old);
    A(r) = A(7);
    A(7) += disp;
    Charge(16);
  } else if constexpr (KEY == 0x4E58) {  // UNLK An
    A(7) = A(r);
    uint32_t v = Read<4>(A(7));
    A(7) += 4;
    A(r) = v;
    Charge(12);
  } else if constexpr (KEY == 0x4E60) {  // MOVE An,USP
    if (!Supervisor()) return PrivilegeViolation(op);
    C.InactiveSP = A(r);
    Charge(4);
  } else if constexpr (KEY == 0x4E68) {  // MOVE USP,An
    if (!Supervisor()) return PrivilegeViolation(op);
    A(r) = C.InactiveSP;
    Charge(4);
  } else if constexpr (KEY == 0x4E70) {  // RESET
    if (!Supervisor()) return PrivilegeViolation(op);
    if (C.OnResetInstruction) {
      CallResetProc();
      Charge(132);
    } else {
      ExitAtReset();
    }
  } else if constexpr (KEY == 0x4E71) {  // NOP
    Charge(4);
  } else if constexpr (KEY == 0x4E72) {  // STOP #imm
    if (!Supervisor()) return PrivilegeViolation(op);
    LoadStatusRegister(FetchWord());
    C.IrqRequests[0] |= IrqStoppedBit;
    Charge(4);
    // The processor idles to the end of the slice; the end-of-slice steps follow at once.
    if (LiveBudget >= 0) LiveBudget = -1;
  } else if constexpr (KEY == 0x4E73) {  // RTE
    if (!Supervisor()) return PrivilegeViolation(op);
    uint32_t sp = A(7);
    LoadStatusRegister(Read<2>(sp));
    // The frame is popped from the SSP, wherever it now lives.
    if (Supervisor()) A(7) = sp + 6;
    else C.InactiveSP = sp + 6;
    SetPC(Read<4>(sp + 2));  // through the maps of the new mode
    Charge(20);
    ResumeAfterSRWrite();
  } else if constexpr (KEY == 0x4E75) {  // RTS
    uint32_t sp = A(7);
    uint32_t pc = Read<4>(sp);
    A(7) = sp + 4;
    SetPC(pc);
    Charge(16);
  } else if constexpr (KEY == 0x4E76) {  // TRAPV
    if (L.v) {
      RaiseException(7);
      Charge(38);
    } else {
      Charge(4);
    }
  } else if constexpr (KEY == 0x4E77) {  // RTR
    uint32_t sp = A(7);
    LoadConditionCodes(Read<2>(sp));
    uint32_t pc = Read<4>(sp + 2);
    A(7) = sp + 6;
    SetPC(pc);
    Charge(20);
  } else if constexpr ((KEY & 0xFFC0) == 0x4E80 || (KEY & 0xFFC0) == 0x4EC0) {  // JSR, JMP
    constexpr int M = kMode<KEY>, X = kSub<KEY>;
    constexpr bool jsr = (KEY & 0xFFC0) == 0x4E80;
    uint32_t target = EAAddr<4, M, X>(r);
    if constexpr (jsr) {
      uint32_t ret = PC();
      SetPC(target);
      PushLong(ret);
    } else {
      SetPC(target);
    }
    Charge(JumpCycles(jsr, M, X));
  } else {
    static_assert(KEY != KEY, "not a line-4 system key");
  }
}

}  // namespace m68k
