// Branches, condition tests and quick operations: Scc, Bcc, DBcc under every condition and flag
// combination; BRA and BSR; taken branches out of every program region; Scc to memory; ADDQ and
// SUBQ on every destination; MOVEQ; the invalid encodings of lines 5 and 7.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

// One bus access seen by the device callbacks; the defaulted == lets a whole log be compared with
// a single EXPECT_EQ.
struct Access {
  char kind;  // 'R' or 'W'
  uint32_t addr, value;
  bool word;
  bool operator==(const Access& o) const = default;
};

// The illegal-instruction vector is pointed here in SetUp, so the invalid-encoding test can check
// that the PC lands on it.
constexpr uint32_t kIllegalHandler = 0x800;

class Branch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every read in $FF8000-$FFFFFF returns $7FFF and is logged with the value the CPU should see:
    // $7FFF for a word, $7F for a byte. Writes are only logged.
    m.AddDevice({0xFF8000, 0xFFFFFF,
                 [this](uint32_t a, bool word) {
                   log.push_back({'R', a, word ? 0x7FFFu : 0x7Fu, word});
                   return 0x7FFFu;
                 },
                 [this](uint32_t a, uint32_t v, bool word) { log.push_back({'W', a, v, word}); }});
    m.Install();
    prog = Program::Load("branch", 0x1000);
    m.LoadProgram(prog);
    // Vector 4, the long at address 16, holds the handler address; the handler is a single NOP.
    m.SetLong(4 * 4, kIllegalHandler);
    m.SetWord(kIllegalHandler, 0x4E71);
    ASSERT_EQ(m.Reset(0x8000, 0x1000), ResetDone);
  }

  // Runs the one instruction at `pc` in supervisor mode with the given CCR; returns its cycles.
  uint32_t Exec(uint32_t pc, uint16_t ccr) {
    M68000Context.ProgramCounter = pc;
    // $2700 keeps supervisor mode and interrupt mask 7; only the low five bits come from `ccr`.
    M68000Context.StatusReg = uint16_t(0x2700 | ccr);
    // The log is cleared before the step, so it holds only the accesses of this one instruction.
    log.clear();
    return m.Step();
  }
  uint32_t Exec(const char* label, uint16_t ccr = 0) { return Exec(prog.Sym(label), ccr); }
  // X, N, Z, V and C are the low five bits of the status register.
  static uint16_t CCR() { return M68000Context.StatusReg & 0x1F; }
  static uint32_t PC() { return M68000Context.ProgramCounter; }
  static uint32_t& D(int n) { return M68000Context.DataRegs[n]; }
  static uint32_t& A(int n) { return M68000Context.AddrRegs[n]; }
  // A size of 1 reads a byte, 2 a word, and anything else a long.
  uint32_t Mem(uint32_t a, int size) const { return size == 1 ? m.Byte(a) : size == 2 ? m.Word(a) : m.Long(a); }

  TestMachine m;
  Program prog;
  std::vector<Access> log;
};

// The conditions as the MC68000 manual defines them, on a CCR byte.
bool Holds(int cc, uint16_t ccr) {
  // Each flag is reduced to a bool, so the relations below compare truth values; for example GE
  // with N and V both set holds because n == v.
  const bool n = ccr & N, z = ccr & Z, v = ccr & V, c = ccr & Cf;
  switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;      // HI
    case 3: return c || z;        // LS
    case 4: return !c;            // CC
    case 5: return c;             // CS
    case 6: return !z;            // NE
    case 7: return z;             // EQ
    case 8: return !v;            // VC
    case 9: return v;             // VS
    case 10: return !n;           // PL
    case 11: return n;            // MI
    case 12: return n == v;       // GE
    case 13: return n != v;       // LT
    case 14: return n == v && !z; // GT
    default: return n != v || z;  // LE
  }
}

// ---------------------------------------------------------------- conditions

