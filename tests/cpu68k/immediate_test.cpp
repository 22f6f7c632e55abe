// Immediate instructions: ORI, ANDI, SUBI, ADDI, EORI, CMPI on each destination form, and
// ORI, ANDI, EORI to CCR and SR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

// Reset loads A7 with kSSP; SetSR swaps kUSP in as A7 whenever it is given an SR with the S bit
// clear.
constexpr uint32_t kSSP = 0x8000, kUSP = 0x6000;
constexpr uint32_t kDevice = 0xF00000;
constexpr uint32_t kHandlers = 0x40000;
// Vector v points to its own 16-byte block, for example vector 8 to $40080, so the PC after an
// exception shows which vector was taken and how many 2-byte NOPs ran after it.
constexpr uint32_t Handler(unsigned v) { return kHandlers + 16 * v; }

class Immediate : public ::testing::Test {
 protected:
  void SetUp() override {
    // The device answers 0x1234 to every read at any address in its 256 bytes and logs each access
    // with its kind, address, value and width.
    m.AddDevice({kDevice, kDevice + 0xFF,
                 [this](uint32_t a, bool w) {
                   log.push_back({'r', a, 0, w});
                   return 0x1234u;
                 },
                 [this](uint32_t a, uint32_t v, bool w) { log.push_back({'w', a, v, w}); }});
    m.Install();
    prog = Program::Load("immediate", 0x1000);
    m.LoadProgram(prog);
    for (unsigned v = 2; v < 64; ++v) m.SetLong(4 * v, Handler(v));
    // Fills the handler area with NOP words, so a taken exception runs on into a known number of
    // NOPs.
    for (uint32_t a = kHandlers; a < Handler(64); a += 2) m.SetWord(a, 0x4E71);
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
  }

  // Sets SR as a whole; a user-mode SR puts the SSP away and makes kUSP the active A7.
  void SetSR(uint16_t sr) {
    auto& c = M68000Context;
    // Assumes A7 still holds the SSP, as it does right after Reset; calling it a second time in
    // user mode would stash kUSP as the SSP.
    if (!(sr & 0x2000)) {
      c.InactiveSP = c.AddrRegs[7];
      c.AddrRegs[7] = kUSP;
    } else {
      c.InactiveSP = kUSP;
    }
    c.StatusReg = sr;
  }
  // The default budget of one cycle lets exactly one instruction run; a larger budget runs on past
  // it. The count it returns can exceed the budget, because the last instruction always completes.
  uint32_t RunAt(const std::string& label, uint16_t sr, uint32_t cycles = 1) {
    SetSR(sr);
    M68000Context.ProgramCounter = prog.Sym(label);
    M68000Context.CycleCount = 0;
    result = M68000Execute(cycles);
    return M68000Context.CycleCount;
  }
  uint32_t Mem(uint32_t a, int size) const { return size == 1 ? m.Byte(a) : size == 2 ? m.Word(a) : m.Long(a); }
  void SetMem(uint32_t a, int size, uint32_t v) {
    if (size == 1) m.SetByte(a, uint8_t(v));
    else if (size == 2) m.SetWord(a, uint16_t(v));
    else m.SetLong(a, v);
  }
  // Gives the user mode list copies of its own, so that the current set can be told apart.
  void SplitUserMaps() {
    auto& c = M68000Context;
    // The user vectors own the copies, so the pointers placed in the context stay valid while the
    // fixture lives, and they differ from the supervisor pointers.
    userProg = {c.SuperProgramMap[0], c.SuperProgramMap[1]};
    userLists[0] = CopyList(c.SuperByteReadMap);
    userLists[1] = CopyList(c.SuperWordReadMap);
    userLists[2] = CopyList(c.SuperByteWriteMap);
    userLists[3] = CopyList(c.SuperWordWriteMap);
    c.UserProgramMap = userProg.data();
    c.UserByteReadMap = userLists[0].data();
    c.UserWordReadMap = userLists[1].data();
    c.UserByteWriteMap = userLists[2].data();
    c.UserWordWriteMap = userLists[3].data();
  }
  // Because SplitUserMaps made the user pointers distinct, this is true only after a switch into
  // user mode has installed all five user maps.
  bool UserMapsCurrent() const {
    auto& c = M68000Context;
    return c.ProgramMap == c.UserProgramMap && c.ByteReadMap == c.UserByteReadMap &&
           c.WordReadMap == c.UserWordReadMap && c.ByteWriteMap == c.UserByteWriteMap &&
           c.WordWriteMap == c.UserWordWriteMap;
  }

