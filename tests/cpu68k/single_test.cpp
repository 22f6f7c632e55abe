// Single-operand and register instructions of line 4: NEGX, CLR, NEG, NOT, TST, NBCD, SWAP, EXT,
// TAS, CHK, LEA, PEA and MOVEM, run from assembled programs one instruction at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cpu68k/decode.h"
#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kIllegalHandler = 0x2000;
constexpr uint32_t kChkHandler = 0x2100;
constexpr uint32_t kDevice = 0xFF8000;

TS68000CONTEXT& Ctx() { return M68000Context; }

class Single : public ::testing::Test {
 protected:
  void SetUp() override {
    m.AddDevice({kDevice, kDevice + 0xFF,
                 [this](uint32_t a, bool word) {
                   Log(word ? "R.w" : "R.b", a, 0, false);
                   return word ? 0x1234u : 0x12u;
                 },
                 [this](uint32_t a, uint32_t v, bool word) { Log(word ? "W.w" : "W.b", a, v, true); }});
    m.Install();
    prog = Program::Load("single", 0x1000);
    m.LoadProgram(prog);
    ASSERT_EQ(m.Reset(0x8000, prog.Sym("slot")), ResetDone);
    m.SetLong(4 * 4, kIllegalHandler);
    m.SetLong(6 * 4, kChkHandler);
    for (uint32_t a : {kIllegalHandler, kChkHandler})
      for (uint32_t i = 0; i < 16; i += 2) m.SetWord(a + i, 0x4E71);
  }

  // Runs the instruction at `label` alone in supervisor mode with the given CCR; returns its cycles.
  uint32_t Run(const std::string& label, uint8_t ccr = 0) {
    Ctx().ProgramCounter = prog.Sym(label);
    Ctx().StatusReg = uint16_t(0x2700 | ccr);
    start = Ctx().CycleCount;
    log.clear();
    return m.Step();
  }
  uint8_t Ccr() const { return uint8_t(Ctx().StatusReg & 0x1F); }

  // Device accesses as text, with the cycle count seen by the handler (relative to the start of
  // the instruction): "W.w FF8000=0001 @8; ...".
  void Log(const char* kind, uint32_t a, uint32_t v, bool write) {
    char buf[64];
    if (write)
      std::snprintf(buf, sizeof buf, "%s %06X=%X @%u", kind, a, v, M68000GetCycleCount() - start);
    else
      std::snprintf(buf, sizeof buf, "%s %06X @%u", kind, a, M68000GetCycleCount() - start);
    if (!log.empty()) log += "; ";
    log += buf;
  }

  TestMachine m;
  Program prog;
  std::string log;
  uint32_t start = 0;
};