TEST_F(Branch, SccUnderEveryConditionAndFlagCombination) {
  for (int cc = 0; cc < 16; ++cc) {
    for (uint16_t ccr = 0; ccr < 32; ++ccr) {
      SCOPED_TRACE(testing::Message() << "cc " << cc << " ccr " << ccr);
      const bool t = Holds(cc, ccr);
      D(0) = 0x12345677;
      // The Scc instances start at scc_d0 and sit 16 bytes apart, one per condition. A true
      // condition costs 6 cycles and a false one 4; only the low byte of D0 changes, $77 becoming
      // $FF or $00.
      EXPECT_EQ(Exec(prog.Sym("scc_d0") + 16 * uint32_t(cc), ccr), t ? 6u : 4u);
      EXPECT_EQ(D(0), t ? 0x123456FFu : 0x12345600u);
      EXPECT_EQ(CCR(), ccr);
    }
  }
}

TEST_F(Branch, BccUnderEveryConditionAndFlagCombination) {
  for (int cc = 2; cc < 16; ++cc) {
    for (uint16_t ccr = 0; ccr < 32; ++ccr) {
      SCOPED_TRACE(testing::Message() << "cc " << cc << " ccr " << ccr);
      const bool t = Holds(cc, ccr);
      const uint32_t s = prog.Sym("bcc_s") + 16 * uint32_t(cc);
      EXPECT_EQ(Exec(s, ccr), t ? 10u : 8u);
      // A taken short branch lands 10 bytes past the opcode; a not-taken one steps over the 2-byte
      // opcode only.
      EXPECT_EQ(PC(), t ? s + 10 : s + 2);
      EXPECT_EQ(CCR(), ccr);
      const uint32_t w = prog.Sym("bcc_w") + 16 * uint32_t(cc);
      // The word form costs 10 cycles taken and 12 not taken. Not taken skips the displacement
      // word (w + 4); taken goes to w - $200.
      EXPECT_EQ(Exec(w, ccr), t ? 10u : 12u);
      EXPECT_EQ(PC(), t ? w - 0x200 : w + 4);
      EXPECT_EQ(CCR(), ccr);
    }
  }
}

TEST_F(Branch, DBccUnderEveryConditionFlagsAndCounter) {
  for (int cc = 0; cc < 16; ++cc) {
    for (uint16_t ccr = 0; ccr < 32; ++ccr) {
      // Only the low word of D2 is the counter; the $ABCD upper word must survive every case.
      // $8000 checks that the counter is not treated as signed: it becomes $7FFF and the branch is
      // still taken.
      for (uint32_t count : {0u, 1u, 0x8000u}) {
        SCOPED_TRACE(testing::Message() << "cc " << cc << " ccr " << ccr << " count " << count);
        const uint32_t at = prog.Sym("dbcc_d2") + 16 * uint32_t(cc);
        D(2) = 0xABCD0000 | count;
        const uint32_t cycles = Exec(at, ccr);
        if (Holds(cc, ccr)) {  // no decrement, past the displacement
          // The expected cost is 8 cycles for condition 0 (T) and 12 for the other true
          // conditions.
          EXPECT_EQ(cycles, cc == 0 ? 8u : 12u);
          EXPECT_EQ(D(2), 0xABCD0000 | count);
          EXPECT_EQ(PC(), at + 4);
        } else if (count == 0) {  // expired: falls through
          EXPECT_EQ(cycles, 14u);
          EXPECT_EQ(D(2), 0xABCDFFFFu);
          EXPECT_EQ(PC(), at + 4);
        } else {
          EXPECT_EQ(cycles, 10u);
          EXPECT_EQ(D(2), 0xABCD0000 | (count - 1));
          // When the condition is false and the counter does not expire, the branch goes back to
          // at - $40.
          EXPECT_EQ(PC(), at - 0x40);
        }
        EXPECT_EQ(CCR(), ccr);
      }
    }
  }
}

// ---------------------------------------------------------------- BRA and BSR