  TestMachine m;
  Program prog;
  std::vector<Access> log;
  uint32_t result = 0;
  std::vector<TM68000ProgramRegion> userProg;
  std::vector<TM68000DataRegion> userLists[4];
};

// ---------------------------------------------------------------- #imm,ea

TEST_F(Immediate, EachOperationSizeAndDestination) {
  // Destination $81 / $8001 / $80000001, immediate $82 / $8002 / $80000002, flags before
  // X = 0, N = Z = V = C = 1.
  struct Op {
    const char* name;
    int size;
    uint32_t result;
    uint16_t ccr;
    // One entry per Form, in the order of the forms table below.
    const uint32_t* cycles;  // Dn, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L
  };
  static const uint32_t kBW[] = {8, 16, 16, 18, 20, 22, 20, 24};
  static const uint32_t kL[] = {16, 28, 28, 30, 32, 34, 32, 36};
  // ANDI.L to Dn costs 14 cycles where ORI.L, SUBI.L, ADDI.L and EORI.L cost 16; the memory forms
  // are the same for all five.
  static const uint32_t kAndL[] = {14, 28, 28, 30, 32, 34, 32, 36};
  static const uint32_t kCmpBW[] = {8, 12, 12, 14, 16, 18, 16, 20};
  static const uint32_t kCmpL[] = {14, 20, 20, 22, 24, 26, 24, 28};
  const Op ops[] = {
      {"ori_b", 1, 0x83, N, kBW},           {"ori_w", 2, 0x8003, N, kBW},
      {"ori_l", 4, 0x80000003, N, kL},      {"andi_b", 1, 0x80, N, kBW},
      {"andi_w", 2, 0x8000, N, kBW},        {"andi_l", 4, 0x80000000, N, kAndL},
      {"subi_b", 1, 0xFF, X | N | Cf, kBW}, {"subi_w", 2, 0xFFFF, X | N | Cf, kBW},
      {"subi_l", 4, 0xFFFFFFFF, X | N | Cf, kL},
      {"addi_b", 1, 0x03, X | V | Cf, kBW}, {"addi_w", 2, 0x0003, X | V | Cf, kBW},
      {"addi_l", 4, 0x00000003, X | V | Cf, kL},
      {"eori_b", 1, 0x03, 0, kBW},          {"eori_w", 2, 0x0003, 0, kBW},
      {"eori_l", 4, 0x00000003, 0, kL},
      // CMPI stores nothing and leaves X alone.
      {"cmpi_b", 1, 0x81, N | Cf, kCmpBW},  {"cmpi_w", 2, 0x8001, N | Cf, kCmpBW},
      {"cmpi_l", 4, 0x80000001, N | Cf, kCmpL},
  };
  struct Form {
    const char* name;
    // For -(An) the address is $3000 minus the size, for example $2FFC for a long.
    int32_t addr;     // 0: D1; negative: $3000 minus the size
    int32_t a0Step;   // A0 after = $3000 + a0Step x size
  };
  const Form forms[] = {{"_dn", 0, 0},        {"_ind", 0x3000, 0},   {"_postinc", 0x3000, 1},
                        {"_predec", -1, -1},  {"_disp", 0x3008, 0},  {"_index", 0x3010, 0},
                        {"_absw", 0x3020, 0}, {"_absl", 0x13000, 0}};
  for (const auto& op : ops) {
    const uint32_t mask = op.size == 1 ? 0xFF : op.size == 2 ? 0xFFFF : 0xFFFFFFFF;
    // Gives $81, $8001 or $80000001: for a byte, $80000001 >> 24 = $80, and OR 1 makes $81.
    const uint32_t dest = (0x80000001u >> (32 - 8 * op.size)) | 1;
    for (size_t f = 0; f < 8; ++f) {
      const Form& form = forms[f];
      // Builds labels such as "ori_b_dn" and "cmpi_l_absl".
      std::string label = std::string(op.name) + form.name;
      ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
      auto& c = M68000Context;
      const uint32_t addr = form.addr < 0 ? 0x3000 - op.size : uint32_t(form.addr);
      c.AddrRegs[0] = 0x3000;
      // The upper bits come from $12345678, so a byte operation on D1 must leave $123456xx
      // untouched, for example $12345683 after ORI.B.
      c.DataRegs[1] = (0x12345678 & ~mask) | dest;
      c.DataRegs[2] = 0x0001000C;  // index .W = 12
      // An address of 0 marks the Dn form, which places no operand in memory.
      if (addr) SetMem(addr, op.size, dest);
      // SR $270F: supervisor, mask 7, X clear, N, Z, V and C set, so each flag the result must
      // clear is visibly cleared.
      EXPECT_EQ(RunAt(label, 0x270F), op.cycles[f]) << label;
      EXPECT_EQ(c.StatusReg, 0x2700 | op.ccr) << label;
      if (addr) {
        EXPECT_EQ(Mem(addr, op.size), op.result) << label;
        // In the memory forms D1 is only a bystander and must keep its value.
        EXPECT_EQ(c.DataRegs[1], (0x12345678 & ~mask) | dest) << label;
      } else {
        EXPECT_EQ(c.DataRegs[1], (0x12345678 & ~mask) | op.result) << label;
      }
      // A0 ends at $3000 + size for (An)+ and at $3000 − size for -(An), for example $2FFE for a
      // word; every other form leaves it at $3000.
      EXPECT_EQ(c.AddrRegs[0], uint32_t(0x3000 + form.a0Step * op.size)) << label;
    }
  }
}