// ---------------------------------------------------------------- register forms: results and flags
TEST_F(Single, RegisterFormsResultsAndFlags) {
  struct Case {
    const char* label;
    uint32_t d0;
    uint8_t ccr;
    uint32_t d0Out;
    uint8_t ccrOut;
    uint32_t cycles;
  } cases[] = {
      // NEGX: X = C = borrow, Z only ever cleared.
      {"negxb_dn", 0x12345600, X | Z, 0x123456FF, X | N | Cf, 4},
      {"negxb_dn", 0x12345600, Z, 0x12345600, Z, 4},
      {"negxb_dn", 0x12345600, 0, 0x12345600, 0, 4},
      {"negxb_dn", 0x80, X, 0x7F, X | Cf, 4},
      {"negxb_dn", 0x80, Z, 0x80, X | N | V | Cf, 4},
      {"negxw_dn", 0xABCD8000, 0, 0xABCD8000, X | N | V | Cf, 4},
      {"negxl_dn", 1, X | Z, 0xFFFFFFFE, X | N | Cf, 6},
      {"negxl_dn", 0, Z, 0, Z, 6},
      // NEG: X = C = operand non-zero.
      {"negw_dn", 0x12348000, 0, 0x12348000, X | N | V | Cf, 4},
      {"negb_dn", 0xFF00, X | N | V | Cf, 0xFF00, Z, 4},
      {"negb_dn", 0x7F, Z, 0x81, X | N | Cf, 4},
      {"negl_dn", 1, 0, 0xFFFFFFFF, X | N | Cf, 6},
      // NOT, CLR, TST: V and C cleared, X kept.
      {"notb_dn", 0x1234560F, X | V | Cf, 0x123456F0, X | N, 4},
      {"notw_dn", 0x5555FFFF, 0, 0x55550000, Z, 4},
      {"notl_dn", 0, Z, 0xFFFFFFFF, N, 6},
      {"clrb_dn", 0x12345678, X | N | V | Cf, 0x12345600, X | Z, 4},
      {"clrw_dn", 0x12345678, 0, 0x12340000, Z, 4},
      {"clrl_dn", 0x12345678, X, 0, X | Z, 8},
      {"tstb_dn", 0x12345680, X | V | Cf, 0x12345680, X | N, 4},
      {"tstw_dn", 0x00010000, N, 0x00010000, Z, 4},
      {"tstl_dn", 0x00010000, Z, 0x00010000, 0, 4},
      {"tstl_dn", 0x80000000, 0, 0x80000000, N, 4},
      // NBCD: 0 - operand - X in packed decimal; N from the uncorrected difference, Z only cleared.
      {"nbcd_dn", 0xAB01, Z, 0xAB99, X | N | Cf, 6},
      {"nbcd_dn", 0xAB00, Z, 0xAB00, Z, 6},
      {"nbcd_dn", 0xAB00, 0, 0xAB00, 0, 6},
      {"nbcd_dn", 0x00, X, 0x99, X | N | Cf, 6},
      {"nbcd_dn", 0x45, 0, 0x55, X | N | Cf, 6},
      {"nbcd_dn", 0x99, X | Z, 0x00, X | Z | Cf, 6},
      {"nbcd_dn", 0x0A, V, 0x90, X | N | Cf, 6},
      // SWAP and EXT: N and Z of the whole result size.
      {"swap_d", 0x12345678, X | V | Cf, 0x56781234, X, 4},
      {"swap_d", 0x0000FFFF, 0, 0xFFFF0000, N, 4},
      {"swap_d", 0, 0, 0, Z, 4},
      {"extw_d", 0x12340080, X | Z, 0x1234FF80, X | N, 4},
      {"extw_d", 0xFFFF017F, Cf, 0xFFFF007F, 0, 4},
      {"extw_d", 0xFFFF1200, N, 0xFFFF0000, Z, 4},
      {"extl_d", 0x00008000, 0, 0xFFFF8000, N, 4},
      {"extl_d", 0xFFFF0000, 0, 0, Z, 4},
      // TAS: flags of the byte before bit 7 is set.
      {"tas_dn", 0x12345600, X | V | Cf, 0x12345680, X | Z, 4},
      {"tas_dn", 0x81, 0, 0x81, N, 4},
  };
  for (const auto& c : cases) {
    Ctx().DataRegs[0] = c.d0;
    uint32_t cycles = Run(c.label, c.ccr);
    SCOPED_TRACE(std::string(c.label) + " of " + std::to_string(c.d0));
    EXPECT_EQ(Ctx().DataRegs[0], c.d0Out);
    EXPECT_EQ(Ccr(), c.ccrOut);
    EXPECT_EQ(cycles, c.cycles);
  }
}

