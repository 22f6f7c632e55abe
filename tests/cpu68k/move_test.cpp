// MOVE and MOVEA: every source mode with every destination, values, flags and costs; the order of
// source, register steps and destination; bus accesses as a device sees them; invalid encodings.
#include <gtest/gtest.h>

#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

// One bus access seen by the device region at $FF8000-$FFFFFF.
struct Access {
  char kind;  // 'R' or 'W'
  uint32_t addr, value;
  bool word;
  uint32_t pc, cycles;  // M68000GetPC and M68000GetCycleCount during the access
  bool operator==(const Access& o) const {
    return kind == o.kind && addr == o.addr && value == o.value && word == o.word;
  }
};

constexpr uint32_t kIllegalHandler = 0x800;

class Move : public ::testing::Test {
 protected:
  void SetUp() override {
    m.AddDevice({0xFF8000, 0xFFFFFF,
                 [this](uint32_t a, bool word) {
                   uint32_t v = DeviceValue(a);
                   log.push_back({'R', a, word ? v : v & 0xFF, word, M68000GetPC(), M68000GetCycleCount()});
                   if (endSliceOnRead) M68000EndSlice();
                   return v;
                 },
                 [this](uint32_t a, uint32_t v, bool word) {
                   log.push_back({'W', a, v, word, M68000GetPC(), M68000GetCycleCount()});
                 }});
    m.Install();
    prog = Program::Load("move", 0x1000);
    m.LoadProgram(prog);
    m.SetLong(4 * 4, kIllegalHandler);
    m.SetWord(kIllegalHandler, 0x4E71);
    ASSERT_EQ(m.Reset(0x8000, 0x1000), ResetDone);
  }

  static uint32_t DeviceValue(uint32_t a) { return 0xC000 | (a & 0xFFF); }

  // Runs the one instruction at `pc` in supervisor mode with the given CCR; returns its cycles.
  uint32_t Exec(uint32_t pc, uint16_t ccr) {
    M68000Context.ProgramCounter = pc;
    M68000Context.StatusReg = uint16_t(0x2700 | ccr);
    log.clear();
    return m.Step();
  }
  uint32_t Exec(const char* label, uint16_t ccr = 0) { return Exec(prog.Sym(label), ccr); }
  static uint16_t CCR() { return M68000Context.StatusReg & 0x1F; }
  static uint32_t& D(int n) { return M68000Context.DataRegs[n]; }
  static uint32_t& A(int n) { return M68000Context.AddrRegs[n]; }
  uint32_t Mem(uint32_t a, int size) const { return size == 1 ? m.Byte(a) : size == 2 ? m.Word(a) : m.Long(a); }

  TestMachine m;
  Program prog;
  std::vector<Access> log;
  bool endSliceOnRead = false;
};

// ---------------------------------------------------------------- every source x destination

// Costs by source (rows: Dn, An, (An), (An)+, -(An), d16(An), d8(An,Xn), abs.W, abs.L, d16(PC),
// d8(PC,Xn), #imm) and destination (columns: Dn or An, (An), (An)+, -(An), d16(An), d8(An,Xn),
// abs.W, abs.L), as the MC68000 publishes them.
constexpr int kCostsBW[12][8] = {
    {4, 8, 8, 8, 12, 14, 12, 16},      {4, 8, 8, 8, 12, 14, 12, 16},      {8, 12, 12, 12, 16, 18, 16, 20},
    {8, 12, 12, 12, 16, 18, 16, 20},   {10, 14, 14, 14, 18, 20, 18, 22},  {12, 16, 16, 16, 20, 22, 20, 24},
    {14, 18, 18, 18, 22, 24, 22, 26},  {12, 16, 16, 16, 20, 22, 20, 24},  {16, 20, 20, 20, 24, 26, 24, 28},
    {12, 16, 16, 16, 20, 22, 20, 24},  {14, 18, 18, 18, 22, 24, 22, 26},  {8, 12, 12, 12, 16, 18, 16, 20}};