TEST_F(Immediate, EdgeCases) {
  struct Case {
    const char* label;
    uint16_t ccrBefore;
    uint32_t d0, d0After;
    uint16_t ccrAfter;
    uint32_t cycles;
  } cases[] = {
      // A byte immediate is the low byte of its word.
      {"ori_b_highbyte", 0, 0x12345601, 0x12345681, N, 8},
      // ANDI.B keeps bits 8-31 and clears V and C; X stays.
      {"andi_b_0f", X | N | Z | V | Cf, 0xFFFFFFFF, 0xFFFFFF0F, X, 8},
      // 0 - 1: CMPI leaves X alone, SUBI sets it.
      {"cmpi_l_1", Z, 0, 0, N | Cf, 14},
      {"subi_l_1", Z, 0, 0xFFFFFFFF, X | N | Cf, 16},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    M68000Context.DataRegs[0] = c.d0;
    EXPECT_EQ(RunAt(c.label, uint16_t(0x2700 | c.ccrBefore)), c.cycles) << c.label;
    EXPECT_EQ(M68000Context.DataRegs[0], c.d0After) << c.label;
    EXPECT_EQ(M68000Context.StatusReg, 0x2700 | c.ccrAfter) << c.label;
  }
}

// A7 steps by 2 for a byte so the stack stays even, while A6 steps by 1. For (A7)+ the byte is at
// the old A7, for -(A7) at the new one, and in each case it goes from $41 to $42.
TEST_F(Immediate, ByteStepOfA7) {
  struct Case {
    const char* label;
    int reg;
    uint32_t before, after, addr;
  } cases[] = {
      {"addi_b_predec_a7", 7, kSSP, kSSP - 2, kSSP - 2},
      {"addi_b_predec_a6", 6, 0x3000, 0x2FFF, 0x2FFF},
      {"addi_b_postinc_a7", 7, kSSP, kSSP + 2, kSSP},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    M68000Context.AddrRegs[c.reg] = c.before;
    m.SetByte(c.addr, 0x41);
    RunAt(c.label, 0x2700);
    EXPECT_EQ(M68000Context.AddrRegs[c.reg], c.after) << c.label;
    EXPECT_EQ(m.Byte(c.addr), 0x42) << c.label;
  }
}