// ---------------------------------------------------------------- memory forms: result, addressing, cycles
TEST_F(Single, EveryModeOfTheSingleOperandInstructions) {
  // EAs for A0 = $3000, D1.W = $0010 (see `modes` in the program).
  struct Mode {
    const char* suffix;
    int32_t ea;  // -1: the data register D0; otherwise the address (-(A0): $3000 - size)
  } modes[] = {{"dn", -1},      {"ind", 0x3000},  {"pi", 0x3000},   {"pd", 0x3000},
               {"d16", 0x3008}, {"d8", 0x3012},   {"absw", 0x3020}, {"absl", 0x3024}};
  struct Op {
    const char* name;
    int size;
    uint32_t in, out;  // operand before and after (X = 0)
    uint32_t cycles[8];
  } ops[] = {
      {"negxb", 1, 0x12, 0xEE, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"negxw", 2, 0x1234, 0xEDCC, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"negxl", 4, 0x12345678, 0xEDCBA988, {6, 20, 20, 22, 24, 26, 24, 28}},
      {"clrb", 1, 0x12, 0, {4, 10, 10, 12, 14, 16, 14, 18}},
      {"clrw", 2, 0x1234, 0, {4, 10, 10, 12, 14, 16, 14, 18}},
      {"clrl", 4, 0x12345678, 0, {8, 20, 20, 22, 24, 26, 24, 28}},
      {"negb", 1, 0x12, 0xEE, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"negw", 2, 0x1234, 0xEDCC, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"negl", 4, 0x12345678, 0xEDCBA988, {6, 20, 20, 22, 24, 26, 24, 28}},
      {"notb", 1, 0x12, 0xED, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"notw", 2, 0x1234, 0xEDCB, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"notl", 4, 0x12345678, 0xEDCBA987, {6, 20, 20, 22, 24, 26, 24, 28}},
      {"tstb", 1, 0x12, 0x12, {4, 8, 8, 10, 12, 14, 12, 16}},
      {"tstw", 2, 0x1234, 0x1234, {4, 8, 8, 10, 12, 14, 12, 16}},
      {"tstl", 4, 0x12345678, 0x12345678, {4, 12, 12, 14, 16, 18, 16, 20}},
      {"nbcd", 1, 0x12, 0x88, {6, 12, 12, 14, 16, 18, 16, 20}},
      {"tas", 1, 0x12, 0x92, {4, 18, 18, 20, 22, 24, 22, 26}},
  };
  auto get = [&](uint32_t a, int size) -> uint32_t {
    return size == 1 ? m.Byte(a) : size == 2 ? m.Word(a) : m.Long(a);
  };
  auto set = [&](uint32_t a, int size, uint32_t v) {
    if (size == 1) m.SetByte(a, uint8_t(v));
    else if (size == 2) m.SetWord(a, uint16_t(v));
    else m.SetLong(a, v);
  };
  const uint32_t sizeMask[] = {0, 0xFF, 0xFFFF, 0, 0xFFFFFFFF};
  for (const auto& op : ops) {
    for (int i = 0; i < 8; ++i) {
      const Mode& md = modes[i];
      const std::string label = std::string(op.name) + "_" + md.suffix;
      SCOPED_TRACE(label);
      for (uint32_t a = 0x2FF0; a < 0x3030; ++a) m.SetByte(a, 0xA5);
      Ctx().AddrRegs[0] = 0x3000;
      Ctx().DataRegs[1] = 0xFFFF0010;
      uint32_t ea = uint32_t(md.ea);
      if (std::string(md.suffix) == "pd") ea -= uint32_t(op.size);
      if (md.ea < 0) Ctx().DataRegs[0] = (0xA5A5A5A5 & ~sizeMask[op.size]) | op.in;
      else set(ea, op.size, op.in);
      EXPECT_EQ(Run(label), op.cycles[i]);
      if (md.ea < 0) {
        EXPECT_EQ(Ctx().DataRegs[0], (0xA5A5A5A5 & ~sizeMask[op.size]) | op.out);
        continue;
      }
      EXPECT_EQ(get(ea, op.size), op.out);
      EXPECT_EQ(m.Byte(ea - 1), 0xA5);
      EXPECT_EQ(m.Byte(ea + uint32_t(op.size)), 0xA5);
      uint32_t a0 = 0x3000;
      if (std::string(md.suffix) == "pi") a0 += uint32_t(op.size);
      if (std::string(md.suffix) == "pd") a0 -= uint32_t(op.size);
      EXPECT_EQ(Ctx().AddrRegs[0], a0);
    }
  }
}

TEST_F(Single, ByteStepsOnTheStackPointerAreTwo) {
  struct Case {
    const char* label;
    uint32_t a7After, addr;
    uint8_t before, after;
  } cases[] = {{"tstb_pd7", 0x7FFE, 0x7FFE, 0x01, 0x01},
               {"tstb_pi7", 0x8002, 0x8000, 0x01, 0x01},
               {"nbcd_pd7", 0x7FFE, 0x7FFE, 0x01, 0x99},
               {"tas_pi7", 0x8002, 0x8000, 0x01, 0x81}};
  for (const auto& c : cases) {
    Ctx().AddrRegs[7] = 0x8000;
    m.SetByte(c.addr, c.before);
    m.SetByte(c.addr ^ 1, 0x5A);  // the other byte of the word stays
    Run(c.label);
    EXPECT_EQ(Ctx().AddrRegs[7], c.a7After) << c.label;
    EXPECT_EQ(m.Byte(c.addr), c.after) << c.label;
    EXPECT_EQ(m.Byte(c.addr ^ 1), 0x5A) << c.label;
  }
}