constexpr int kCostsL[12][8] = {
    {4, 12, 12, 12, 16, 18, 16, 20},   {4, 12, 12, 12, 16, 18, 16, 20},   {12, 20, 20, 20, 24, 26, 24, 28},
    {12, 20, 20, 20, 24, 26, 24, 28},  {14, 22, 22, 22, 26, 28, 26, 30},  {16, 24, 24, 24, 28, 30, 28, 32},
    {18, 26, 26, 26, 30, 32, 30, 34},  {16, 24, 24, 24, 28, 30, 28, 32},  {20, 28, 28, 28, 32, 34, 32, 36},
    {16, 24, 24, 24, 28, 30, 28, 32},  {18, 26, 26, 26, 30, 32, 30, 34},  {12, 20, 20, 20, 24, 26, 24, 28}};

// The program's operands (progs/move.s, movecases) and the registers the test gives them.
constexpr uint32_t kD1 = 0x81828384, kA1 = 0x00012345, kA2 = 0x3400, kD3 = 0x00010010;  // index D3.W = $10
constexpr uint32_t kA3 = 0x40, kA5 = 0x3800, kD4 = 0x5A5A5A5A, kA4 = 0xA5A5A5A5;

TEST_F(Move, EverySourceWithEveryDestination) {
  struct Size {
    const char* label;
    int size;
    uint32_t imm;
    const int (*costs)[8];
  } sizes[] = {{"matrix_b", 1, 0x96, kCostsBW}, {"matrix_w", 2, 0x8765, kCostsBW}, {"matrix_l", 4, 0x89ABCDEF, kCostsL}};
  const int srcExt[12] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 1, 1, 1};  // #imm.L has 2
  const int dstExt[9] = {0, 0, 0, 0, 0, 1, 1, 1, 2};
  const int dstColumn[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
  for (const Size& s : sizes) {
    const uint32_t mask = s.size == 1 ? 0xFF : s.size == 2 ? 0xFFFF : 0xFFFFFFFF;
    for (int src = 0; src < 12; ++src) {
      for (int dst = 0; dst < 9; ++dst) {
        if (s.size == 1 && (src == 1 || dst == 1)) continue;  // no byte An source, no MOVEA.B
        const uint32_t pc = prog.Sym(s.label) + uint32_t(src * 9 + dst) * 16;
        SCOPED_TRACE(testing::Message() << s.label << " source " << src << " destination " << dst);
        // Data areas filled with a pattern of mixed signs.
        for (uint32_t a = 0x3000; a < 0x3A00; ++a) m.SetByte(a, uint8_t(a * 13 + (a >> 7)));
        for (uint32_t a = 0x13400; a < 0x13700; ++a) m.SetByte(a, uint8_t(a * 29 + (a >> 5)));
        for (int i = 0; i < 8; ++i) D(i) = 0, A(i) = 0;
        D(1) = kD1, A(1) = kA1, A(2) = kA2, D(3) = kD3, A(3) = kA3, A(5) = kA5, D(4) = kD4, A(4) = kA4;
        A(7) = 0x8000;

        const uint32_t sz = uint32_t(s.size);
        const uint32_t srcEA[12] = {0, 0, kA2, kA2, kA2 - sz, kA2 - 0x100, kA2 - 2 + 0x10, 0x3500, 0x13500,
                                    pc + 2 + 0x7E, pc + 2 + 0x20 + 0x10, 0};
        uint32_t v = src == 0 ? kD1 & mask : src == 1 ? kA1 & mask : src == 11 ? s.imm : Mem(srcEA[src], s.size);
        const uint32_t dstEA[9] = {0, 0, kA5, kA5, kA5 - sz, kA5 + 0x20, kA5 - 4 + kA3, 0x3600, 0x13600};
        const uint16_t ccrIn = (src + dst) % 2 ? 0x1F : 0x00;

        const uint32_t cycles = Exec(pc, ccrIn);
        EXPECT_EQ(cycles, uint32_t(s.costs[src][dstColumn[dst]]));
        const uint32_t ext = uint32_t(srcExt[src] + (src == 11 && s.size == 4) + dstExt[dst]);
        EXPECT_EQ(M68000Context.ProgramCounter, pc + 2 + 2 * ext);
        if (dst == 0) {
          EXPECT_EQ(D(4), (kD4 & ~mask) | v);
        } else if (dst == 1) {
          EXPECT_EQ(A(4), s.size == 2 ? uint32_t(int32_t(int16_t(v))) : v);
        } else {
          EXPECT_EQ(Mem(dstEA[dst], s.size), v);
        }
        EXPECT_EQ(A(2), src == 3 ? kA2 + sz : src == 4 ? kA2 - sz : kA2);
        EXPECT_EQ(A(5), dst == 3 ? kA5 + sz : dst == 4 ? kA5 - sz : kA5);
        if (dst == 1) {
          EXPECT_EQ(CCR(), ccrIn);  // MOVEA changes no flag
        } else {
          const bool neg = (v & (mask ^ (mask >> 1))) != 0;
          EXPECT_EQ(CCR(), (ccrIn & X) | (neg ? N : 0) | (v == 0 ? Z : 0));
        }
      }
    }
  }
}