TEST_F(Branch, BraAndBsr) {
  struct Case {
    const char* label;
    uint32_t top;     // bits 24-31 of the PC
    int32_t target;   // from the opcode's address
    int32_t pushed;   // return address from the opcode's address; 0: no push
  } cases[] = {
      {"bra_s", 0, 0x40, 0},          {"bra_w", 0, -0x400, 0}, {"bra_self", 0, 0, 0}, {"bra_odd", 0, 1, 0},
      {"bsr_s", 0, 0x20, 2},          {"bsr_w", 0, 0x300, 4},
      {"bsr_s", 0xFF000000, 0x20, 2},  // the return address keeps all 32 bits of the PC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " " << std::hex << c.top);
    // ORing `top` into the address sets bits 24-31 of the PC, so the pushed return address is
    // checked at full width.
    const uint32_t at = c.top | prog.Sym(c.label);
    A(7) = 0x8000;
    // The return slot is cleared first, so a value left by an earlier case cannot satisfy the push
    // check.
    m.SetLong(0x7FFC, 0);
    // Every BSR case costs 18 cycles and every BRA case 10; X | Z goes in to show the flags are
    // untouched.
    EXPECT_EQ(Exec(at, X | Z), c.pushed ? 18u : 10u);
    EXPECT_EQ(PC(), at + uint32_t(c.target));
    EXPECT_EQ(CCR(), X | Z);
    if (c.pushed) {
      EXPECT_EQ(A(7), 0x7FFCu);
      EXPECT_EQ(m.Long(0x7FFC), at + uint32_t(c.pushed));
    } else {
      EXPECT_EQ(A(7), 0x8000u);  // also no exception for the odd target
    }
  }
}

