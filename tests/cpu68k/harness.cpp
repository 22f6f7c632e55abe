/*
 * Provides a test machine around the single global M68000Context. A TestMachine owns a RAM vector
 * and builds program and data region lists over it; devices added with AddDevice get extra data
 * regions after the RAM region. Install must come after every AddDevice, because it rebuilds the
 * lists, zeroes the context and points all maps at those lists. RAM bytes are stored at address
 * XOR 1, so the Byte, Word and Long accessors read and write big-endian values. Program::Load
 * pairs an assembled binary with its symbol file, and ContextAndRAM serialises the state that
 * tests compare.
 */
#include "harness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "cpu68k/m68000.h"

namespace m68ktest {

// A missing .bin records a test failure but still returns a Program with no bytes. Each .sym line
// is read as a hex address, a type and a name; lines with fewer than three words are skipped, and
// a repeated name keeps the last address. Addresses are stored as the file gives them, not offset
// by `base`.
Program Program::Load(const std::string& name, uint32_t base) {
  Program p;
  p.base = base;
  std::string stem = std::string(M68K_PROG_DIR) + "/" + name;
  std::ifstream bin(stem + ".bin", std::ios::binary);
  EXPECT_TRUE(bin.good()) << "missing " << stem << ".bin";
  p.bytes.assign(std::istreambuf_iterator<char>(bin), {});
  std::ifstream sym(stem + ".sym");
  std::string line;
  while (std::getline(sym, line)) {
    std::istringstream is(line);
    std::string addr, type, symname;
    if (is >> addr >> type >> symname) p.symbols[symname] = uint32_t(std::stoul(addr, nullptr, 16));
  }
  return p;
}

// An unknown name records a failure and returns 0.
uint32_t Program::Sym(const std::string& name) const {
  auto it = symbols.find(name);
  EXPECT_NE(it, symbols.end()) << "no symbol " << name;
  return it == symbols.end() ? 0 : it->second;
}

namespace {

// Each callback finds its Device through the region's `HostMem` pointer. A device without a read
// function reads as all ones (0xFF or 0xFFFF), and one without a write function drops writes.
uint32_t DeviceReadByte(uint32_t a, PM68000DataRegion r) {
  auto* d = static_cast<TestMachine::Device*>(r->HostMem);
  return d->read ? d->read(a, false) : 0xFF;
}
uint32_t DeviceReadWord(uint32_t a, PM68000DataRegion r) {
  auto* d = static_cast<TestMachine::Device*>(r->HostMem);
  return d->read ? d->read(a, true) : 0xFFFF;
}
void DeviceWriteByte(uint32_t a, uint32_t v, PM68000DataRegion r) {
  auto* d = static_cast<TestMachine::Device*>(r->HostMem);
  if (d->write) d->write(a, v, false);
}
void DeviceWriteWord(uint32_t a, uint32_t v, PM68000DataRegion r) {
  auto* d = static_cast<TestMachine::Device*>(r->HostMem);
  if (d->write) d->write(a, v, true);
}

}  // namespace

// Copies the list up to and including the `RegionListEnd` terminator.
std::vector<TM68000DataRegion> CopyList(const TM68000DataRegion* l) {
  std::vector<TM68000DataRegion> v;
  for (; l->FirstAddr != RegionListEnd; ++l) v.push_back(*l);
  v.push_back(*l);
  return v;
}

TestMachine::TestMachine(uint32_t ramSize) : ramSize_(ramSize), ram_(ramSize) { M68000UnitInit(); }

TestMachine::~TestMachine() { std::memset(&M68000Context, 0, sizeof M68000Context); }

void TestMachine::AddDevice(const Device& d) { devices_.push_back(d); }

void TestMachine::Install() {
  prog_ = {M68000ProgramRegion(0, ramSize_ - 1, ram_.data()), M68000ProgramListEnd()};
  byteRead_ = {{0, ramSize_ - 1, nullptr, ram_.data()}};
  wordRead_ = byteRead_;
  byteWrite_ = byteRead_;
  wordWrite_ = byteRead_;
  for (auto& d : devices_) {
    byteRead_.push_back({d.first, d.last, reinterpret_cast<void*>(&DeviceReadByte), &d});
    wordRead_.push_back({d.first, d.last, reinterpret_cast<void*>(&DeviceReadWord), &d});
    byteWrite_.push_back({d.first, d.last, reinterpret_cast<void*>(&DeviceWriteByte), &d});
    wordWrite_.push_back({d.first, d.last, reinterpret_cast<void*>(&DeviceWriteWord), &d});
  }
  for (auto* l : {&byteRead_, &wordRead_, &byteWrite_, &wordWrite_}) l->push_back(M68000DataListEnd());
  std::memset(&M68000Context, 0, sizeof M68000Context);
  auto& c = M68000Context;
  c.SuperProgramMap = c.UserProgramMap = prog_.data();
  c.SuperByteReadMap = c.UserByteReadMap = byteRead_.data();
  c.SuperWordReadMap = c.UserWordReadMap = wordRead_.data();
  c.SuperByteWriteMap = c.UserByteWriteMap = byteWrite_.data();
  c.SuperWordWriteMap = c.UserWordWriteMap = wordWrite_.data();
}

// Address XOR 1 swaps each byte pair: SetWord(0x1000, 0x4E71) stores 0x4E at index 0x1001 and 0x71
// at 0x1000. `at` throws on addresses beyond the RAM.
uint8_t TestMachine::Byte(uint32_t a) const { return ram_.at(a ^ 1); }
uint16_t TestMachine::Word(uint32_t a) const { return uint16_t(Byte(a) << 8 | Byte(a + 1)); }
uint32_t TestMachine::Long(uint32_t a) const { return uint32_t(Word(a)) << 16 | Word(a + 2); }
void TestMachine::SetByte(uint32_t a, uint8_t v) { ram_.at(a ^ 1) = v; }
void TestMachine::SetWord(uint32_t a, uint16_t v) {
  SetByte(a, uint8_t(v >> 8));
  SetByte(a + 1, uint8_t(v));
}
void TestMachine::SetLong(uint32_t a, uint32_t v) {
  SetWord(a, uint16_t(v >> 16));
  SetWord(a + 2, uint16_t(v));
}
void TestMachine::LoadBytes(uint32_t at, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < b.size(); ++i) SetByte(at + uint32_t(i), b[i]);
}

