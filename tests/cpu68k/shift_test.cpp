// Shifts and rotates (opcode line E): register forms with immediate and register counts, the
// memory form, condition codes at the edges and cycle costs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu68k/decode.h"
#include "harness.h"

using namespace m68ktest;

namespace {

enum Op { ASL, ASR, LSL, LSR, ROL, ROR, ROXL, ROXR };
const char* const kOpName[] = {"asl", "asr", "lsl", "lsr", "rol", "ror", "roxl", "roxr"};
const char kSizeName[] = {'b', 'w', 'l'};
const int kSizeBytes[] = {1, 2, 4};

struct Outcome {
  uint32_t value;
  uint16_t ccr;
};

// Reference: the operation applied one bit at a time, as the manual defines each step.
Outcome Reference(Op op, int bytes, uint32_t v, unsigned n, bool x) {
  const unsigned bits = unsigned(bytes) * 8;
  const uint32_t msb = 1u << (bits - 1);
  const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  v &= mask;
  bool c = false, ovf = false;
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t old = v;
    switch (op) {
      case ASL:
      case LSL:
        c = old & msb;
        v = (old << 1) & mask;
        if (op == ASL && ((v ^ old) & msb)) ovf = true;
        x = c;
        break;
      case ASR:
        c = old & 1;
        v = (old >> 1) | (old & msb);
        x = c;
        break;
      case LSR:
        c = old & 1;
        v = old >> 1;
        x = c;
        break;
      case ROL:
        c = old & msb;
        v = ((old << 1) | (c ? 1 : 0)) & mask;
        break;
      case ROR:
        c = old & 1;
        v = (old >> 1) | (c ? msb : 0);
        break;
      case ROXL:
        c = old & msb;
        v = ((old << 1) | (x ? 1 : 0)) & mask;
        x = c;
        break;
      case ROXR:
        c = old & 1;
        v = (old >> 1) | (x ? msb : 0);
        x = c;
        break;
    }
  }
  if (n == 0) c = (op == ROXL || op == ROXR) ? x : false;
  uint16_t ccr = uint16_t((x ? X : 0) | ((v & msb) ? N : 0) | (v == 0 ? Z : 0) | (ovf ? V : 0) | (c ? Cf : 0));
  return {v, ccr};
}

std::string Label(Op op, int sizeIndex, const std::string& suffix) {
  return std::string(kOpName[op]) + "_" + kSizeName[sizeIndex] + "_" + suffix;
}

class Shift : public ::testing::Test {
 protected:
  void SetUp() override {
    m.Install();
    prog = Program::Load("shift", 0x1000);
    m.LoadProgram(prog);
    m.SetLong(4 * 4, 0x2000);  // illegal-instruction handler
    m.SetWord(0x2000, 0x4E71);
    ASSERT_EQ(m.Reset(0x8000, prog.Sym("prog_end")), ResetDone);
  }

  // Runs the one instruction at `label` with the given CCR (supervisor mode, IPL 7).
  uint32_t RunAt(const std::string& label, uint16_t ccr) {
    M68000Context.ProgramCounter = prog.Sym(label);
    M68000Context.StatusReg = uint16_t(0x2700 | ccr);
    return m.Step();
  }
  uint16_t Ccr() const { return M68000Context.StatusReg & 0x1F; }
  uint32_t& D(int r) { return M68000Context.DataRegs[r]; }
  uint32_t& A(int r) { return M68000Context.AddrRegs[r]; }

  TestMachine m;
  Program prog;
};

// Operands that exercise every edge: zero, all ones, only the sign, only bit 0, alternating
// patterns with either sign, and one with only the bit below the sign (ASL overflow).
const uint32_t kValues[] = {0x00000000, 0xFFFFFFFF, 0x80808080, 0x01010101,
                            0xA5A5A5A5, 0x5A5A5A5A, 0x40004000, 0xC3C3C33C};