TEST_F(Branch, TakenBranchOutOfEveryProgramRegionIsAFetchFault) {
  struct Case {
    const char* label;
    uint16_t ccr;
    uint32_t cycles;
  } cases[] = {{"far_bra", 0, 10}, {"far_bsr", 0, 18}, {"far_dbf", 0, 10}, {"far_beq", Z, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each far branch targets at - $2000. D0 = 5 lets DBF count down and branch, and far_beq is
    // given Z so that it is taken.
    const uint32_t at = prog.Sym(c.label);
    D(0) = 5;
    M68000Context.ProgramCounter = at;
    M68000Context.StatusReg = uint16_t(0x2700 | c.ccr);
    M68000Context.CycleCount = 0;
    // The run stops on the fetch at the target with ExecFetchFault; the cycle count holds only the
    // branch's own cost.
    EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
    EXPECT_EQ(PC(), at - 0x2000);
    EXPECT_EQ(M68000Context.CycleCount, c.cycles);
    // Running again at the bad PC faults once more without adding any cycles.
    EXPECT_EQ(M68000Execute(1000), ExecFetchFault);
    EXPECT_EQ(M68000Context.CycleCount, c.cycles);
  }
}

// ---------------------------------------------------------------- Scc to memory

TEST_F(Branch, SccToMemory) {
  struct Case {
    const char* label;
    uint16_t ccr;
    uint32_t a0, a7;  // before
    uint32_t byteAt;  // the byte written
    uint8_t value;
    uint32_t a0After, a7After, cycles;
  } cases[] = {
      {"st_ind", 0, 0x5000, 0x8000, 0x5000, 0xFF, 0x5000, 0x8000, 12},
      {"sne_ind", Z, 0x5000, 0x8000, 0x5000, 0x00, 0x5000, 0x8000, 12},
      {"st_postinc", 0, 0x5001, 0x8000, 0x5001, 0xFF, 0x5002, 0x8000, 12},
      {"st_predec", 0, 0x5001, 0x8000, 0x5000, 0xFF, 0x5000, 0x8000, 14},
      {"st_sp_postinc", 0, 0x5000, 0x7000, 0x7000, 0xFF, 0x5000, 0x7002, 12},
      {"sf_sp_predec", 0, 0x5000, 0x7000, 0x6FFE, 0x00, 0x5000, 0x6FFE, 14},
      {"st_disp", 0, 0x5000, 0x8000, 0x5010, 0xFF, 0x5000, 0x8000, 16},
      {"st_index", 0, 0x5000, 0x8000, 0x4FF3, 0xFF, 0x5000, 0x8000, 18},  // D1.W = -$0F
      {"st_absw", 0, 0x5000, 0x8000, 0x4000, 0xFF, 0x5000, 0x8000, 16},
      {"st_absl", 0, 0x5000, 0x8000, 0x14000, 0xFF, 0x5000, 0x8000, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The partner byte of the same word (address ^ 1) is also set to $5A, so any write that spills
    // outside the one byte is caught.
    m.SetByte(c.byteAt, 0x5A);
    m.SetByte(c.byteAt ^ 1, 0x5A);
    A(0) = c.a0, A(7) = c.a7, D(1) = 0x0001FFF1;
    EXPECT_EQ(Exec(c.label, c.ccr), c.cycles);
    EXPECT_EQ(m.Byte(c.byteAt), c.value);
    EXPECT_EQ(m.Byte(c.byteAt ^ 1), 0x5A);
    EXPECT_EQ(A(0), c.a0After);
    EXPECT_EQ(A(7), c.a7After);
    EXPECT_EQ(CCR(), c.ccr);
  }
  // The destination is written without being read first.
  A(0) = 0xFF8801;
  Exec("sne_ind", Z);
  EXPECT_EQ(log, (std::vector<Access>{{'W', 0xFF8801, 0x00, false}}));
}

// ---------------------------------------------------------------- ADDQ and SUBQ

// Costs by size (.B, .W, .L) and destination (Dn, An, (An), (An)+, -(An), d16(An), d8(An,Xn),
// abs.W, abs.L); ADDQ.W to An charges 4 where SUBQ.W charges 8.
constexpr int kAddqCosts[3][9] = {{4, 0, 12, 12, 14, 16, 18, 16, 20}, {4, 4, 12, 12, 14, 16, 18, 16, 20},
                                  {8, 8, 20, 20, 22, 24, 26, 24, 28}};
// A 0 marks byte size to An, which is invalid and skipped by the test. The two tables differ only
// for word to An.
constexpr int kSubqCosts[3][9] = {{4, 0, 12, 12, 14, 16, 18, 16, 20}, {4, 8, 12, 12, 14, 16, 18, 16, 20},
                                  {8, 8, 20, 20, 22, 24, 26, 24, 28}};

TEST_F(Branch, AddqSubqOnEveryDestination) {
  struct Op {
    const char* label;
    int size;
    bool sub;
    uint32_t q;
    const int (*costs)[9];
  } ops[] = {{"addq_b", 1, false, 3, kAddqCosts}, {"addq_w", 2, false, 3, kAddqCosts}, {"addq_l", 4, false, 3, kAddqCosts},
             {"subq_b", 1, true, 5, kSubqCosts},  {"subq_w", 2, true, 5, kSubqCosts},  {"subq_l", 4, true, 5, kSubqCosts}};
  const uint32_t kA2 = 0x3400, kD3 = 0x00010020;  // index D3.W = $20
  // Extension words per destination: d16(An), d8(An,Xn) and abs.W take one, abs.L takes two. The
  // PC check relies on these counts.
  const int ext[9] = {0, 0, 0, 0, 0, 1, 1, 1, 2};
  for (const Op& o : ops) {
    const int row = o.size == 1 ? 0 : o.size == 2 ? 1 : 2;
    const uint32_t mask = o.size == 1 ? 0xFF : o.size == 2 ? 0xFFFF : 0xFFFFFFFF;
    const uint32_t sz = uint32_t(o.size);
    for (int dst = 0; dst < 9; ++dst) {
      if (o.size == 1 && dst == 1) continue;
      // Operand values around the carry and overflow boundaries.
      for (uint32_t d : {0x00000000u, 0x00000002u, 0x7FFFFFFEu, 0x80000001u, 0xFFFFFFFEu, 0x0000007Eu, 0x00008003u,
                         0x000000FFu}) {
        SCOPED_TRACE(testing::Message() << o.label << " destination " << dst << " value " << std::hex << d);
        const uint32_t at = prog.Sym(o.label) + 16 * uint32_t(dst);
        // Where each mode puts the operand: -(An) at A2 - size; d16 at A2 + $10; the index form at
        // A2 + 2 + D3.W ($20); the absolute forms at $3500 and $13500.
        const uint32_t ea[9] = {0, 0, kA2, kA2, kA2 - sz, kA2 + 0x10, kA2 + 2 + 0x20, 0x3500, 0x13500};
        D(1) = 0xA5A5A5A5, A(1) = d, A(2) = kA2, D(3) = kD3;
        // For Dn the bits above the size keep the $A5 pattern, so a write past the size shows.
        // Memory operands get $5A filler over eight bytes so bytes past the operand can be
        // checked.
        if (dst == 0) D(1) = (0xA5A5A5A5 & ~mask) | (d & mask);
        else if (dst >= 2) m.SetLong(ea[dst], 0x5A5A5A5A), m.SetLong(ea[dst] + 4, 0x5A5A5A5A);
        if (dst >= 2) {
          if (o.size == 1) m.SetByte(ea[dst], uint8_t(d));
          else if (o.size == 2) m.SetWord(ea[dst], uint16_t(d));
          else m.SetLong(ea[dst], d);
        }
        // Odd values start with every flag set and even values with none, so each flag must be
        // written or, for An, kept.
        const uint16_t ccrIn = (d & 1) ? 0x1F : 0x00;

        EXPECT_EQ(Exec(at, ccrIn), uint32_t(o.costs[row][dst]));
        EXPECT_EQ(PC(), at + 2 + 2 * uint32_t(ext[dst]));
        EXPECT_EQ(A(2), dst == 3 ? kA2 + sz : dst == 4 ? kA2 - sz : kA2);
        // Byte size never reaches here, because byte to An is skipped above.
        if (dst == 1) {  // all 32 bits, no flag
          EXPECT_EQ(A(1), o.sub ? d - o.q : d + o.q);
          EXPECT_EQ(CCR(), ccrIn);
          continue;
        }
        // The result and flags at the operation size, from signed and unsigned arithmetic.
        const uint64_t u = d & mask;
        const int64_t s = o.size == 1 ? int8_t(d) : o.size == 2 ? int16_t(d) : int32_t(d);
        const int64_t sres = o.sub ? s - o.q : s + o.q;
        const bool carry = o.sub ? u < o.q : u + o.q > mask;
        const int64_t lim = int64_t(1) << (8 * o.size - 1);
        const bool overflow = sres < -lim || sres >= lim;
        const uint32_t res = uint32_t(o.sub ? u - o.q : u + o.q) & mask;
        if (dst == 0) {
          EXPECT_EQ(D(1), (0xA5A5A5A5 & ~mask) | res);
        } else {
          EXPECT_EQ(Mem(ea[dst], o.size), res);
          EXPECT_EQ(m.Byte(ea[dst] + sz), 0x5A);  // nothing past the operand
        }
        // mask ^ (mask >> 1) is the sign bit of the size, e.g. $8000 for a word. X is expected to
        // equal C.
        EXPECT_EQ(CCR(), (carry ? X | Cf : 0) | ((res & (mask ^ (mask >> 1))) ? N : 0) | (res == 0 ? Z : 0) |
                             (overflow ? V : 0));
      }
    }
  }
}

TEST_F(Branch, QuickOperationEdgeCases) {
  struct Case {
    const char* label;
    uint32_t d0, a0, a7;
    uint16_t ccrIn;
    uint32_t d0After, a0After, a7After;
    uint16_t ccrOut;
    uint32_t cycles;
    uint8_t byteAfter;  // the byte at $6000, $10 before
  } cases[] = {
      {"addq_l_8_d0", 1, 0, 0x8000, 0, 9, 0, 0x8000, 0, 8, 0x10},
      {"addq_w_1_a0", 0, 0xFFFF, 0x8000, X | Z, 0, 0x10000, 0x8000, X | Z, 4, 0x10},  // carries into the upper word
      {"subq_w_1_a0", 0, 0, 0x8000, Z, 0, 0xFFFFFFFF, 0x8000, Z, 8, 0x10},
      {"addq_l_1_a0", 0, 0xFFFFFFFF, 0x8000, 0, 0, 0, 0x8000, 0, 8, 0x10},
      {"subq_l_1_a0", 0, 0, 0x8000, 0, 0, 0xFFFFFFFF, 0x8000, 0, 8, 0x10},
      {"subq_l_1_d0", 0, 0, 0x8000, Z, 0xFFFFFFFF, 0, 0x8000, X | N | Cf, 8, 0x10},
      {"addq_b_1_d0", 0x123456FF, 0, 0x8000, N, 0x12345600, 0, 0x8000, X | Z | Cf, 4, 0x10},
      {"addq_w_1_d0", 0x00017FFF, 0, 0x8000, X | Cf, 0x00018000, 0, 0x8000, N | V, 4, 0x10},
      {"subq_b_1_d0", 0xFFFFFF80, 0, 0x8000, 0, 0xFFFFFF7F, 0, 0x8000, V, 4, 0x10},
      {"addq_b_sp_postinc", 0, 0, 0x6000, 0, 0, 0, 0x6002, 0, 12, 0x11},
      {"subq_b_sp_predec", 0, 0, 0x6002, 0, 0, 0, 0x6000, 0, 14, 0x0F},
      {"addq_b_a0_postinc", 0, 0x6000, 0x8000, 0, 0, 0x6001, 0x8000, 0, 12, 0x11},
      {"subq_b_a0_predec", 0, 0x6001, 0x8000, 0, 0, 0x6000, 0x8000, 0, 14, 0x0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    m.SetWord(0x6000, 0x1020);
    D(0) = c.d0, A(0) = c.a0, A(7) = c.a7;
    EXPECT_EQ(Exec(c.label, c.ccrIn), c.cycles);
    EXPECT_EQ(D(0), c.d0After);
    EXPECT_EQ(A(0), c.a0After);
    EXPECT_EQ(A(7), c.a7After);
    EXPECT_EQ(m.Byte(0x6000), c.byteAfter);
    EXPECT_EQ(m.Byte(0x6001), 0x20);
    EXPECT_EQ(CCR(), c.ccrOut);
  }
  // A memory operand is one read and one write at the same address.
  A(0) = 0xFF8802;
  // The device reads $7FFF; adding 1 writes $8001, which sets N and V. The read and the write hit
  // the same word.
  EXPECT_EQ(Exec("addq_w_ind", 0), 12u);
  EXPECT_EQ(log, (std::vector<Access>{{'R', 0xFF8802, 0x7FFF, true}, {'W', 0xFF8802, 0x8001, true}}));
  EXPECT_EQ(CCR(), N | V);
}

// ---------------------------------------------------------------- MOVEQ and invalid encodings

TEST_F(Branch, MoveqLeavesX) {
  D(3) = 5;
  // MOVEQ clears V and C and sets N and Z from the result, but X stays as it was: X | Z | V | C
  // becomes X | N, and N | V | C becomes Z.
  EXPECT_EQ(Exec("moveq_m1_d3", X | Z | V | Cf), 4u);
  EXPECT_EQ(D(3), 0xFFFFFFFFu);
  EXPECT_EQ(CCR(), X | N);
  D(0) = 0x12345678;
  EXPECT_EQ(Exec("moveq_0_d0", N | V | Cf), 4u);
  EXPECT_EQ(D(0), 0u);
  EXPECT_EQ(CCR(), Z);
}

TEST_F(Branch, InvalidEncodingsRaiseTheIllegalInstructionException) {
  for (const char* label : {"addq_b_an", "addq_w_pcdisp", "st_imm", "moveq_bit8"}) {
    SCOPED_TRACE(label);
    A(0) = 0x1234, D(0) = 0x5678, A(7) = 0x8000;
    // The exception costs 34 cycles. It pushes the address of the bad opcode at $7FFC and, below
    // it at $7FFA, the status register from before the exception, CCR included.
    EXPECT_EQ(Exec(label, X | Cf), 34u);
    EXPECT_EQ(PC(), kIllegalHandler);
    EXPECT_EQ(A(7), 0x7FFAu);
    EXPECT_EQ(m.Long(0x7FFC), prog.Sym(label));
    EXPECT_EQ(m.Word(0x7FFA), 0x2700 | X | Cf);
    // The bad instruction must leave A0 and D0 as they were.
    EXPECT_EQ(A(0), 0x1234u);
    EXPECT_EQ(D(0), 0x5678u);
  }
}

}  // namespace
