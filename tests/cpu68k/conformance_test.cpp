// Conformance run over the public single-step 68000 test suite in <shared>/m68k-tests/v1.
//
// Each test installs registers and memory, runs one instruction with M68000Execute and compares
// registers, SR, PC, the listed memory and the cycle count. Our rules differ from the suite's
// hardware model on purpose in places (no address errors, some cycle costs of our own, undefined
// flags); every accepted difference is listed in conformance_expected.txt with its reason. A file
// is checked once it is enabled there (whole, or for the opcodes of some lines while the rest of
// its opcodes are not built yet); the others are only reported.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cpu68k/m68000.h"

namespace {

// Registers as the suite records them. A7 is not stored among `a`; it is taken from `usp` or `ssp`
// according to the S bit of `sr`. `ram` keeps the file's address/word pairs in file order,
// duplicates included.
struct State {
  uint32_t d[8], a[7], usp, ssp, sr, pc;
  std::vector<std::pair<uint32_t, uint16_t>> ram;
};

// `cycles` is the suite's total for the one instruction. `addressError` is set when any
// transaction of the case has kind 4 or 5, and such cases are skipped.
struct Case {
  std::string name;
  State initial, final;
  uint32_t cycles;
  bool addressError = false;
};

// Sequential reader over a byte vector that must outlive it, since only a reference is held.
// Values are copied with memcpy, so they come out in host byte order. Every read checks bounds
// first and throws "truncated test file" instead of reading past the end. For example, with 10
// bytes and `pos_` at 7, `U32` throws because 7 + 4 > 10.
class Reader {
 public:
  explicit Reader(const std::vector<uint8_t>& b) : b_(b) {}
  uint32_t U32() {
    if (pos_ + 4 > b_.size()) throw std::runtime_error("truncated test file");
    uint32_t v;
    std::memcpy(&v, &b_[pos_], 4);
    pos_ += 4;
    return v;
  }
  uint16_t U16() {
    if (pos_ + 2 > b_.size()) throw std::runtime_error("truncated test file");
    uint16_t v;
    std::memcpy(&v, &b_[pos_], 2);
    pos_ += 2;
    return v;
  }
  uint8_t U8() {
    if (pos_ + 1 > b_.size()) throw std::runtime_error("truncated test file");
    return b_[pos_++];
  }
  std::string Str(uint32_t n) {
    if (pos_ + n > b_.size()) throw std::runtime_error("truncated test file");
    std::string s(reinterpret_cast<const char*>(&b_[pos_]), n);
    pos_ += n;
    return s;
  }
  size_t pos() const { return pos_; }
  void Seek(size_t p) { pos_ = p; }

 private:
  const std::vector<uint8_t>& b_;
  size_t pos_ = 0;
};

// The state block is laid out as follows: a skipped word, the marker word, D0-D7, A0-A6, USP, SSP,
// SR and PC, two skipped words, then a count followed by that many 32-bit address and 16-bit word
// pairs. Any marker mismatch throws.
State ReadState(Reader& r) {
  State s;
  r.U32();
  if (r.U32() != 0x01234567) throw std::runtime_error("bad state block");
  for (auto& v : s.d) v = r.U32();
  for (auto& v : s.a) v = r.U32();
  s.usp = r.U32();
  s.ssp = r.U32();
  s.sr = r.U32();
  s.pc = r.U32();
  r.U32();  // prefetch
  r.U32();
  uint32_t n = r.U32();
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t addr = r.U32();
    uint16_t w = r.U16();
    s.ram.emplace_back(addr, w);
  }
  return s;
}

// A missing file yields an empty byte vector, so the first read throws "truncated test file". Each
// test block starts with its size, counted from the block's first byte. Each transaction is a kind
// byte and a word, plus five more words unless the kind is 0.
std::vector<Case> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  Reader r(bytes);
  if (r.U32() != 0x1A3F5D71) throw std::runtime_error("bad file magic");
  uint32_t count = r.U32();
  std::vector<Case> cases;
  for (uint32_t i = 0; i < count; ++i) {
    size_t start = r.pos();
    uint32_t size = r.U32();
    if (r.U32() != 0xABC12367) throw std::runtime_error("bad test block");
    Case c;
    r.U32();
    r.U32();
    c.name = r.Str(r.U32());
    c.initial = ReadState(r);
    c.final = ReadState(r);
    r.U32();
    r.U32();
    c.cycles = r.U32();
    uint32_t n = r.U32();
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t kind = r.U8();
      r.U32();
      if (kind != 0) {
        for (int j = 0; j < 5; ++j) r.U32();
      }
      if (kind == 4 || kind == 5) c.addressError = true;
    }
    // Jumping to `start + size` skips any fields of the block left unparsed, so the next block is
    // read from its declared position.
    r.Seek(start + size);
    cases.push_back(std::move(c));
  }
  return cases;
}