TEST_F(Shift, RegisterCountMatchesBitSerialModel) {
  for (int op = ASL; op <= ROXR; ++op) {
    for (int si = 0; si < 3; ++si) {
      const int bytes = kSizeBytes[si];
      const unsigned bits = unsigned(bytes) * 8;
      const std::string label = Label(Op(op), si, "r");
      // Raw count-register values: the counts that matter, and values above 63 (modulo 64).
      const uint32_t counts[] = {0,  1,  bits - 1, bits, bits + 1, 31, 32, 63,
                                 64, 64 + bits + 1, 0xFFFFFFC1u, 0x12345640u | 33};
      for (uint32_t raw : counts) {
        const unsigned n = raw & 63;
        for (uint32_t v : kValues) {
          for (int x = 0; x <= 1; ++x) {
            // Start with N, Z, V, C all set so that every flag the instruction clears shows.
            const uint16_t ccrIn = uint16_t((x ? X : 0) | N | Z | V | Cf);
            D(0) = v;
            D(1) = raw;
            const uint32_t cycles = RunAt(label, ccrIn);
            const Outcome want = Reference(Op(op), bytes, v, n, x);
            const uint32_t keep = bytes == 4 ? 0 : (bytes == 2 ? 0xFFFF0000u : 0xFFFFFF00u);
            SCOPED_TRACE(label + " count " + std::to_string(raw) + " value " + std::to_string(v) +
                         " X " + std::to_string(x));
            EXPECT_EQ(D(0), (v & keep) | want.value);
            EXPECT_EQ(Ccr(), want.ccr);
            EXPECT_EQ(D(1), raw);
            EXPECT_EQ(cycles, (bytes == 4 ? 8u : 6u) + 2 * n);
            EXPECT_EQ(M68000Context.ProgramCounter, prog.Sym(label) + 2);
          }
        }
      }
    }
  }
}

TEST_F(Shift, ImmediateCountMatchesBitSerialModel) {
  for (int op = ASL; op <= ROXR; ++op) {
    for (int si = 0; si < 3; ++si) {
      const int bytes = kSizeBytes[si];
      for (unsigned n = 1; n <= 8; ++n) {
        std::string suffix = "i";
        suffix += char('0' + n);
        const std::string label = Label(Op(op), si, suffix);
        for (uint32_t v : kValues) {
          for (int x = 0; x <= 1; ++x) {
            const uint16_t ccrIn = uint16_t((x ? X : 0) | N | Z | V | Cf);
            D(0) = v;
            const uint32_t cycles = RunAt(label, ccrIn);
            const Outcome want = Reference(Op(op), bytes, v, n, x);
            const uint32_t keep = bytes == 4 ? 0 : (bytes == 2 ? 0xFFFF0000u : 0xFFFFFF00u);
            SCOPED_TRACE(label + " value " + std::to_string(v) + " X " + std::to_string(x));
            EXPECT_EQ(D(0), (v & keep) | want.value);
            EXPECT_EQ(Ccr(), want.ccr);
            EXPECT_EQ(cycles, (bytes == 4 ? 8u : 6u) + 2 * n);
          }
        }
      }
    }
  }
}

