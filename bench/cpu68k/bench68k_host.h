// Host for the bench68k workload: 1 MiB of RAM at 0 with the image at address 0, sound-chip
// select/data byte ports at $FF8800/$FF8802, and the exit port at $FF8F00-$FF8F03.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cpu68k/m68000.h"

// Emulated machine for the workload: it owns the 1 MiB of RAM and the region lists the core reads
// through, so it must outlive every M68000Execute call after Install.
class Bench68kHost {
 public:
  // Set by Install; the static write handlers reach the host through it, so only the last
  // installed host receives port writes.
  static inline Bench68kHost* current = nullptr;

  uint32_t soundWrites = 0;
  uint8_t ymSelect = 0, ymRegs[16] = {};
  uint32_t exitValue = 0;
  bool exited = false;

  bool Load(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(f)), {});
    if (image.empty() || image.size() > ram_.size()) return false;
    // Each byte goes to its address with bit 0 flipped, the byte-swapped word layout the core's
    // plain-memory regions expect: image byte 0 lands in ram_[1].
    for (size_t i = 0; i < image.size(); ++i) ram_[i ^ 1] = image[i];
    return true;
  }
  void SetLong(uint32_t a, uint32_t v) {
    // Big-endian: SetLong(0x410, 0x12345678) puts 0x12 at address 0x410, stored in ram_[0x411].
    for (int i = 0; i < 4; ++i) ram_[(a + uint32_t(i)) ^ 1] = uint8_t(v >> (24 - 8 * i));
  }
  uint32_t Long(uint32_t a) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | ram_[(a + uint32_t(i)) ^ 1];
    return v;
  }
  // Installs the lists and resets the CPU; returns the M68000Reset result.
  uint32_t Install() {
    current = this;
    M68000UnitInit();
    prog_[0] = M68000ProgramRegion(0, 0xFFFFF, ram_.data());
    prog_[1] = M68000ProgramListEnd();
    TM68000DataRegion ram = {0, 0xFFFFF, nullptr, ram_.data()};
    byteRead_[0] = wordRead_[0] = ram;
    byteWrite_[0] = wordWrite_[0] = ram;
    byteRead_[1] = wordRead_[1] = M68000DataListEnd();
    byteWrite_[1] = {0xFF8800, 0xFF8803, reinterpret_cast<void*>(&WriteSound), nullptr};
    wordWrite_[1] = {0xFF8F00, 0xFF8F03, reinterpret_cast<void*>(&WriteExit), nullptr};
    byteWrite_[2] = wordWrite_[2] = M68000DataListEnd();
    auto& c = M68000Context;
    // Zeroing first leaves every context field the lists below do not set at 0 before M68000Reset
    // reads the vectors.
    std::memset(&c, 0, sizeof c);
    c.SuperProgramMap = c.UserProgramMap = prog_;
    c.SuperByteReadMap = c.UserByteReadMap = byteRead_;
    c.SuperWordReadMap = c.UserWordReadMap = wordRead_;
    c.SuperByteWriteMap = c.UserByteWriteMap = byteWrite_;
    c.SuperWordWriteMap = c.UserWordWriteMap = wordWrite_;
    return M68000Reset();
  }

 private:
  static void WriteSound(uint32_t a, uint32_t v, PM68000DataRegion) {
    auto* h = current;
    if (a == 0xFF8800) {
      h->ymSelect = uint8_t(v);
    } else if (a == 0xFF8802) {
      // The mask keeps a select value above 15 inside ymRegs.
      h->ymRegs[h->ymSelect & 15] = uint8_t(v);
    }
    // Every byte write in the range counts, even to $FF8801 and $FF8803, which store nothing.
    ++h->soundWrites;
  }
  static void WriteExit(uint32_t a, uint32_t v, PM68000DataRegion) {
    auto* h = current;
    // The exit value arrives as two word writes; only the low word at $FF8F02 sets exited.
    if (a == 0xFF8F00) h->exitValue = (h->exitValue & 0xFFFF) | (v << 16);
    if (a == 0xFF8F02) {
      h->exitValue = (h->exitValue & 0xFFFF0000u) | v;
      h->exited = true;
    }
  }

  std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x100000);
  TM68000ProgramRegion prog_[2];
  TM68000DataRegion byteRead_[2], wordRead_[2], byteWrite_[3], wordWrite_[3];
};