// Which exception vector a test takes, or -1.
int VectorTaken(const Case& c) {
  // The suite's PC runs 4 ahead of the core's (see RunCase), so `final.pc - 4` is the handler
  // address an exception would have loaded. For example, if the initial RAM holds 0x0000 at 0x0C
  // and 0x1234 at 0x0E, and `final.pc` is 0x1238, the result is 3.
  uint32_t target = (c.final.pc - 4) & 0xFFFFFFFF;
  std::map<uint32_t, uint16_t> ram(c.initial.ram.begin(), c.initial.ram.end());
  // Only vectors 2-63 whose two words both appear in the initial RAM are tried. The lowest
  // matching vector wins.
  for (int v = 2; v < 64; ++v) {
    auto hi = ram.find(uint32_t(v) * 4), lo = ram.find(uint32_t(v) * 4 + 2);
    if (hi == ram.end() || lo == ram.end()) continue;
    if (((uint32_t(hi->second) << 16) | lo->second) == target) return v;
  }
  return -1;
}

// Accepted differences and enabled files.
struct Expected {
  std::set<std::string> enabled;
  // Files checked only for the opcodes of some lines (bits 12-15, the name's last word).
  std::map<std::string, std::set<int>> enabledLines;

  // Whether a test of `file` named `name` is checked.
  bool Checked(const std::string& file, const std::string& name) const {
    if (enabled.count(file)) return true;
    auto it = enabledLines.find(file);
    if (it == enabledLines.end()) return false;
    auto sp = name.find_last_of(' ');
    // A name with no space, or ending in a space, gets line -1.
    int line = sp == std::string::npos || sp + 1 >= name.size() ? -1 : HexDigit(name[sp + 1]);
    return it->second.count(line) != 0;
  }
  static int HexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  }
  struct Entry {
    std::string file, kind;
    std::regex pattern;
    uint16_t srMask = 0;  // kind "sr=MASK": a state mismatch in these SR bits only
  };
  std::vector<Entry> entries;

  // `srOnly`/`srDiff`: the state mismatch lies in SR alone, in these bits.
  bool Accepts(const std::string& file, const std::string& kind, const std::string& name, bool srOnly = false,
               uint16_t srDiff = 0) const {
    for (auto& e : entries) {
      // `regex_search` needs the pattern only somewhere in the name, not the whole name.
      if (e.file != file || !std::regex_search(name, e.pattern)) continue;
      if (e.kind == kind || e.kind == "both") return true;
      // An "sr=MASK" entry accepts a state mismatch only if nothing but SR differs and every
      // differing bit lies inside the mask. With mask 0x0010, a difference of 0x0010 is accepted
      // but 0x0011 is not.
      if (e.srMask && kind == "state" && srOnly && (srDiff & ~e.srMask) == 0) return true;
    }
    return false;
  }
};

// If the file cannot be opened, nothing is enabled and no difference is accepted. Text after '#'
// is dropped and blank lines are skipped.
Expected LoadExpected() {
  Expected ex;
  std::ifstream f(CONFORMANCE_EXPECTED);
  std::string line;
  while (std::getline(f, line)) {
    auto hash = line.find('#');
    std::string body = line.substr(0, hash);
    std::istringstream is(body);
    std::string word;
    if (!(is >> word)) continue;
    if (word == "enable") {
      std::string file;
      while (is >> file) ex.enabled.insert(file);
      continue;
    }
    if (word == "enable-lines") {  // enable-lines LINES FILE...: e.g. enable-lines 9BD ADD.b
      std::string lines, file;
      is >> lines;
      while (is >> file)
        for (char ch : lines) ex.enabledLines[file].insert(Expected::HexDigit(ch));
      continue;
    }
    // FILE KIND PATTERN...
    std::string kind, pattern;
    is >> kind;
    // The pattern is the rest of the line, so it may contain spaces. An all-space rest trims to
    // empty, and an empty pattern becomes ".*", which matches every name.
    std::getline(is, pattern);
    pattern.erase(0, pattern.find_first_not_of(' '));
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    // "sr=1F" gives the mask 0x001F. A mask that is not hex makes `stoul` throw.
    uint16_t srMask = kind.rfind("sr=", 0) == 0 ? uint16_t(std::stoul(kind.substr(3), nullptr, 16)) : 0;
    ex.entries.push_back({word, kind, std::regex(pattern.empty() ? ".*" : pattern), srMask});
  }
  return ex;
}