// One read and one write of the operand's size for read-modify-write; CLR only writes, TST only
// reads; TAS is an ordinary read followed by an ordinary write.
TEST_F(Single, BusAccessesOfMemoryOperands) {
  struct Case {
    const char* label;
    const char* accesses;
  } cases[] = {
      {"clrb_ind", "W.b FF8000=0 @0"},
      {"clrw_ind", "W.w FF8000=0 @0"},
      {"clrl_ind", "W.w FF8000=0 @0; W.w FF8002=0 @0"},
      {"tstw_ind", "R.w FF8000 @0"},
      {"negb_ind", "R.b FF8000 @0; W.b FF8000=EE @0"},
      {"notl_ind", "R.w FF8000 @0; R.w FF8002 @0; W.w FF8000=EDCB @0; W.w FF8002=EDCB @0"},
      {"nbcd_ind", "R.b FF8000 @0; W.b FF8000=88 @0"},
      {"tas_ind", "R.b FF8000 @0; W.b FF8000=92 @0"},
  };
  for (const auto& c : cases) {
    Ctx().AddrRegs[0] = kDevice;
    Run(c.label);
    EXPECT_EQ(log, c.accesses) << c.label;
  }
}

// ---------------------------------------------------------------- CHK
TEST_F(Single, ChkBoundsFlagsAndExceptionFrame) {
  struct Case {
    uint32_t d1;
    uint16_t bound;
    uint8_t ccr;
    bool trap;
    uint8_t ccrOut;
  } cases[] = {
      {0xFFFF, 5, X | Z | V | Cf, true, X | N},  // negative: N = 1
      {0x8000, 0x7FFF, 0, true, N},
      {5, 5, X | N | Z | V | Cf, false, X},  // at the bound: no trap, N Z V C cleared
      {0, 0, Z, false, 0},
      {0x12340003, 5, 0, false, 0},  // only the low word counts
      {6, 5, N | Z, true, 0},        // above the bound: N = 0
      {0, 0xFFFF, Z, true, 0},       // bound -1, register 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.d1) + " against " + std::to_string(c.bound));
    Ctx().AddrRegs[7] = 0x8000;
    Ctx().DataRegs[1] = c.d1;
    Ctx().DataRegs[2] = 0xFFFF0000u | c.bound;
    uint32_t cycles = Run("chk_dn", c.ccr);
    EXPECT_EQ(Ccr(), c.ccrOut);
    EXPECT_EQ(Ctx().DataRegs[1], c.d1);
    if (c.trap) {
      EXPECT_EQ(cycles, 40u);
      EXPECT_EQ(Ctx().ProgramCounter, kChkHandler);
      EXPECT_EQ(Ctx().AddrRegs[7], 0x7FFAu);
      EXPECT_EQ(m.Word(0x7FFA), 0x2700 | c.ccrOut);
      EXPECT_EQ(m.Long(0x7FFC), prog.Sym("chk_ind"));
    } else {
      EXPECT_EQ(cycles, 10u);
      EXPECT_EQ(Ctx().ProgramCounter, prog.Sym("chk_ind"));
      EXPECT_EQ(Ctx().AddrRegs[7], 0x8000u);
    }
  }
}

TEST_F(Single, ChkEveryModeStacksTheNextInstruction) {
  // Bound 5 everywhere; the register holds 3 (no trap) or 7 (trap).
  struct Case {
    const char* label;
    const char* next;
    uint32_t bound;  // address of the bound in memory, 0 for none
    uint32_t cycles;
  } cases[] = {{"chk_dn", "chk_ind", 0, 10},         {"chk_ind", "chk_pi", 0x3000, 14},
               {"chk_pi", "chk_pd", 0x3000, 14},     {"chk_pd", "chk_d16", 0x2FFE, 16},
               {"chk_d16", "chk_d8", 0x3008, 18},    {"chk_d8", "chk_absw", 0x3012, 20},
               {"chk_absw", "chk_absl", 0x3020, 18}, {"chk_absl", "chk_pcd", 0x3024, 22},
               {"chk_pcd", "chk_pcx", 0, 18},        {"chk_pcx", "chk_imm", 0, 20},
               {"chk_imm", "chk_d5", 0, 14}};
  for (const auto& c : cases) {
    for (uint32_t value : {3u, 7u}) {
      SCOPED_TRACE(std::string(c.label) + " with " + std::to_string(value));
      const bool trap = value > 5;
      Ctx().AddrRegs[0] = 0x3000;
      Ctx().AddrRegs[7] = 0x8000;
      Ctx().DataRegs[1] = value;
      Ctx().DataRegs[2] = 5;
      Ctx().DataRegs[3] = 0x10;
      Ctx().DataRegs[4] = 0;
      if (c.bound) m.SetWord(c.bound, 5);
      EXPECT_EQ(Run(c.label), c.cycles + (trap ? 30 : 0));
      EXPECT_EQ(Ctx().ProgramCounter, trap ? kChkHandler : prog.Sym(c.next));
      if (trap) {
        EXPECT_EQ(m.Long(0x7FFC), prog.Sym(c.next));
      }
    }
  }
}