// ---------------------------------------------------------------- values and flags

TEST_F(Move, ValuesAndConditionCodes) {
  struct Case {
    const char* label;
    uint32_t d0, d1;
    uint16_t ccrIn;
    bool toA0;  // the result is in A0 (MOVEA), else in D0
    uint32_t result;
    uint16_t ccrOut;
    uint32_t cycles;
  } cases[] = {
      {"move_b_d1_d0", 0xAABBCCDD, 0x000000EF, X | V | Cf, false, 0xAABBCCEF, X | N, 4},
      {"move_b_d1_d0", 0xAABBCCDD, 0x00000100, N | V | Cf, false, 0xAABBCC00, Z, 4},
      {"move_w_d1_d0", 0xFFFFFFFF, 0x00017FFF, X | N | Z | V | Cf, false, 0xFFFF7FFF, X, 4},
      {"move_l_d1_d0", 0, 0x80000000, Z, false, 0x80000000, N, 4},
      {"move_l_d1_d0", 1, 0, X | N, false, 0, X | Z, 4},
      {"move_w_zero_d0", 0x12345678, 0, N | V | Cf, false, 0x12340000, Z, 8},
      {"movea_w_imm", 0, 0, X | Z | Cf, true, 0xFFFF8000, X | Z | Cf, 8},
      {"movea_l_d1", 0, 0, N | V, true, 0, N | V, 4},
      {"move_b_imm_hi", 0, 0, 0, false, 0xAB, N, 8},  // extension word $12AB moves $AB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    D(0) = c.d0, D(1) = c.d1, A(0) = 0x55555555;
    EXPECT_EQ(Exec(c.label, c.ccrIn), c.cycles);
    EXPECT_EQ(c.toA0 ? A(0) : D(0), c.result);
    EXPECT_EQ(CCR(), c.ccrOut);
  }
}

// ---------------------------------------------------------------- order of steps