// A 16 MiB machine covering the whole 24-bit space.
struct Machine {
  // One program region and one data region both cover 0-0xFFFFFF over the same vector, in
  // supervisor and user mode alike.
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x1000000);
  TM68000ProgramRegion prog[2];
  TM68000DataRegion data[2];
  Machine() {
    M68000UnitInit();
    prog[0] = M68000ProgramRegion(0, 0xFFFFFF, ram.data());
    prog[1] = M68000ProgramListEnd();
    data[0] = {0, 0xFFFFFF, nullptr, ram.data()};
    data[1] = M68000DataListEnd();
  }
  // The address is cut to 24 bits and rounded down to even, so 0x1000001 writes at 0. Words are
  // copied as host `uint16_t` values.
  void SetWord(uint32_t a, uint16_t w) { std::memcpy(&ram[a & 0xFFFFFE], &w, 2); }
  uint16_t Word(uint32_t a) const {
    uint16_t w;
    std::memcpy(&w, &ram[a & 0xFFFFFE], 2);
    return w;
  }
};

// RESET's external callback does nothing, so a RESET test compares only the core's own state.
void NoReset() {}

struct Outcome {
  bool state = true, cycles = true;
  bool srOnly = false;  // the state mismatch is in SR alone
  uint16_t srDiff = 0;  // the SR bits that differ
  std::string why;
};

