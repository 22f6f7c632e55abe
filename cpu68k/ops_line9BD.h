// Handlers of lines 9 (SUB, SUBA, SUBX), B (CMP, CMPA, CMPM, EOR) and D (ADD, ADDA, ADDX).
//
// Everything but the register of bits 0-2 is fixed by KEY: the operation, the size, the
// direction, register n (bits 9-11) and the addressing mode.
#pragma once

#include "cpu68k/arith_flags.h"
#include "cpu68k/core.h"

namespace m68k {

namespace line9BD {

// Mode-7 sub-mode of a key (0 for modes 0-6, as the EA helpers expect).
constexpr int SubMode(uint32_t key) { return OpMode(key) == mExt ? OpReg(key) : 0; }
// Register, address-register or immediate source: the long forms that cost 2 more.
constexpr bool RegOrImm(uint32_t key) {
  return OpMode(key) <= mAn || (OpMode(key) == mExt && OpReg(key) == xImm);
}

// The cost of the forms with a source ea and a register destination (opmodes 0-3 and 7), the
// ones that also run threaded: CMPA 6 + EA; CMP 4 + EA, long 6 + EA; ADDA/SUBA.W 8 + EA; ADD/SUB
// 4 + EA; ADD/SUB.L and ADDA/SUBA.L 6 + EA, 8 + EA from a register or #imm.
template <uint32_t KEY>
constexpr int32_t SourceFormCycles() {
  constexpr int opmode = OpMode6(KEY), MODE = OpMode(KEY), X = SubMode(KEY);
  constexpr int SZ = opmode == 3 ? 2 : opmode == 7 ? 4 : SizeBytes(opmode);
  static_assert(opmode <= 3 || opmode == 7);
  if constexpr ((KEY >> 12) == 0xB) {
    if constexpr (opmode == 3 || opmode == 7) return 6 + EATime<SZ, MODE, X>();
    else return (SZ == 4 ? 6 : 4) + EATime<SZ, MODE, X>();
  } else {
    if constexpr (SZ == 4) return (RegOrImm(KEY) ? 8 : 6) + EATime<4, MODE, X>();
    else if constexpr (opmode == 3) return 8 + EATime<2, MODE, X>();
    else return 4 + EATime<SZ, MODE, X>();
  }
}

// ADD/SUB ea,Dn; ADD/SUB Dn,ea; ADDA/SUBA ea,An; ADDX/SUBX (SUB selects the line 9 forms).
template <uint32_t KEY, bool SUB>
M68K_INLINE void AddSub(uint32_t op) {
  constexpr int opmode = OpMode6(KEY), MODE = OpMode(KEY), X = SubMode(KEY);
  constexpr unsigned n = OpReg9(KEY);
  const unsigned r = OpReg(op);

  if constexpr (opmode == 3 || opmode == 7) {
    // ADDA/SUBA: 32-bit, the word source sign-extended; no flags.
    constexpr int SZ = opmode == 3 ? 2 : 4;
    uint32_t s = SignExtend<SZ>(ReadEA<SZ, MODE, X>(r));
    A(n) = SUB ? A(n) - s : A(n) + s;
    Charge(SourceFormCycles<KEY>());
  } else if constexpr (opmode <= 2) {
    // ea,Dn
    constexpr int SZ = SizeBytes(opmode);
    uint32_t s = ReadEA<SZ, MODE, X>(r);
    uint32_t res = SUB ? SubWithFlags<SZ>(s, D(n)) : AddWithFlags<SZ>(s, D(n));
    SetDn<SZ>(n, res);
    Charge(SourceFormCycles<KEY>());
  } else if constexpr (MODE == mDn) {
    // ADDX/SUBX Dy,Dx: y in bits 0-2, x = n.
    constexpr int SZ = SizeBytes(opmode - 4);
    uint32_t res = SUB ? SubExtendWithFlags<SZ>(D(r), D(n)) : AddExtendWithFlags<SZ>(D(r), D(n));
    SetDn<SZ>(n, res);
    Charge(SZ == 4 ? 8 : 4);
  } else if constexpr (MODE == mAn) {
    // ADDX/SUBX -(Ay),-(Ax): Ay is stored before Ax is read, so x = y steps the register twice.
    constexpr int SZ = SizeBytes(opmode - 4);
    uint32_t ay = A(r) - AddrStep<SZ>(r);
    uint32_t s = Read<SZ>(ay);
    A(r) = ay;
    uint32_t ax = A(n) - AddrStep<SZ>(n);
    uint32_t d = Read<SZ>(ax);
    Write<SZ>(ax, SUB ? SubExtendWithFlags<SZ>(s, d) : AddExtendWithFlags<SZ>(s, d));
    A(n) = ax;
    Charge(SZ == 4 ? 30 : 18);
  } else {
    // Dn,ea (memory)
    constexpr int SZ = SizeBytes(opmode - 4);
    const uint32_t s = D(n);
    ModifyMemory<SZ, MODE, X>(r, [s](uint32_t d) { return SUB ? SubWithFlags<SZ>(s, d) : AddWithFlags<SZ>(s, d); });
    Charge((SZ == 4 ? 12 : 8) + EATime<SZ, MODE, X>());
  }
}

}  // namespace line9BD

// SUB, SUBA, SUBX
template <uint32_t KEY>
void ExecLine9(uint32_t op) {
  line9BD::AddSub<KEY, true>(op);
}

// ADD, ADDA, ADDX
template <uint32_t KEY>
void ExecLineD(uint32_t op) {
  line9BD::AddSub<KEY, false>(op);
}

// CMP ea,Dn; CMPA ea,An; CMPM (Ay)+,(Ax)+; EOR Dn,ea
template <uint32_t KEY>
void ExecLineB(uint32_t op) {
  using namespace line9BD;
  constexpr int opmode = OpMode6(KEY), MODE = OpMode(KEY), X = SubMode(KEY);
  constexpr unsigned n = OpReg9(KEY);
  const unsigned r = OpReg(op);

  if constexpr (opmode == 3 || opmode == 7) {
    // CMPA: 32-bit comparison with the word source sign-extended.
    constexpr int SZ = opmode == 3 ? 2 : 4;
    // The source first: (An)+ / -(An) on An itself is compared after its update.
    const uint32_t s = SignExtend<SZ>(ReadEA<SZ, MODE, X>(r));
    CompareFlags<4>(s, A(n));
    Charge(SourceFormCycles<KEY>());
  } else if constexpr (opmode <= 2) {
    // CMP ea,Dn
    constexpr int SZ = SizeBytes(opmode);
    const uint32_t s = ReadEA<SZ, MODE, X>(r);
    CompareFlags<SZ>(s, D(n));
    Charge(SourceFormCycles<KEY>());
  } else if constexpr (MODE == mAn) {
    // CMPM (Ay)+,(Ax)+: the source is read (and Ay stepped) first.
    constexpr int SZ = SizeBytes(opmode - 4);
    uint32_t ay = A(r);
    uint32_t s = Read<SZ>(ay);
    A(r) = ay + AddrStep<SZ>(r);
    uint32_t ax = A(n);
    uint32_t d = Read<SZ>(ax);
    A(n) = ax + AddrStep<SZ>(n);
    CompareFlags<SZ>(s, d);
    Charge(SZ == 4 ? 20 : 12);
  } else if constexpr (MODE == mDn) {
    // EOR Dn,Dm
    constexpr int SZ = SizeBytes(opmode - 4);
    uint32_t res = D(r) ^ D(n);
    SetLogicFlags<SZ>(res);
    SetDn<SZ>(r, res);
    Charge(SZ == 4 ? 8 : 4);
  } else {
    // EOR Dn,ea (memory)
    constexpr int SZ = SizeBytes(opmode - 4);
    const uint32_t s = D(n);
    ModifyMemory<SZ, MODE, X>(r, [s](uint32_t d) {
      uint32_t res = d ^ s;
      SetLogicFlags<SZ>(res);
      return res;
    });
    Charge((SZ == 4 ? 12 : 8) + EATime<SZ, MODE, X>());
  }
}

// The threaded forms of ADD, SUB, ADDA, SUBA, CMP and CMPA with a memory or immediate source:
// see ReadSourceThreaded. SourceStep9BD is what follows the source read.
template <uint32_t KEY>
M68K_INLINE void SourceStep9BD(uint32_t v) {
  using namespace line9BD;
  constexpr int opmode = OpMode6(KEY);
  constexpr unsigned n = OpReg9(KEY);
  constexpr int LINE = int(KEY >> 12);
  constexpr bool SUB = LINE == 9;
  if constexpr (opmode == 3 || opmode == 7) {
    constexpr int SZ = opmode == 3 ? 2 : 4;
    const uint32_t s = SignExtend<SZ>(v);
    if constexpr (LINE == 0xB) CompareFlags<4>(s, A(n));
    else A(n) = SUB ? A(n) - s : A(n) + s;
  } else {
    constexpr int SZ = SizeBytes(opmode);
    if constexpr (LINE == 0xB) {
      CompareFlags<SZ>(v, D(n));
    } else {
      const uint32_t res = SUB ? SubWithFlags<SZ>(v, D(n)) : AddWithFlags<SZ>(v, D(n));
      SetDn<SZ>(n, res);
    }
  }
  Charge(SourceFormCycles<KEY>());
}

template <uint32_t KEY>
void ExecSourceThreaded9BD(uint32_t op) {
  constexpr int opmode = OpMode6(KEY);
  constexpr int SZ = opmode == 3 ? 2 : opmode == 7 ? 4 : SizeBytes(opmode);
  constexpr int LINE = int(KEY >> 12);
  constexpr Handler kPlain = LINE == 9 ? &ExecLine9<KEY> : LINE == 0xD ? &ExecLineD<KEY> : &ExecLineB<KEY>;
  ReadSourceThreaded<kPlain, SZ, OpMode(KEY), line9BD::SubMode(KEY)>(op, [](uint32_t v) { SourceStep9BD<KEY>(v); });
}

// The dispatch table entry of a line 9, B or D key: the forms with a memory or immediate source
// and a register destination run threaded.
template <uint32_t KEY>
constexpr Handler Line9BDHandler() {
  constexpr int opmode = OpMode6(KEY);
  constexpr Handler kThreaded = (KEY >> 12) == 9 ? &Threaded<&ExecLine9<KEY>>
                                : (KEY >> 12) == 0xD ? &Threaded<&ExecLineD<KEY>>
                                                     : &Threaded<&ExecLineB<KEY>>;
  if constexpr ((opmode <= 3 || opmode == 7) && OpMode(KEY) >= mInd) return &ExecSourceThreaded9BD<KEY>;
  else return kThreaded;
}

}  // namespace m68k