TEST_F(Move, SourceCompletesBeforeTheDestinationIsFormed) {
  // MOVE.L (A0)+,(A0)+ reads at A0, writes at A0 + 4 and leaves A0 + 8.
  A(0) = 0x4000, m.SetLong(0x4000, 0x11223344), m.SetLong(0x4004, 0);
  EXPECT_EQ(Exec("postinc_both"), 20u);
  EXPECT_EQ(m.Long(0x4004), 0x11223344u);
  EXPECT_EQ(A(0), 0x4008u);

  // MOVE.W -(A0),-(A0) reads at A0 - 2, writes at A0 - 4 and leaves A0 - 4.
  A(0) = 0x4010, m.SetWord(0x400E, 0xBEEF), m.SetWord(0x400C, 0);
  EXPECT_EQ(Exec("predec_both"), 14u);
  EXPECT_EQ(m.Word(0x400C), 0xBEEF);
  EXPECT_EQ(m.Word(0x400E), 0xBEEF);
  EXPECT_EQ(A(0), 0x400Cu);

  // MOVE.L A0,-(A0) stores A0's value from before the instruction.
  A(0) = 0x4020;
  EXPECT_EQ(Exec("an_to_predec"), 12u);
  EXPECT_EQ(m.Long(0x401C), 0x4020u);
  EXPECT_EQ(A(0), 0x401Cu);

  // MOVEA.L (A0)+,A0: the long read replaces the increment.
  A(0) = 0x4030, m.SetLong(0x4030, 0x00ABCDEF);
  EXPECT_EQ(Exec("movea_postinc_self"), 12u);
  EXPECT_EQ(A(0), 0x00ABCDEFu);

  // MOVE.W (A1)+,0(A2,A1.L): the index register is used with its stepped value.
  A(1) = 0x4040, A(2) = 0x5000, m.SetWord(0x4040, 0x1357), m.SetWord(0x9040, 0), m.SetWord(0x9042, 0);
  EXPECT_EQ(Exec("index_stepped"), 18u);
  EXPECT_EQ(m.Word(0x9042), 0x1357);
  EXPECT_EQ(m.Word(0x9040), 0);
  EXPECT_EQ(A(1), 0x4042u);
}

TEST_F(Move, ByteStepsOnA7AreTwo) {
  struct Case {
    const char* label;
    int reg;  // the address register of the operand
    uint32_t before, after;
    bool reads;       // a source operand (else a destination)
    uint32_t byteAt;  // where the byte is read or written
  } cases[] = {
      {"byte_sp_postinc", 7, 0x6000, 0x6002, true, 0x6000},      {"byte_a6_postinc", 6, 0x6001, 0x6002, true, 0x6001},
      {"byte_sp_predec", 7, 0x6100, 0x60FE, false, 0x60FE},      {"byte_a6_predec", 6, 0x6101, 0x6100, false, 0x6100},
      {"byte_sp_dst_postinc", 7, 0x6200, 0x6202, false, 0x6200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (uint32_t a = 0x5FF0; a < 0x6210; ++a) m.SetByte(a, 0x5A);
    m.SetByte(c.byteAt, 0x9A);
    A(c.reg) = c.before;
    D(0) = 0x12345677;
    EXPECT_EQ(Exec(c.label), 8u);
    EXPECT_EQ(A(c.reg), c.after);
    if (c.reads) {
      EXPECT_EQ(D(0), 0x1234569Au);
    } else {
      EXPECT_EQ(m.Byte(c.byteAt), 0x77);
      EXPECT_EQ(m.Byte(c.byteAt ^ 1), 0x5A);  // the other byte of the word is untouched
    }
  }
}

// ---------------------------------------------------------------- bus accesses

TEST_F(Move, AddressesAre32BitsAndTheBusUses24) {
  // MOVE.W D0,$8800.W writes at $FF8800.
  D(0) = 0x1234;
  EXPECT_EQ(Exec("abs_short_to_dev"), 12u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (Access{'W', 0xFF8800, 0x1234, true, 0, 0}));

  // With A0 = $AAFFFFFE, MOVE.W (A0)+,D0 reads at $FFFFFE and leaves A0 = $AB000000.
  A(0) = 0xAAFFFFFE, D(0) = 0;
  EXPECT_EQ(Exec("word_at_24bit_end"), 8u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], (Access{'R', 0xFFFFFE, DeviceValue(0xFFFFFE), true, 0, 0}));
  EXPECT_EQ(D(0), DeviceValue(0xFFFFFE));
  EXPECT_EQ(A(0), 0xAB000000u);
}