TEST_F(Immediate, MemoryDestinationIsOneReadAndOneWrite) {
  const uint32_t a = kDevice + 0x10;
  EXPECT_EQ(RunAt("addi_w_dev", 0x2700), 24u);
  // The read returns $1234 and the write stores $1335, one word each, at the same address.
  EXPECT_EQ(log, (std::vector<Access>{{'r', a, 0, true}, {'w', a, 0x1335, true}}));
  log.clear();
  EXPECT_EQ(RunAt("cmpi_w_dev", 0x2700), 20u);
  // CMPI reads its operand and never writes it back.
  EXPECT_EQ(log, (std::vector<Access>{{'r', a, 0, true}}));
  log.clear();
  EXPECT_EQ(RunAt("eori_l_dev", 0x2700), 36u);
  // The long is read as two words ($12341234). The result goes out high word first: $EDCB at a,
  // then $1234 at a + 2.
  EXPECT_EQ(log, (std::vector<Access>{
                     {'r', a, 0, true}, {'r', a + 2, 0, true}, {'w', a, 0xEDCB, true}, {'w', a + 2, 0x1234, true}}));
}

// ---------------------------------------------------------------- CCR and SR

TEST_F(Immediate, ToCcrChangesOnlyTheConditionCodes) {
  struct Case {
    const char* label;
    uint16_t srBefore, srAfter;
  } cases[] = {
      {"andi_ccr_00", 0x271F, 0x2700},
      {"ori_ccr_ff", 0x2700, 0x271F},  // bits 5-7 stay 0
      {"eori_ccr_1f", 0x2315, 0x230A},
      {"ori_ccr_highbyte", 0x2700, 0x2701},
      {"ori_ccr_ff", 0x0004, 0x001F},  // not privileged
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    EXPECT_EQ(RunAt(c.label, c.srBefore), 20u) << c.label;
    EXPECT_EQ(M68000Context.StatusReg, c.srAfter) << c.label;
    // A7 is unchanged, which shows that no mode switch occurred. In the last case SR $0004 is user
    // mode, and the CCR form still runs.
    EXPECT_EQ(M68000Context.AddrRegs[7], (c.srBefore & 0x2000) ? kSSP : kUSP) << c.label;
  }
}

TEST_F(Immediate, ToSrLoadsTheStatusRegisterWithItsModeSwitch) {
  struct Case {
    const char* label;
    uint16_t srBefore, srAfter;
  } cases[] = {
      {"andi_sr_00ff", 0x2715, 0x0015},
      {"eori_sr_2000", 0x2700, 0x0700},
      {"ori_sr_0700", 0x2004, 0x2704},
      {"ori_sr_ffff", 0x2000, 0xA71F},  // undefined bits stay 0
  };
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    // Splits the maps before each run, so UserMapsCurrent can tell whether the new SR installed
    // the user maps.
    SplitUserMaps();
    auto& ctx = M68000Context;
    EXPECT_EQ(RunAt(c.label, c.srBefore), 20u) << c.label;
    EXPECT_EQ(ctx.StatusReg, c.srAfter) << c.label;
    const bool user = !(c.srAfter & 0x2000);
    EXPECT_EQ(ctx.AddrRegs[7], user ? kUSP : kSSP) << c.label;
    // For example, EORI #$2000 from $2700 gives $0700: user mode, A7 = kUSP and InactiveSP holding
    // kSSP.
    EXPECT_EQ(ctx.InactiveSP, user ? kSSP : kUSP) << c.label;
    EXPECT_EQ(UserMapsCurrent(), user) << c.label;
  }
}

