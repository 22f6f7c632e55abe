// Stand-in for the MFP until its timers are built: the registers read 0,
// writes are dropped and no timer ever runs.
#pragma once

#include <cstdint>

#include "cpu68k/m68000.h"

struct TMFPTimer {
    int32_t LastEvent = 0;
    int32_t Period = 0;
};
inline TMFPTimer MFPTimers[4];

inline int32_t TimerTick(int32_t, TMFPTimer&) { return -1; }
inline void ResetMFP() {}
inline uint32_t MFPReadByte(uint32_t, PM68000DataRegion) { return 0; }
inline uint32_t MFPReadWord(uint32_t, PM68000DataRegion) { return 0; }
inline void MFPWriteByte(uint32_t, uint32_t, PM68000DataRegion) {}
inline void MFPWriteWord(uint32_t, uint32_t, PM68000DataRegion) {}