TEST_F(Single, ChkChecksTheRegisterOfItsOpcode) {
  Ctx().DataRegs[1] = 100;
  Ctx().DataRegs[5] = 3;
  EXPECT_EQ(Run("chk_d5"), 14u);
  EXPECT_EQ(Ctx().ProgramCounter, prog.Sym("chk_next"));
  Ctx().DataRegs[1] = 3;
  Ctx().DataRegs[5] = 9;
  EXPECT_EQ(Run("chk_d5"), 44u);
  EXPECT_EQ(Ctx().ProgramCounter, kChkHandler);
}

// ---------------------------------------------------------------- LEA and PEA
TEST_F(Single, LeaLoadsTheAddressAndKeepsTheFlags) {
  const uint32_t target = prog.Sym("lea_target");
  struct Case {
    const char* label;
    int reg;
    uint32_t value, cycles;
  } cases[] = {{"lea_ind", 2, 0x3000, 4},         {"lea_d16", 2, 0x2FF8, 8},
               {"lea_d8w", 2, 0x300E, 12},        {"lea_d8l", 2, 0xFFFF3014, 12},
               {"lea_absw", 2, 0xFFFF8000, 8},    {"lea_absl", 2, 0x12345678, 12},
               {"lea_pcd", 2, target, 8},         {"lea_pcx", 2, target + 0x10, 12},
               {"lea_a5", 5, 0x3002, 8},          {"lea_sp", 7, 0x8004, 8}};
  for (const auto& c : cases) {
    Ctx().AddrRegs[1] = 0x3000;
    Ctx().AddrRegs[2] = 0;
    Ctx().AddrRegs[7] = 0x8000;
    Ctx().DataRegs[1] = 0xFFFF0010;
    EXPECT_EQ(Run(c.label, X | N | Z | V | Cf), c.cycles) << c.label;
    EXPECT_EQ(Ctx().AddrRegs[c.reg], c.value) << c.label;
    EXPECT_EQ(Ccr(), X | N | Z | V | Cf) << c.label;
  }
}

TEST_F(Single, PeaPushesTheAddress) {
  const uint32_t target = prog.Sym("lea_target");
  struct Case {
    const char* label;
    uint32_t value, cycles;
  } cases[] = {{"pea_ind", 0x3000, 12},      {"pea_d16", 0x2FF8, 16},     {"pea_d8w", 0x300E, 20},
               {"pea_absw", 0xFFFF8000, 16}, {"pea_absl", 0x12345678, 20}, {"pea_pcd", target, 16},
               {"pea_pcx", target + 0x10, 20}, {"pea_sp", 0x8000, 12}};
  for (const auto& c : cases) {
    Ctx().AddrRegs[1] = 0x3000;
    Ctx().AddrRegs[7] = 0x8000;
    Ctx().DataRegs[1] = 0xFFFF0010;
    EXPECT_EQ(Run(c.label, Z), c.cycles) << c.label;
    EXPECT_EQ(Ctx().AddrRegs[7], 0x7FFCu) << c.label;
    EXPECT_EQ(m.Long(0x7FFC), c.value) << c.label;
    EXPECT_EQ(Ccr(), Z) << c.label;
  }
}

// ---------------------------------------------------------------- MOVEM
TEST_F(Single, MovemSavesAndRestoresTheRegisterFile) {
  auto fill = [] {
    for (int i = 0; i < 8; ++i) Ctx().DataRegs[i] = 0xD0000000u + uint32_t(i) * 0x01010101u;
    for (int i = 0; i < 7; ++i) Ctx().AddrRegs[i] = 0xA0000000u + uint32_t(i) * 0x01010101u;
  };
  fill();
  Ctx().AddrRegs[7] = 0x8000;
  EXPECT_EQ(Run("mm_save", X | Z), 8u + 15 * 8);
  EXPECT_EQ(Ctx().AddrRegs[7], 0x8000u - 60);
  for (int i = 0; i < 15; ++i) {
    uint32_t want = i < 8 ? Ctx().DataRegs[i] : Ctx().AddrRegs[i - 8];
    EXPECT_EQ(m.Long(0x8000 - 60 + 4 * uint32_t(i)), want) << "register " << i;
  }
  EXPECT_EQ(Ccr(), X | Z);
  for (auto& r : Ctx().DataRegs) r = 0;
  for (int i = 0; i < 7; ++i) Ctx().AddrRegs[i] = 0;
  EXPECT_EQ(Run("mm_restore"), 12u + 15 * 8);
  EXPECT_EQ(Ctx().AddrRegs[7], 0x8000u);
  uint32_t d[8], a[7];
  std::copy(Ctx().DataRegs, Ctx().DataRegs + 8, d);
  std::copy(Ctx().AddrRegs, Ctx().AddrRegs + 7, a);
  fill();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(d[i], Ctx().DataRegs[i]) << "D" << i;
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], Ctx().AddrRegs[i]) << "A" << i;
}

