// A program stuck on a faulting instruction whose vector leads to a lone RTE loops on the two
// instructions until the slice ends. Whatever the core does to run such loops quickly, a slice of
// N cycles must end exactly as the same instructions run one slice each until N cycles are spent:
// same registers, SR, PC, cycle count and memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"

using namespace m68ktest;

namespace {

constexpr uint32_t kCode = 0x1000, kHandler = 0x2000, kUSP = 0x6000, kUsedRAM = 0x10000;

struct LoopCase {
  const char* name;
  uint16_t sr;
  uint32_t ssp;
  std::vector<uint16_t> fault;    // the instruction at kCode
  unsigned vector;                // the exception it raises
  std::vector<uint16_t> handler;  // at kHandler
  int maskedLevel;                // an interrupt requested but masked by the SR (0: none)
};

// The case's name stands for it in test names and messages.
void PrintTo(const LoopCase& c, std::ostream* out) { *out << c.name; }

const LoopCase kCases[] = {
    {"IllegalToRte", 0x2700, 0x8000, {0x4AFC}, 4, {0x4E73}, 0},
    {"LineAToRte", 0x2300, 0x8000, {0xA123}, 10, {0x4E73}, 0},
    {"LineFToRteWithAMaskedInterruptPending", 0x2500, 0x8000, {0xF800}, 11, {0x4E73}, 3},
    {"FlagsSetBeforeTheFault", 0x271F, 0x8000, {0x4AFC}, 4, {0x4E73}, 0},
    {"UnusedSRBitsSetByTheHost", 0x3700, 0x8000, {0x4AFC}, 4, {0x4E73}, 0},
    {"HandlerIsNotALoneRte", 0x2700, 0x8000, {0x4AFC}, 4, {0x4E71, 0x4E73}, 0},
    {"PrivilegeFaultInUserMode", 0x0000, 0x8000, {0x4E72, 0x2700}, 8, {0x4E73}, 0},
    // The frame lands on the faulting instruction: the second round runs something else.
    {"FrameOverwritesTheFaultingInstruction", 0x2700, kCode + 6, {0x4AFC}, 4, {0x4E73}, 0},
    // The frame lands on the vector's low word: the second round goes elsewhere.
    {"FrameOverwritesTheVector", 0x2700, 4 * 4 + 6, {0x4AFC}, 4, {0x4E73}, 0},
    {"FrameOverwritesTheHandler", 0x2700, kHandler + 4, {0x4AFC}, 4, {0x4E73}, 0},
};

class FaultLoop : public ::testing::TestWithParam<LoopCase> {
 protected:
  void SetUp() override {
    m.Install();
    const LoopCase& c = GetParam();
    for (unsigned v = 2; v < 64; ++v) m.SetLong(4 * v, kHandler + 0x100);  // other vectors: NOPs
    for (uint32_t a = kHandler + 0x100; a < kHandler + 0x200; a += 2) m.SetWord(a, 0x4E71);
    m.SetLong(4 * c.vector, kHandler);
    for (size_t i = 0; i < c.fault.size(); ++i) m.SetWord(kCode + 2 * uint32_t(i), c.fault[i]);
    for (size_t i = 0; i < c.handler.size(); ++i) m.SetWord(kHandler + 2 * uint32_t(i), c.handler[i]);
    ASSERT_EQ(m.Reset(c.ssp, kCode), ResetDone);
    auto& ctx = M68000Context;
    for (unsigned r = 0; r < 7; ++r) {
      ctx.DataRegs[r] = 0x11111111u * r;
      ctx.AddrRegs[r] = 0x100 * r;
    }
    if (!(c.sr & 0x2000)) {
      ctx.InactiveSP = c.ssp;
      ctx.AddrRegs[7] = kUSP;
    } else {
      ctx.InactiveSP = kUSP;
    }
    ctx.StatusReg = c.sr;
    ctx.CycleCount = 0;
    if (c.maskedLevel) {
      ASSERT_EQ(M68000RequestInterrupt(c.maskedLevel, IrqAutoVector), IrqQueued);
    }
    M68000SaveContext(&start);
    ram.assign(m.ram(), m.ram() + kUsedRAM);
  }

  void Restore() {
    M68000LoadContext(&start);
    std::memcpy(m.ram(), ram.data(), ram.size());
  }

  // Registers, SR, PC, cycle count and interrupt state as bytes, then the RAM the cases use.
  std::string State() { return ContextAndRAM(m, kUsedRAM); }

  TestMachine m;
  TS68000CONTEXT start{};
  std::vector<uint8_t> ram;
};

TEST_P(FaultLoop, OneSliceEndsAsTheSameInstructionsRunOneByOne) {
  std::vector<uint32_t> lengths;
  for (uint32_t n = 1; n <= 400; ++n) lengths.push_back(n);
  for (uint32_t n : {1000u, 4321u, 20000u}) lengths.push_back(n);
  for (uint32_t n : lengths) {
    Restore();
    ASSERT_EQ(M68000Execute(n), ExecDone) << "slice of " << n;
    const std::string whole = State();

    Restore();
    uint32_t spent = 0;
    while (spent < n) {
      const uint32_t before = M68000Context.CycleCount;
      ASSERT_EQ(M68000Execute(1), ExecDone);
      spent += M68000Context.CycleCount - before;
    }
    const std::string stepped = State();
    const auto diff = std::mismatch(whole.begin(), whole.end(), stepped.begin()).first - whole.begin();
    ASSERT_EQ(diff, std::ptrdiff_t(whole.size())) << "slice of " << n << " cycles: first difference at byte " << diff
                                                  << " (registers first, then RAM)";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultLoop, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoopCase>& i) { return std::string(i.param.name); });

}  // namespace