TEST_F(Immediate, ToSrInUserModeIsAPrivilegeViolation) {
  for (const char* label : {"andi_sr_00ff", "eori_sr_2000", "ori_sr_0700"}) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    auto& c = M68000Context;
    // SR $0013 is user mode. The exception costs 34 cycles and pushes a 6-byte frame on the SSP:
    // SR at kSSP−6 and the faulting instruction's own address at kSSP−4. The new SR has S set with
    // the mask and CCR kept.
    EXPECT_EQ(RunAt(label, 0x0013), 34u) << label;
    EXPECT_EQ(c.ProgramCounter, Handler(8)) << label;
    EXPECT_EQ(c.AddrRegs[7], kSSP - 6) << label;
    EXPECT_EQ(m.Word(kSSP - 6), 0x0013) << label;
    EXPECT_EQ(m.Long(kSSP - 4), prog.Sym(label)) << label;
    EXPECT_EQ(c.StatusReg, 0x2013) << label;
  }
}

TEST_F(Immediate, OriSettingTraceTracesTheNextInstruction) {
  auto& c = M68000Context;
  uint32_t counted = RunAt("trace_ori", 0x2700, 100);
  EXPECT_EQ(m.Word(kSSP - 6), 0xA700);
  EXPECT_EQ(m.Long(kSSP - 4), prog.Sym("trace_ori_next"));
  // ORI costs 20, the traced instruction 4 and the trace exception 34, so 58 cycles are used. The
  // remaining budget of 42 runs (42+3)/4 = 11 NOPs, for 102 counted cycles and a PC of Handler(9)
  // + 22.
  uint32_t used = 20 + 4 + 34, nops = (100 - used + 3) / 4;
  EXPECT_EQ(counted, used + 4 * nops);
  EXPECT_EQ(c.ProgramCounter, Handler(9) + 2 * nops);
  // The exception cleared T, so the handler's NOPs are not traced.
  EXPECT_EQ(c.StatusReg, 0x2700);
}

TEST_F(Immediate, AndiAndEoriLoweringTheMaskTakeAPendingInterruptAtOnce) {
  struct Case {
    const char* label;
    const char* next;
    // srStacked is the SR the instruction produced; srAfter has S set and the mask raised to the
    // level taken, 4.
    uint16_t srStacked, srAfter;
  } cases[] = {{"unmask_andi", "unmask_andi_next", 0x2000, 0x2400},
               {"unmask_eori", "unmask_eori_next", 0x2300, 0x2400}};
  for (const auto& c : cases) {
    ASSERT_EQ(m.Reset(kSSP, 0x1000), ResetDone);
    SetSR(0x2700);
    // With mask 7 the level-4 request can only stay queued until an instruction lowers the mask.
    ASSERT_EQ(M68000RequestInterrupt(4, IrqAutoVector), IrqQueued);
    auto& ctx = M68000Context;
    // A budget of 21 covers the 20-cycle instruction plus one more cycle, so the 44-cycle
    // interrupt begins at once. Handler(28) is level 4's autovector, 24 + 4.
    EXPECT_EQ(RunAt(c.label, 0x2700, 21), 20u + 44) << c.label;
    EXPECT_EQ(ctx.ProgramCounter, Handler(28)) << c.label;
    EXPECT_EQ(m.Word(kSSP - 6), c.srStacked) << c.label;
    EXPECT_EQ(m.Long(kSSP - 4), prog.Sym(c.next)) << c.label;
    EXPECT_EQ(ctx.StatusReg, c.srAfter) << c.label;
  }
}

}  // namespace