TEST_F(Single, MovemOrderAndBaseRegister) {
  // Word loads are sign-extended into the whole register, data registers included.
  Ctx().AddrRegs[0] = 0x3000;
  Ctx().DataRegs[0] = 0x12345678;
  Ctx().AddrRegs[1] = 0xFFFFFFFF;
  m.SetWord(0x3000, 0x8000);
  m.SetWord(0x3002, 0x0001);
  EXPECT_EQ(Run("mm_wsext"), 12u + 2 * 4);
  EXPECT_EQ(Ctx().DataRegs[0], 0xFFFF8000u);
  EXPECT_EQ(Ctx().AddrRegs[1], 1u);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x3004u);

  // -(An) with An in the list stores An's value from before the instruction.
  Ctx().AddrRegs[0] = 0x3000;
  EXPECT_EQ(Run("mm_wself"), 8u + 4);
  EXPECT_EQ(m.Word(0x2FFE), 0x3000);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x2FFEu);

  // -(A7): A7 first, with its value from before the instruction.
  Ctx().AddrRegs[7] = 0x8000;
  Ctx().DataRegs[0] = 0x1111ABCD;
  EXPECT_EQ(Run("mm_sp_pd"), 8u + 2 * 4);
  EXPECT_EQ(m.Word(0x7FFE), 0x8000);
  EXPECT_EQ(m.Word(0x7FFC), 0xABCD);
  EXPECT_EQ(Ctx().AddrRegs[7], 0x7FFCu);

  // (An)+ writes An back after the last transfer, over the value loaded into it; (An) keeps it.
  m.SetLong(0x3000, 0x11111111);
  m.SetLong(0x3004, 0x22222222);
  Ctx().AddrRegs[0] = 0x3000;
  EXPECT_EQ(Run("mm_lpiself"), 12u + 2 * 8);
  EXPECT_EQ(Ctx().DataRegs[0], 0x11111111u);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x3008u);
  Ctx().AddrRegs[0] = 0x3000;
  EXPECT_EQ(Run("mm_lindself"), 12u + 2 * 8);
  EXPECT_EQ(Ctx().DataRegs[0], 0x11111111u);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x22222222u);

  // Empty masks: base cost only, An written back unchanged, no memory touched.
  m.SetLong(0x2FFC, 0x5A5A5A5A);
  Ctx().AddrRegs[0] = 0x3000;
  EXPECT_EQ(Run("mm_empty_pd"), 8u);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x3000u);
  EXPECT_EQ(m.Long(0x2FFC), 0x5A5A5A5Au);
  EXPECT_EQ(Run("mm_empty_pi"), 12u);
  EXPECT_EQ(Ctx().AddrRegs[0], 0x3000u);

  // Mask order: D0 first at the lowest address; in the -(An) form the same memory image.
  for (const char* label : {"mm_order", "mm_order_pd"}) {
    const bool pd = std::string(label) == "mm_order_pd";
    Ctx().DataRegs[0] = 0xD0;
    Ctx().DataRegs[3] = 0xD3;
    Ctx().AddrRegs[2] = 0xA2;
    Ctx().AddrRegs[0] = pd ? 0x3010 : 0x3004;
    EXPECT_EQ(Run(label), 8u + 3 * 8) << label;
    EXPECT_EQ(m.Long(0x3004), 0xD0u) << label;
    EXPECT_EQ(m.Long(0x3008), 0xD3u) << label;
    EXPECT_EQ(m.Long(0x300C), 0xA2u) << label;
    EXPECT_EQ(Ctx().AddrRegs[0], 0x3004u) << label;
  }

  // PC-relative: based at the address of the displacement word, after the mask.
  Ctx().DataRegs[0] = 0xFFFFFFFF;
  EXPECT_EQ(Run("mm_pcrel"), 16u + 2 * 4);
  EXPECT_EQ(Ctx().DataRegs[0], 0x1234u);
  EXPECT_EQ(Ctx().DataRegs[1], 0x5678u);
}

