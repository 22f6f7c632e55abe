// Test harness for the 68000 core: a small machine with RAM and device regions, and assembled
// test programs loaded with their symbols.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cpu68k/m68000.h"

namespace m68ktest {

// An assembled program (flat binary + symbols) from the build tree.
struct Program {
  std::vector<uint8_t> bytes;  // big-endian 68000 bytes, linked at `base`
  uint32_t base = 0;
  std::map<std::string, uint32_t> symbols;
  // Loads <M68K_PROG_DIR>/<name>.bin and .sym; `base` is the link address.
  static Program Load(const std::string& name, uint32_t base);
  uint32_t Sym(const std::string& name) const;  // fails the test when missing
};

// A test machine: RAM at 0..ramSize-1 (direct region), optional device regions served by
// std::function handlers, the same lists for supervisor and user mode.
class TestMachine {
 public:
  explicit TestMachine(uint32_t ramSize = 0x100000);
  ~TestMachine();

  struct Device {
    uint32_t first, last;
    std::function<uint32_t(uint32_t addr, bool word)> read;          // may be empty: reads $FFFF
    std::function<void(uint32_t addr, uint32_t value, bool word)> write;  // may be empty
  };
  // Adds a device region (after RAM in every list). Call before Install().
  void AddDevice(const Device& d);
  // Builds the region lists and installs them in the context (clears the context first).
  void Install();

  // 68000-order access to RAM (bypasses the core).
  uint8_t Byte(uint32_t a) const;
  uint16_t Word(uint32_t a) const;
  uint32_t Long(uint32_t a) const;
  void SetByte(uint32_t a, uint8_t v);
  void SetWord(uint32_t a, uint16_t v);
  void SetLong(uint32_t a, uint32_t v);
  void LoadBytes(uint32_t at, const std::vector<uint8_t>& bigEndian);
  void LoadProgram(const Program& p) { LoadBytes(p.base, p.bytes); }

  // Writes the reset vectors and resets the CPU (M68000Reset); returns its result.
  uint32_t Reset(uint32_t ssp, uint32_t pc);
  // Convenience: SR, PC and registers, then M68000Execute(cycles); returns its result.
  uint32_t Run(uint32_t cycles) { return M68000Execute(cycles); }
  // Runs from `pc` in supervisor mode (SR $2700 unless given) until `stopAt` is reached by a
  // slice boundary or `maxInstr` slices of 1 cycle ran; returns cycles counted. Each slice of
  // budget 1 runs exactly one instruction, so this steps instruction by instruction.
  uint32_t RunUntil(uint32_t pc, uint32_t stopAt, uint32_t maxSteps = 100000);
  // Runs exactly one instruction at the current PC and returns its cycles.
  uint32_t Step();

  uint32_t ramSize() const { return ramSize_; }
  uint8_t* ram() { return ram_.data(); }

 private:
  uint32_t ramSize_;
  std::vector<uint8_t> ram_;
  std::vector<Device> devices_;
  std::vector<TM68000ProgramRegion> prog_;
  std::vector<TM68000DataRegion> byteRead_, wordRead_, byteWrite_, wordWrite_;
};

// One access seen by a test device: kind 'r' or 'w', the address, the value written (0 for a
// read) and whether it was a word access.
struct Access {
  char kind;
  uint32_t addr, value;
  bool word;
  bool operator==(const Access&) const = default;
};

// The context's registers, PC, cycle count, interrupt state and SR as bytes, then the first
// ramBytes of the machine's RAM: a whole state for tests that compare two runs.
std::string ContextAndRAM(TestMachine& m, uint32_t ramBytes);

// A copy of a region list, end marker included (for tests that edit a list entry).
std::vector<TM68000DataRegion> CopyList(const TM68000DataRegion* list);

// The CCR bits.
constexpr uint16_t X = 0x10, N = 0x08, Z = 0x04, V = 0x02, Cf = 0x01;

}  // namespace m68ktest