// Hand-worked cases at the edges (independent of the model above).
TEST_F(Shift, EdgeCases) {
  struct Case {
    const char* label;
    uint32_t d0, d1;
    uint16_t ccrIn;
    uint32_t d0Out;
    uint16_t ccrOut;
    uint32_t cycles;
  } cases[] = {
      // Long shifts by 32 and more.
      {"lsl_l_r", 1, 32, 0, 0, X | Z | Cf, 72},
      {"lsl_l_r", 1, 33, X | Cf, 0, Z, 74},
      {"lsr_l_r", 0xFFFFFFFF, 40, X | N | V | Cf, 0, Z, 88},
      {"asr_l_r", 0x40000000, 32, X | Cf, 0, Z, 72},
      {"asr_l_r", 0x80000000, 32, 0, 0xFFFFFFFF, X | N | Cf, 72},
      {"asr_l_r", 0x80000000, 63, 0, 0xFFFFFFFF, X | N | Cf, 134},
      {"lsr_w_r", 0x12348000, 16, 0, 0x12340000, X | Z | Cf, 38},
      {"lsr_w_r", 0x12348000, 17, X | Cf, 0x12340000, Z, 40},
      {"lsl_b_r", 0xAAAAAA01, 8, 0, 0xAAAAAA00, X | Z | Cf, 22},
      {"lsl_b_r", 0xAAAAAA01, 9, X, 0xAAAAAA00, Z, 24},
      // A count register holding a multiple of 64 is a count of 0: X kept, C = 0 (ROX: C = X).
      {"lsl_l_r", 0x80000000, 64, X | Z | V | Cf, 0x80000000, X | N, 8},
      {"asl_w_r", 0x00000000, 128, V | Cf, 0, Z, 6},
      {"rol_b_r", 0x000000FF, 0x40, Cf, 0xFF, N, 6},
      {"roxl_l_r", 0x00000001, 64, X | N | Z | V, 1, X | Cf, 8},
      {"roxr_w_r", 0x00000000, 64, Cf, 0, Z, 6},
      // Rotations through X by the operand size + 1 come back unchanged with C = X.
      {"roxr_b_r", 0x5555556B, 9, X, 0x5555556B, X | Cf, 24},
      {"roxr_b_r", 0x5555556B, 9, Cf, 0x5555556B, 0, 24},
      {"roxl_l_r", 0x87654321, 33, X, 0x87654321, X | N | Cf, 74},
      // ROXL.W by 63 rotates 12 times (63 mod 17): $0001 with X=1 -> bits 12 and 11.
      {"roxl_w_r", 0xFFFF0001, 63, X, 0xFFFF1800, 0, 132},
      {"roxr_b_i1", 0x00000000, 0, X, 0x80, N, 8},
      // Plain rotations: C from the bit that came round, X untouched.
      {"rol_b_i8", 0x00000081, 0, X, 0x81, X | N | Cf, 22},
      {"rol_b_i8", 0x00000080, 0, 0, 0x80, N, 22},
      {"ror_l_r", 0x00000001, 63, 0, 0x00000002, 0, 134},
      {"ror_l_r", 0x80000000, 32, X, 0x80000000, X | N | Cf, 72},
      {"rol_w_r", 0x12340001, 16, 0, 0x12340001, Cf, 38},
      // ASL: V when the sign changes at any step.
      {"asl_b_i1", 0x40, 0, 0, 0x80, N | V, 8},
      {"asl_b_i1", 0xC0, 0, 0, 0x80, X | N | Cf, 8},
      {"asl_b_i2", 0xC0, 0, 0, 0x00, X | Z | V | Cf, 10},
      {"asl_l_r", 0xFFFFFFFF, 31, 0, 0x80000000, X | N | Cf, 70},
      {"asl_l_r", 0xFFFFFFFF, 32, 0, 0, X | Z | V | Cf, 72},
      {"asl_l_r", 0xC0000000, 1, 0, 0x80000000, X | N | Cf, 10},
      {"asl_l_r", 0x00000001, 63, 0, 0, Z | V, 134},
      {"asr_b_i1", 0x81, 0, 0, 0xC0, X | N | Cf, 8},
      {"asr_w_i8", 0x00007F00, 0, X | Cf, 0x007F, 0, 22},
  };
  for (const auto& c : cases) {
    D(0) = c.d0;
    D(1) = c.d1;
    const uint32_t cycles = RunAt(c.label, c.ccrIn);
    SCOPED_TRACE(std::string(c.label) + " d0 " + std::to_string(c.d0) + " d1 " + std::to_string(c.d1));
    EXPECT_EQ(D(0), c.d0Out);
    EXPECT_EQ(Ccr(), c.ccrOut);
    EXPECT_EQ(cycles, c.cycles);
  }
}

// The count is taken from Dc before the destination changes, also when Dc is Dn.
TEST_F(Shift, CountRegisterIsTheDestination) {
  D(0) = 0x00000044;  // count 4
  EXPECT_EQ(RunAt("asl_l_d0d0", 0), 16u);
  EXPECT_EQ(D(0), 0x00000440u);
  D(0) = 0x00000103;  // count 3 (from the whole register), byte $03 rotated
  EXPECT_EQ(RunAt("rol_b_d0d0", 0), 12u);
  EXPECT_EQ(D(0), 0x00000118u);
}