TEST_F(Move, OneReadOfTheSourceAndOneWriteOfTheDestination) {
  const uint32_t at = prog.Sym("dev_to_dev");
  M68000Context.CycleCount = 1000;
  EXPECT_EQ(Exec(at, 0), 28u);
  ASSERT_EQ(log.size(), 2u);  // the destination is never read
  EXPECT_EQ(log[0], (Access{'R', 0xFF8800, DeviceValue(0xFF8800), true, 0, 0}));
  EXPECT_EQ(log[1], (Access{'W', 0xFF8802, DeviceValue(0xFF8800), true, 0, 0}));
  // During the read the PC is just past the source's extension words, during the write just past
  // the instruction; both see the cycle count of the instruction's start.
  EXPECT_EQ(log[0].pc, at + 6);
  EXPECT_EQ(log[1].pc, at + 10);
  EXPECT_EQ(log[0].cycles, 1000u);
  EXPECT_EQ(log[1].cycles, 1000u);
  EXPECT_EQ(CCR(), N);  // $C800

  // A long is one long access: high word first, also to -(An).
  A(0) = 0xFF8808, D(0) = 0xCAFEBABE;
  EXPECT_EQ(Exec("long_to_dev_predec"), 12u);
  EXPECT_EQ(log, (std::vector<Access>{{'W', 0xFF8804, 0xCAFE, true, 0, 0}, {'W', 0xFF8806, 0xBABE, true, 0, 0}}));
  EXPECT_EQ(A(0), 0xFF8804u);

  EXPECT_EQ(Exec("dev_long_to_d0"), 20u);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_EQ(D(0), (DeviceValue(0xFF8810) << 16) | DeviceValue(0xFF8812));
}

TEST_F(Move, EndingTheSliceDuringTheSourceReadCompletesTheMove) {
  const uint32_t at = prog.Sym("dev_then_nops");
  endSliceOnRead = true;
  A(0) = 0x4000, m.SetWord(0x4000, 0);
  M68000Context.ProgramCounter = at;
  M68000Context.StatusReg = 0x2700 | Cf;
  M68000Context.CycleCount = 0;
  EXPECT_EQ(M68000Execute(100000), ExecDone);
  EXPECT_EQ(M68000Context.ProgramCounter, at + 6);
  EXPECT_EQ(M68000Context.CycleCount, 20u);
  EXPECT_EQ(m.Word(0x4000), DeviceValue(0xFF8800));
  EXPECT_EQ(A(0), 0x4002u);
  EXPECT_EQ(CCR(), N);
}

TEST_F(Move, UnmappedSourceReadsOnesAndUnmappedWritesStillStep) {
  A(0) = 0x500000, D(0) = 0x12340000;
  EXPECT_EQ(Exec("unmapped_read", Z), 8u);
  EXPECT_EQ(D(0), 0x1234FFFFu);
  EXPECT_EQ(CCR(), N);

  A(0) = 0x500000, D(0) = 0;
  EXPECT_EQ(Exec("unmapped_write_postinc", N), 12u);
  EXPECT_EQ(A(0), 0x500004u);
  EXPECT_EQ(CCR(), Z);
}

// ---------------------------------------------------------------- invalid encodings

TEST_F(Move, InvalidEncodingsRaiseTheIllegalInstructionException) {
  for (const char* label : {"move_b_from_an", "movea_b", "move_to_pcdisp", "source_mode7_reg5", "move_l_to_imm"}) {
    SCOPED_TRACE(label);
    for (int i = 0; i < 8; ++i) D(i) = 0x1111 * uint32_t(i), A(i) = 0x2000 + 0x100 * uint32_t(i);
    A(7) = 0x8000;
    M68000Context.CycleCount = 0;
    EXPECT_EQ(Exec(label, X | Cf), 34u);
    EXPECT_EQ(M68000Context.ProgramCounter, kIllegalHandler);
    EXPECT_EQ(A(7), 0x7FFAu);
    EXPECT_EQ(m.Long(0x7FFC), prog.Sym(label));  // the instruction's own address
    EXPECT_EQ(m.Word(0x7FFA), 0x2700 | X | Cf);
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(D(i), 0x1111 * uint32_t(i));
      EXPECT_EQ(A(i), 0x2000 + 0x100 * uint32_t(i));
    }
  }
}

}  // namespace
