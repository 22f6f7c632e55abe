// Tables of single-instruction cases over an assembled program: each case names the label of one
// instruction, the registers, memory and CCR before it, and what must hold after it (changed
// registers, memory, CCR, cycles, and the PC just past the instruction, i.e. the next label).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu68k/m68000.h"
#include "harness.h"

namespace m68ktest {

enum RegId { rD0, rD1, rD2, rD3, rD4, rD5, rD6, rD7, rA0, rA1, rA2, rA3, rA4, rA5, rA6, rA7 };
struct RegVal {
  int reg;
  uint32_t value;
};
struct MemVal {
  uint32_t addr;
  int size;  // 1, 2, 4
  uint32_t value;
};

struct StepCase {
  const char* at;
  std::vector<RegVal> regs;  // before; the others hold Baseline()
  std::vector<MemVal> mem;   // before
  uint8_t ccr;               // before
  std::vector<RegVal> wantRegs;  // after; every register not listed must be unchanged
  std::vector<MemVal> wantMem;
  uint8_t wantCcr;
  uint32_t cycles;
};

// Register contents a case starts from unless it says otherwise: distinct data patterns, and
// address registers pointing at free RAM ($6000-$6700; A7, the supervisor stack, at $7000).
inline uint32_t Baseline(int reg) {
  if (reg < 8) return 0x5EED0000u + uint32_t(reg) * 0x1111u;
  return reg == rA7 ? 0x7000u : 0x6000u + uint32_t(reg - 8) * 0x100u;
}
inline uint32_t& Reg(int reg) {
  if (reg < 8) return M68000Context.DataRegs[reg & 7];
  return M68000Context.AddrRegs[(reg - 8) & 7];
}
inline const char* RegName(int reg) {
  static const char* names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7",
                                "A0", "A1", "A2", "A3", "A4", "A5", "A6", "A7"};
  return names[reg];
}

// The lowest symbol above `addr`: where the instruction at `addr` must leave the PC.
inline uint32_t NextSymbol(const Program& p, uint32_t addr) {
  uint32_t best = 0xFFFFFFFF;
  for (auto& [name, a] : p.symbols)
    if (a > addr && a < best) best = a;
  return best;
}

inline uint32_t ReadMem(const TestMachine& m, const MemVal& v) {
  return v.size == 1 ? m.Byte(v.addr) : v.size == 2 ? m.Word(v.addr) : m.Long(v.addr);
}
inline void WriteMem(TestMachine& m, const MemVal& v) {
  if (v.size == 1) m.SetByte(v.addr, uint8_t(v.value));
  else if (v.size == 2) m.SetWord(v.addr, uint16_t(v.value));
  else m.SetLong(v.addr, v.value);
}

// Puts the CPU at `pc` in supervisor mode with the baseline registers and the given CCR.
inline void StartAt(TestMachine& m, uint32_t pc, uint8_t ccr) {
  ASSERT_EQ(m.Reset(0x7000, pc), ResetDone);
  for (int r = 0; r < 16; ++r) Reg(r) = Baseline(r);
  M68000Context.StatusReg = uint16_t(0x2700 | ccr);
}

inline void RunStepCase(TestMachine& m, const Program& p, const StepCase& c, int index) {
  char trace[96];
  std::snprintf(trace, sizeof trace, "case %d at %s", index, c.at);
  SCOPED_TRACE(trace);
  uint32_t at = p.Sym(c.at);
  StartAt(m, at, c.ccr);
  for (auto& r : c.regs) Reg(r.reg) = r.value;
  for (auto& v : c.mem) WriteMem(m, v);
  uint32_t before[16];
  for (int r = 0; r < 16; ++r) before[r] = Reg(r);

  EXPECT_EQ(m.Step(), c.cycles);

  EXPECT_EQ(M68000Context.ProgramCounter, NextSymbol(p, at));
  EXPECT_EQ(M68000Context.StatusReg & 0x1F, c.wantCcr);
  for (int r = 0; r < 16; ++r) {
    uint32_t want = before[r];
    for (auto& w : c.wantRegs)
      if (w.reg == r) want = w.value;
    EXPECT_EQ(Reg(r), want) << RegName(r);
  }
  for (auto& v : c.wantMem) EXPECT_EQ(ReadMem(m, v), v.value) << "memory at " << std::hex << v.addr;
}

// A run of instructions starting at a label, stepped one at a time: the cycles of each, and the
// PC after the last one at the next label. Registers: A0 = $5000, A1 = $6000, D1 = 2, D0 = 0.
struct CostBlock {
  std::string at;
  std::vector<uint32_t> cycles;
};
inline void RunCostBlock(TestMachine& m, const Program& p, const CostBlock& b) {
  SCOPED_TRACE(b.at);
  uint32_t at = p.Sym(b.at);
  StartAt(m, at, 0);
  Reg(rA0) = 0x5000;
  Reg(rA1) = 0x6000;
  Reg(rD0) = 0;
  Reg(rD1) = 2;
  for (size_t i = 0; i < b.cycles.size(); ++i) EXPECT_EQ(m.Step(), b.cycles[i]) << "instruction " << i;
  EXPECT_EQ(M68000Context.ProgramCounter, NextSymbol(p, at));
}

// Runs one opcode word placed at $3000: it must take the illegal-instruction exception (vector
// at $10 -> $3800), stacking its own address, with 34 cycles and the CCR unchanged.
inline void ExpectIllegal(TestMachine& m, uint16_t op) {
  SCOPED_TRACE(testing::Message() << "opcode " << std::hex << op);
  m.SetLong(4 * 4, 0x3800);
  m.SetWord(0x3800, 0x4E71);
  m.SetWord(0x3000, op);
  m.SetLong(0x3002, 0x4E714E71);
  StartAt(m, 0x3000, 0x1F);
  EXPECT_EQ(m.Step(), 34u);
  EXPECT_EQ(M68000Context.ProgramCounter, 0x3800u);
  EXPECT_EQ(M68000Context.AddrRegs[7], 0x7000u - 6);
  EXPECT_EQ(m.Long(0x7000 - 4), 0x3000u);
  EXPECT_EQ(m.Word(0x7000 - 6), 0x271F);
}

}  // namespace m68ktest