// Writes the reset SSP at 0 and the reset PC at 4 before M68000Reset reads them. The core's status
// is returned.
uint32_t TestMachine::Reset(uint32_t ssp, uint32_t pc) {
  SetLong(0, ssp);
  SetLong(4, pc);
  return M68000Reset();
}

uint32_t TestMachine::Step() {
  uint32_t before = M68000Context.CycleCount;
  M68000Execute(1);
  return M68000Context.CycleCount - before;
}

// Stops when the 24-bit PC equals `stopAt`, after `maxSteps` instructions, or on any result other
// than ExecDone. `stopAt` must be a 24-bit address to match. Returns the cycles spent.
uint32_t TestMachine::RunUntil(uint32_t pc, uint32_t stopAt, uint32_t maxSteps) {
  M68000Context.ProgramCounter = pc;
  uint32_t start = M68000Context.CycleCount;
  for (uint32_t i = 0; i < maxSteps && (M68000Context.ProgramCounter & 0xFFFFFF) != stopAt; ++i) {
    uint32_t r = M68000Execute(1);
    if (r != ExecDone) break;
  }
  return M68000Context.CycleCount - start;
}

std::string ContextAndRAM(TestMachine& m, uint32_t ramBytes) {
  const auto& c = M68000Context;
  const char* from = reinterpret_cast<const char*>(&c.DataRegs);
  // Takes the context's bytes from DataRegs up to but not including Reserved, so it depends on
  // that field order and includes any padding.
  std::string s(from, offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, DataRegs));
  s.append(reinterpret_cast<const char*>(m.ram()), ramBytes);
  return s;
}

}  // namespace m68ktest