// Zeroing the context also zeroes `CycleCount`, so the count after the run is the instruction's
// cost alone.
Outcome RunCase(Machine& m, const Case& c) {
  auto& ctx = M68000Context;
  std::memset(&ctx, 0, sizeof ctx);
  ctx.SuperProgramMap = ctx.UserProgramMap = ctx.ProgramMap = m.prog;
  ctx.SuperByteReadMap = ctx.UserByteReadMap = ctx.ByteReadMap = m.data;
  ctx.SuperWordReadMap = ctx.UserWordReadMap = ctx.WordReadMap = m.data;
  ctx.SuperByteWriteMap = ctx.UserByteWriteMap = ctx.ByteWriteMap = m.data;
  ctx.SuperWordWriteMap = ctx.UserWordWriteMap = ctx.WordWriteMap = m.data;
  ctx.OnResetInstruction = &NoReset;
  const State& in = c.initial;
  for (auto& [a, w] : in.ram) m.SetWord(a, w);
  bool super = in.sr & 0x2000;
  for (int i = 0; i < 8; ++i) ctx.DataRegs[i] = in.d[i];
  for (int i = 0; i < 7; ++i) ctx.AddrRegs[i] = in.a[i];
  // The S bit (0x2000) chooses which stacked pointer is the active A7; the other goes to
  // `InactiveSP`.
  ctx.AddrRegs[7] = super ? in.ssp : in.usp;
  ctx.InactiveSP = super ? in.usp : in.ssp;
  ctx.StatusReg = uint16_t(in.sr & 0x7FFF);  // no trace exception is part of any test
  // The suite's PC lies 4 beyond the core's, so an input PC of 0x1004 starts the core at 0x1000.
  ctx.ProgramCounter = in.pc - 4;
  M68000Execute(1);

  Outcome o;
  std::ostringstream why;
  const State& out = c.final;
  bool superAfter = ctx.StatusReg & 0x2000;
  uint32_t usp = superAfter ? ctx.InactiveSP : ctx.AddrRegs[7];
  uint32_t ssp = superAfter ? ctx.AddrRegs[7] : ctx.InactiveSP;
  // MOVE from SR stores the T bit we ran without: its stored word may differ in bit 15 only.
  const bool storesT = (in.sr & 0x8000) && c.name.find("MOVEfromSR") != std::string::npos;
  // When MOVE from SR runs with T set in the input, a register differing only by bit 15 is
  // accepted: 0x2700 got against 0xA700 wanted.
  for (int i = 0; i < 8; ++i)
    if (ctx.DataRegs[i] != out.d[i] && !(storesT && (ctx.DataRegs[i] | 0x8000) == out.d[i])) why << " D" << i;
  for (int i = 0; i < 7; ++i)
    if (ctx.AddrRegs[i] != out.a[i]) why << " A" << i;
  if (usp != out.usp) why << " USP";
  if (ssp != out.ssp) why << " SSP";
  // T as the test gives it.
  uint16_t sr = uint16_t((ctx.StatusReg & 0x7FFF) | (out.sr & 0x8000));
  o.srDiff = uint16_t(sr ^ out.sr);
  char srText[40] = "";
  if (sr != out.sr) {
    std::snprintf(srText, sizeof srText, " SR(%04X/%04X)", sr, out.sr);
    why << srText;
  }
  bool stopInSuper = (c.name.find("STOP") != std::string::npos) && (in.sr & 0x2000);
  // STOP in supervisor mode is compared against the suite's PC unadjusted; every other case
  // compares against `out.pc - 4`. Both sides are compared in 24 bits.
  uint32_t wantPC = stopInSuper ? out.pc : out.pc - 4;
  if ((ctx.ProgramCounter & 0xFFFFFF) != (wantPC & 0xFFFFFF)) why << " PC";
  for (auto& [a, w] : out.ram) {
    uint16_t got = m.Word(a);
    // A stacked SR carries the T bit we ran without.
    if (got != w && !((in.sr & 0x8000) && (got | 0x8000) == w && (a == (out.ssp & 0xFFFFFF) || storesT))) {
      char buf[40];
      std::snprintf(buf, sizeof buf, " [%06X]=%04X/%04X", a, got, w);
      why << buf;
    }
  }
  o.state = why.str().empty();
  // `srOnly` holds when the mismatch text is exactly the SR part, meaning no register, PC or
  // memory differed.
  o.srOnly = o.srDiff && why.str() == srText;
  o.cycles = ctx.CycleCount == c.cycles;
  if (!o.cycles) why << " cycles " << ctx.CycleCount << "/" << c.cycles;
  o.why = why.str();
  // Clear what the test touched.
  for (auto& [a, w] : in.ram) m.SetWord(a, 0);
  for (auto& [a, w] : out.ram) m.SetWord(a, 0);
  for (uint32_t k = 0; k < 8; ++k) m.SetWord((ctx.AddrRegs[7] + 2 * k) & 0xFFFFFF, 0);
  return o;
}

// Returns an empty list when NOP.json.bin cannot be opened, which makes the test skip. Otherwise
// the listed names are returned without checking that each file exists.
std::vector<std::string> SuiteFiles() {
  std::vector<std::string> names;
  std::string dir = std::string(QUILLET_SHARED_DIR) + "/m68k-tests/v1/";
  // The suite's 127 files.
  std::ifstream probe(dir + "NOP.json.bin");
  if (!probe.good()) return names;
  for (const char* n :
       {"ABCD", "ADD.b", "ADD.l", "ADD.w", "ADDA.l", "ADDA.w", "ADDX.b", "ADDX.l", "ADDX.w", "AND.b", "AND.l", "AND.w",
        "ANDItoCCR", "ANDItoSR", "ASL.b", "ASL.l", "ASL.w", "ASR.b", "ASR.l", "ASR.w", "BCHG", "BCLR", "BSET", "BSR",
        "BTST", "Bcc", "CHK", "CLR.b", "CLR.l", "CLR.w", "CMP.b", "CMP.l", "CMP.w", "CMPA.l", "CMPA.w", "DBcc",
        "DIVS", "DIVU", "EOR.b", "EOR.l", "EOR.w", "EORItoCCR", "EORItoSR", "EXG", "EXT.l", "EXT.w",
        "ILLEGAL_LINEA", "ILLEGAL_LINEF", "JMP", "JSR", "LEA", "LINK", "LSL.b", "LSL.l", "LSL.w", "LSR.b", "LSR.l",
        "LSR.w", "MOVE.b", "MOVE.l", "MOVE.q", "MOVE.w", "MOVEA.l", "MOVEA.w", "MOVEM.l", "MOVEM.w", "MOVEP.l",
        "MOVEP.w", "MOVEfromSR", "MOVEfromUSP", "MOVEtoCCR", "MOVEtoSR", "MOVEtoUSP", "MULS", "MULU", "NBCD",
        "NEG.b", "NEG.l", "NEG.w", "NEGX.b", "NEGX.l", "NEGX.w", "NOP", "NOT.b", "NOT.l", "NOT.w", "OR.b", "OR.l",
        "OR.w", "ORItoCCR", "ORItoSR", "PEA", "RESET", "ROL.b", "ROL.l", "ROL.w", "ROR.b", "ROR.l", "ROR.w",
        "ROXL.b", "ROXL.l", "ROXL.w", "ROXR.b", "ROXR.l", "ROXR.w", "RTE", "RTR", "RTS", "SBCD", "STOP", "SUB.b",
        "SUB.l", "SUB.w", "SUBA.l", "SUBA.w", "SUBX.b", "SUBX.l", "SUBX.w", "SWAP", "Scc", "TAS", "TRAP", "TRAPV",
        "TST.b", "TST.l", "TST.w", "UNLINK"})
    names.push_back(n);
  return names;
}