TEST_F(Shift, MemoryFormShiftsOneBitForEveryType) {
  const uint32_t addr = 0x4000;
  for (int op = ASL; op <= ROXR; ++op) {
    for (uint32_t v : {0x0000u, 0xFFFFu, 0x8001u, 0x4000u, 0xC000u, 0x7FFEu}) {
      for (int x = 0; x <= 1; ++x) {
        const std::string label = std::string(kOpName[op]) + "_m";
        m.SetWord(addr, uint16_t(v));
        A(0) = addr;
        D(0) = 0x11111111;
        const uint32_t cycles = RunAt(label, uint16_t((x ? X : 0) | N | Z | V | Cf));
        const Outcome want = Reference(Op(op), 2, v, 1, x);
        SCOPED_TRACE(label + " value " + std::to_string(v) + " X " + std::to_string(x));
        EXPECT_EQ(m.Word(addr), want.value);
        EXPECT_EQ(Ccr(), want.ccr);
        EXPECT_EQ(cycles, 12u);
        EXPECT_EQ(A(0), addr);
        EXPECT_EQ(D(0), 0x11111111u);
        EXPECT_EQ(m.Word(addr + 2), 0u);
      }
    }
  }
}

TEST_F(Shift, MemoryAddressingModes) {
  struct Case {
    const char* label;
    uint32_t a0, d1, a7;
    uint32_t addr;     // word operated on
    uint32_t a0Out, a7Out;
    uint32_t cycles;
  } cases[] = {
      {"mode_ind", 0x5000, 0, 0x8000, 0x5000, 0x5000, 0x8000, 12},
      {"mode_postinc", 0x5000, 0, 0x8000, 0x5000, 0x5002, 0x8000, 12},
      {"mode_predec", 0x5000, 0, 0x8000, 0x4FFE, 0x4FFE, 0x8000, 14},
      {"mode_disp", 0x5000, 0, 0x8000, 0x5006, 0x5000, 0x8000, 16},
      {"mode_index", 0x5000, 0x0001000A, 0x8000, 0x5008, 0x5000, 0x8000, 18},
      {"mode_absw", 0, 0, 0x8000, 0x3000, 0, 0x8000, 16},
      {"mode_absl", 0, 0, 0x8000, 0x12000, 0, 0x8000, 20},
      {"mode_predec_a7", 0, 0, 0x7000, 0x6FFE, 0, 0x6FFE, 14},
      {"mode_postinc_a7", 0, 0, 0x7000, 0x7000, 0, 0x7002, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    m.SetWord(c.addr - 2, 0x1111);
    m.SetWord(c.addr, 0x4321);
    m.SetWord(c.addr + 2, 0x2222);
    A(0) = c.a0;
    A(7) = c.a7;
    D(1) = c.d1;
    const bool right = std::string(c.label).find("a7") != std::string::npos;
    const uint32_t cycles = RunAt(c.label, 0);
    // LSL.W: $4321 -> $8642; ASR.W: $4321 -> $2190, C=1; ROXR.W with X=0: $2190, C=X=1.
    EXPECT_EQ(m.Word(c.addr), right ? 0x2190 : 0x8642);
    EXPECT_EQ(Ccr(), right ? (X | Cf) : N);
    EXPECT_EQ(m.Word(c.addr - 2), 0x1111);
    EXPECT_EQ(m.Word(c.addr + 2), 0x2222);
    EXPECT_EQ(A(0), c.a0Out);
    EXPECT_EQ(A(7), c.a7Out);
    EXPECT_EQ(cycles, c.cycles);
    m.SetWord(c.addr, 0);
  }
}

// On a device region the word is read and then written at the same address; the handler sees
// the cycle count of the instruction's start, and An of (An)+ / -(An) still unchanged.
TEST_F(Shift, MemoryFormOnDeviceReadsThenWrites) {
  struct Access {
    bool write;
    uint32_t addr, value, cycleCount, a0;
  };
  std::vector<Access> log;
  TestMachine dev;
  dev.AddDevice({0x200000, 0x2000FF,
                 [&](uint32_t a, bool) {
                   log.push_back({false, a, 0, M68000GetCycleCount(), M68000Context.AddrRegs[0]});
                   return 0x8001u;
                 },
                 [&](uint32_t a, uint32_t v, bool) {
                   log.push_back({true, a, v, M68000GetCycleCount(), M68000Context.AddrRegs[0]});
                 }});
  dev.Install();
  dev.LoadProgram(prog);
  ASSERT_EQ(dev.Reset(0x8000, prog.Sym("prog_end")), ResetDone);
  struct Case {
    const char* label;
    uint32_t addr, a0Out, cycles, value;
  } cases[] = {
      {"mode_ind", 0x200010, 0x200010, 12, 0x0002},       // LSL.W: C=X=1
      {"mode_postinc", 0x200010, 0x200012, 12, 0x0002},
      {"mode_predec", 0x20000E, 0x20000E, 14, 0x0002},
      {"rol_m", 0x200010, 0x200010, 12, 0x0003},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    M68000Context.AddrRegs[0] = 0x200010;
    M68000Context.CycleCount = 1000;
    M68000Context.ProgramCounter = prog.Sym(c.label);
    M68000Context.StatusReg = 0x2700;
    dev.Step();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_FALSE(log[0].write);
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(log[0].addr, c.addr);
    EXPECT_EQ(log[1].addr, c.addr);
    EXPECT_EQ(log[1].value, c.value);
    EXPECT_EQ(log[0].cycleCount, 1000u);
    EXPECT_EQ(log[1].cycleCount, 1000u);
    EXPECT_EQ(log[1].a0, 0x200010u);
    EXPECT_EQ(M68000Context.AddrRegs[0], c.a0Out);
    EXPECT_EQ(M68000Context.CycleCount, 1000u + c.cycles);
    EXPECT_EQ(M68000Context.StatusReg & Cf, Cf);
  }
}

TEST_F(Shift, InvalidMemoryFormsRaiseIllegalInstruction) {
  for (const char* label :
       {"bad_dn", "bad_an", "bad_pcdisp", "bad_pcindex", "bad_imm", "bad_bit11", "bad_bit11_mem"}) {
    SCOPED_TRACE(label);
    A(7) = 0x8000;
    D(0) = 0x1234;
    A(0) = 0x5000;
    m.SetWord(0x5000, 0x4321);
    const uint32_t cycles = RunAt(label, 0);
    EXPECT_EQ(M68000Context.ProgramCounter, 0x2000u);
    EXPECT_EQ(m.Long(0x7FFC), prog.Sym(label));
    EXPECT_EQ(cycles, 34u);
    EXPECT_EQ(D(0), 0x1234u);
    EXPECT_EQ(m.Word(0x5000), 0x4321);
  }
}

// Line E: 440 handlers serve 3,408 opcodes; the other 688 (bits 7-6 = 3 with bit 11 set, mode Dn
// or An, or mode 7 beyond (xxx).L) are illegal.
TEST(ShiftDecode, LineEHandlerAndOpcodeCounts) {
  unsigned handlers = 0, opcodes = 0;
  for (uint32_t op = 0xE000; op <= 0xEFFF; ++op) {
    const uint32_t key = m68k::Classify(op);
    if (key == m68k::kIllegalKey) {
      const bool memForm = ((op >> 6) & 3) == 3;
      const unsigned mode = (op >> 3) & 7, reg = op & 7;
      EXPECT_TRUE(memForm && ((op & 0x800) || mode < 2 || (mode == 7 && reg > 1))) << std::hex << op;
      continue;
    }
    ++opcodes;
    if (key == op) ++handlers;
  }
  EXPECT_EQ(handlers, 440u);
  EXPECT_EQ(opcodes, 3408u);
}

}  // namespace