// Long loads of every shape of mask: runs of one to sixteen registers, with and without gaps,
// each register taking the long at its place in the block and the others left alone.
TEST_F(Single, MovemLongLoadFillsExactlyTheMaskedRegisters) {
  const uint32_t maskWord = prog.Sym("mm_runs") + 2;
  const uint32_t block = 0x3000;
  for (uint32_t k = 0; k < 16; ++k) m.SetLong(block + 4 * k, 0x10000000u * (k + 1) + 0x00C0FFEEu + k);
  for (uint32_t mask : {0x0001u, 0x0003u, 0x0007u, 0x000Fu, 0x001Fu, 0x003Fu, 0x007Fu, 0x00FFu, 0x01FFu, 0x7FFFu,
                        0xFFFFu, 0x8000u, 0x5555u, 0xAAAAu, 0x00F7u, 0x7EFFu, 0x3C3Cu, 0x0E70u, 0xF00Fu, 0x7BDEu,
                        0x9F81u}) {
    for (int i = 0; i < 8; ++i) Ctx().DataRegs[i] = 0x5E000000u + uint32_t(i);
    for (int i = 0; i < 8; ++i) Ctx().AddrRegs[i] = 0x5E000008u + uint32_t(i);
    Ctx().AddrRegs[6] = block;
    const uint32_t a7 = Ctx().AddrRegs[7];
    m.SetWord(maskWord, uint16_t(mask));
    uint32_t n = 0;
    for (uint32_t b = mask; b; b &= b - 1) ++n;
    EXPECT_EQ(Run("mm_runs"), 12u + 8 * n) << std::hex << mask;
    uint32_t k = 0;
    for (int i = 0; i < 16; ++i) {
      const uint32_t got = i < 8 ? Ctx().DataRegs[i] : Ctx().AddrRegs[i - 8];
      uint32_t want = i < 8 ? 0x5E000000u + uint32_t(i) : i == 14 ? block : i == 15 ? a7 : 0x5E000000u + uint32_t(i);
      if (mask >> i & 1) want = m.Long(block + 4 * k++);
      EXPECT_EQ(got, want) << std::hex << "mask " << mask << " register " << std::dec << i;
    }
  }
}

TEST_F(Single, MovemBaseCostsByMode) {
  const uint32_t table = prog.Sym("mm_table");
  struct Case {
    const char* label;
    bool store;
    uint32_t ea, a0After, cycles;
  } cases[] = {
      {"ms_ind", true, 0x3000, 0x3000, 8},   {"ms_pd", true, 0x2FF8, 0x2FF8, 8},
      {"ms_d16", true, 0x3008, 0x3000, 12},  {"ms_d8", true, 0x3012, 0x3000, 14},
      {"ms_absw", true, 0x3020, 0x3000, 12}, {"ms_absl", true, 0x3024, 0x3000, 16},
      {"ml_ind", false, 0x3000, 0x3000, 12}, {"ml_pi", false, 0x3000, 0x3008, 12},
      {"ml_d16", false, 0x3008, 0x3000, 16}, {"ml_d8", false, 0x3012, 0x3000, 18},
      {"ml_absw", false, 0x3020, 0x3000, 16}, {"ml_absl", false, 0x3024, 0x3000, 20},
      {"ml_pcd", false, table, 0x3000, 16},  {"ml_pcx", false, table, 0x3000, 18},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Ctx().AddrRegs[0] = 0x3000;
    Ctx().DataRegs[1] = 0xFFFF0010;
    Ctx().DataRegs[3] = 0;
    if (c.store) {
      Ctx().DataRegs[2] = 0x22222222;
      Ctx().DataRegs[4] = 0x44444444;
    } else {
      Ctx().DataRegs[2] = Ctx().DataRegs[4] = 0;
      if (c.ea != table) {
        m.SetLong(c.ea, 0x12345678);
        m.SetLong(c.ea + 4, 0x9ABCDEF0);
      }
    }
    EXPECT_EQ(Run(c.label), c.cycles + 2 * 8);
    EXPECT_EQ(Ctx().AddrRegs[0], c.a0After);
    if (c.store) {
      EXPECT_EQ(m.Long(c.ea), 0x22222222u);
      EXPECT_EQ(m.Long(c.ea + 4), 0x44444444u);
    } else {
      EXPECT_EQ(Ctx().DataRegs[2], 0x12345678u);
      EXPECT_EQ(Ctx().DataRegs[4], 0x9ABCDEF0u);
    }
  }
}

