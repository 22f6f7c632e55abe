// Runs the bench68k workload on the core: 2,000,000,000 emulated cycles (or the count given as
// the first argument) in slices of 160,000 (one 50 Hz frame of an 8 MHz 68000); prints emulated
// cycles and instructions per host second, and beside them what lets any run be checked against
// another: the workload's checksum, its tick and instruction counts, and the sound-chip port
// writes the host received.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench68k_host.h"

int main(int argc, char** argv) {
  Bench68kHost host;
  if (!host.Load(BENCH68K_BIN)) {
    std::fprintf(stderr, "cannot load %s\n", BENCH68K_BIN);
    return 1;
  }
  uint64_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2000000000ull;
  host.SetLong(0x410, 0);  // run forever
  if (host.Install() != ResetDone) {
    std::fprintf(stderr, "reset failed\n");
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  uint64_t done = 0;
  while (done < total) {
    M68000Context.CycleCount = 0;
    uint32_t r = M68000Execute(160000);
    done += M68000Context.CycleCount;
    if (r != ExecDone || host.exited) {
      std::fprintf(stderr, "workload stopped: result %08X exit %08X\n", r, host.exitValue);
      return 1;
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const uint32_t ticks = host.Long(0x7000);
  // 40,416 instructions per 96 ticks (exact per whole period, the workload's header says).
  const double instructions = double(ticks) * 40416.0 / 96.0;
  std::printf("bench68k: %.0f million emulated cycles/s, %.0f million instructions/s (%.2f s)\n",
              double(done) / secs / 1e6, instructions / secs / 1e6, secs);
  std::printf("bench68k: cycles %llu, ticks %u, instructions %.0f, port writes %u, checksum %08X\n",
              static_cast<unsigned long long>(done), ticks, instructions, host.soundWrites,
              host.Long(0x7004));
  return 0;
}