TEST(Conformance, SingleStepSuite) {
  auto files = SuiteFiles();
  if (files.empty()) GTEST_SKIP() << "no m68k-tests in " << QUILLET_SHARED_DIR;
  Expected ex = LoadExpected();
  Machine m;
  const char* only = std::getenv("CONFORMANCE_FILE");  // e.g. CONFORMANCE_FILE=ADD.w
  const char* verbose = std::getenv("CONFORMANCE_VERBOSE");
  uint64_t totalRun = 0, totalState = 0, totalCycles = 0;
  std::printf("%-14s %6s %8s %8s %8s  %s\n", "file", "run", "state!=", "cycles!=", "skipped", "");
  for (auto& file : files) {
    if (only && file != only) continue;
    auto cases = ReadFile(std::string(QUILLET_SHARED_DIR) + "/m68k-tests/v1/" + file + ".json.bin");
    bool enabled = ex.enabled.count(file) != 0 || ex.enabledLines.count(file) != 0;
    unsigned run = 0, badState = 0, badCycles = 0, skipped = 0, unexpected = 0, unchecked = 0;
    for (auto& c : cases) {
      // Cases that record an address error or end in vector 3 (the 68000's address-error vector)
      // are skipped, because the core raises no address errors.
      if (c.addressError || VectorTaken(c) == 3) {
        ++skipped;
        continue;
      }
      ++run;
      Outcome o = RunCase(m, c);
      if (!o.state) ++badState;
      if (!o.cycles) ++badCycles;
      bool stateOk = o.state || ex.Accepts(file, "state", c.name, o.srOnly, o.srDiff);
      bool cyclesOk = o.cycles || ex.Accepts(file, "cycles", c.name);
      if (!(stateOk && cyclesOk)) {
        bool checked = ex.Checked(file, c.name);
        // At most five failures per file are raised. Later ones are only counted, and printed when
        // CONFORMANCE_VERBOSE is set, as are mismatches in unchecked tests.
        if (checked && unexpected < 5) {
          ADD_FAILURE() << file << ": " << c.name << ":" << o.why;
        } else if (verbose) {
          std::printf("  %s: %s:%s\n", file.c_str(), c.name.c_str(), o.why.c_str());
        }
        if (checked) ++unexpected;
        else ++unchecked;
      }
    }
    totalRun += run;
    totalState += badState;
    totalCycles += badCycles;
    std::printf("%-14s %6u %8u %8u %8u  %s%s%s\n", file.c_str(), run, badState, badCycles, skipped,
                !enabled ? "not checked" : ex.enabled.count(file) ? "checked" : "checked for some lines",
                unexpected ? (" unexpected " + std::to_string(unexpected)).c_str() : "",
                unchecked ? (" unchecked " + std::to_string(unchecked)).c_str() : "");
    // Only enabled files can fail the test; the others appear in the table alone.
    if (enabled) {
      EXPECT_EQ(unexpected, 0u) << file;
    }
  }
  std::printf("total: %llu run, %llu state mismatches, %llu cycle mismatches\n", (unsigned long long)totalRun,
              (unsigned long long)totalState, (unsigned long long)totalCycles);
}

}  // namespace