// A region handler sees each register's cycles as it is transferred: charged before the write in
// the -(An) form, after the bus access otherwise; the base cost comes at the end.
TEST_F(Single, MovemChargesPerRegisterAsItGoes) {
  struct Case {
    const char* label;
    uint32_t a0;
    const char* accesses;
    uint32_t cycles;
  } cases[] = {
      {"mc_store_l", kDevice,
       "W.w FF8000=0 @0; W.w FF8002=D0 @0; W.w FF8004=0 @8; W.w FF8006=D1 @8; W.w FF8008=0 @16; "
       "W.w FF800A=D2 @16",
       32},
      {"mc_store_w", kDevice, "W.w FF8000=D0 @0; W.w FF8002=D1 @4; W.w FF8004=D2 @8", 20},
      {"mc_pd_l", kDevice + 0x10,
       "W.w FF800C=0 @8; W.w FF800E=D2 @8; W.w FF8008=0 @16; W.w FF800A=D1 @16; W.w FF8004=0 @24; "
       "W.w FF8006=D0 @24",
       32},
      {"mc_load_l", kDevice,
       "R.w FF8000 @0; R.w FF8002 @0; R.w FF8004 @8; R.w FF8006 @8; R.w FF8008 @16; R.w FF800A @16", 36},
      {"mc_load_w", kDevice, "R.w FF8000 @0; R.w FF8002 @4; R.w FF8004 @8", 24},
  };
  for (const auto& c : cases) {
    Ctx().AddrRegs[0] = c.a0;
    for (int i = 0; i < 3; ++i) Ctx().DataRegs[i] = 0xD0u + uint32_t(i);
    EXPECT_EQ(Run(c.label), c.cycles) << c.label;
    EXPECT_EQ(log, c.accesses) << c.label;
  }
  EXPECT_EQ(Ctx().DataRegs[0], 0x1234u);  // mc_load_w: words $1234, sign-extended
  EXPECT_EQ(Ctx().AddrRegs[0], kDevice);
}

// ---------------------------------------------------------------- invalid forms
TEST_F(Single, InvalidFormsRaiseTheIllegalInstructionException) {
  const uint16_t opcodes[] = {
      0x4008, 0x403A, 0x403C,  // NEGX.B An, d16(PC), #imm
      0x4248, 0x42C0, 0x4488,  // CLR.W An, MOVE from CCR, NEG.L An
      0x467B, 0x4808, 0x4848,  // NOT.W d8(PC,Xn), NBCD An, PEA An
      0x4858, 0x4860, 0x487C,  // PEA (An)+, -(An), #imm
      0x4898, 0x48BA, 0x48C8,  // MOVEM to (An)+, to d16(PC), to An
      0x49C0, 0x4A08, 0x4A3A,  // EXTB.L, TST.B An, TST.B d16(PC)
      0x4A7C, 0x4AC8, 0x4AFA,  // TST.W #imm, TAS An, TAS d16(PC)
      0x4AFB, 0x4AFC, 0x4C00,  // TAS d8(PC,Xn), ILLEGAL, MULU.L
      0x4C40, 0x4C80, 0x4C88,  // DIVU.L, MOVEM from Dn, from An
      0x4CA0, 0x4CBC, 0x4100,  // MOVEM from -(An), from #imm, CHK.L
      0x4140, 0x4378, 0x4188,  // $4100-$417F + n x $200, CHK An
      0x41C0, 0x41C8, 0x41D8,  // LEA Dn, An, (An)+
      0x41E0, 0x41FC, 0x4FFC,  // LEA -(An), #imm, #imm to A7
  };
  for (uint16_t op : opcodes) {
    m.SetWord(prog.Sym("slot"), op);
    Ctx().AddrRegs[7] = 0x8000;
    EXPECT_EQ(Run("slot"), 34u) << std::hex << op;
    EXPECT_EQ(Ctx().ProgramCounter, kIllegalHandler) << std::hex << op;
    EXPECT_EQ(m.Long(0x7FFC), prog.Sym("slot")) << std::hex << op;
  }
}

// The single-operand classifier's share of line 4, and no opcode claimed by both halves.
TEST_F(Single, ClassifierCountsAndShare) {
  unsigned handlers = 0, opcodes = 0;
  for (uint32_t op = 0x4000; op < 0x5000; ++op) {
    uint32_t k = m68k::ClassifyLine4Single(op);
    if (k == m68k::kIllegalKey) continue;
    ++opcodes;
    if (k == op) ++handlers;
    EXPECT_EQ(m68k::ClassifyLine4System(op), m68k::kIllegalKey) << std::hex << op;
  }
  EXPECT_EQ(handlers, 318u);
  EXPECT_EQ(opcodes, 1690u);
}

}  // namespace
