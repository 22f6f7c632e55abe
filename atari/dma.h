// STE DMA sound and Microwire ($FF8900-$FF89FF, mapped on an STE only).
//
// The 68000 writes a frame start and end address, a mode (rate index, mono
// or stereo) and the control register (bit 0 play, bit 1 loop). The sound
// follows a DMA clock of its own, DMATime, on the machine's cycle time base:
// the renderer calls GetDMASample once per sound-chip tick, which fetches the
// sample at that time from RAM and advances the clock by one tick. The frame
// counter registers show the position at the current CPU time instead.
//
// A control write that can change what is heard first brings the sound up to
// the CPU (CatchUpSound). When the output buffer is full with ticks still
// owed, the write stores the control value only and defers the rest
// (DMARestartPending); FlushYMQueue finishes it at the start of the next
// buffer (FinishDMARestart).
//
// The Microwire data and mask registers rotate left once per read of their
// high byte, 16 times after a data write, so that code waiting for the
// transfer to end sees it shift; the commands themselves do not change the
// sound.
//
// Every sample read stays inside RAM whatever addresses the music code
// writes; an address outside RAM reads as silence.
//
// Every access to the range is reported through AtariLog.
#pragma once

#include <cstdint>
#include <string>

#include "cpu68k/m68000.h"

inline constexpr uint32_t DMAFirstAddr = 0xFF8900;
inline constexpr uint32_t DMALastAddr = 0xFF89FF;

// Registers as the 68000 wrote them.
extern uint8_t DMAControl;    // bit 0 play, bit 1 loop
extern uint8_t DMAMode;       // bits 0-1 rate index, bit 7 mono
extern uint32_t DMAStartReg;  // frame start (24 bits, even)
extern uint32_t DMAEndReg;    // frame end (24 bits, even)
extern uint16_t MicrowireData;
extern uint16_t MicrowireMask;
extern int32_t MicrowireShift;  // rotation steps left (16 after a data write)

// Playback state, latched from the registers when a frame starts.
extern bool DMAPlaying;
extern bool DMALoop;
extern bool DMAMono;
extern uint8_t DMARate;       // 0..3: 6258.25 Hz x 2^DMARate
extern uint32_t DMAStart;     // the frame being played
extern uint32_t DMAEnd;
extern int64_t DMALastPos;    // address of the last sample fetched; -1 after a latch
extern double DMAStartTime;   // cycle time of the frame start
extern double DMATime;        // DMA clock: time of the next sample fetched
extern int32_t DMALastLeft;   // last sample pair fetched, x 128
extern int32_t DMALastRight;

// Region handlers.
uint32_t DMAReadByte(uint32_t Address, PM68000DataRegion Region);
uint32_t DMAReadWord(uint32_t Address, PM68000DataRegion Region);
void DMAWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
void DMAWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region);

// " (C:cc,M:mm,S:ssssss,E:eeeeee)": the registers as the trace texts show them.
std::string DMAStateText();

// Reset state: registers, playback and Microwire state cleared. The DMA
// clock is left to the caller (ResetMachine sets it to 0 after a good reset).
void ResetDMA();

// Applies DMAControl to the playback state: a set play bit starts a frame
// from the registers unless one plays (which then continues and picks the
// registers up when it loops); a clear play bit stops the sound at once.
void LatchDMASound();

// Finishes a control write that was deferred while ticks were pending:
// starts the DMA clock at the current CPU time when the write starts a
// frame, then latches. Called by FlushYMQueue when DMARestartPending is set
// (the caller clears the flag).
void FinishDMARestart();

// Called once per sound-chip tick by the mixer with Left = Right = 0 (declared
// in ay/ay.h): replaces them with the sample pair at the DMA clock (x 128)
// while DMA sound plays, and advances the clock by one tick.
// void GetDMASample(int32_t& Left, int32_t& Right);

// Steps the DMA clock silently up to the current CPU time (seeking): follows
// frame ends and loops as playback would, fetching nothing. Called after
// every slice of a silent seek: the clock is mostly there already.
void AdvanceDMAClock();  // the work, while DMA sound plays and the clock is behind
inline void AdvanceDMASound()
{
    if (DMAPlaying && DMATime < 0.0)
        AdvanceDMAClock();
}

// The address the frame counter shows at the current CPU time.
uint32_t DMAFrameCounter();

// One Microwire rotation step (while steps are left).
void ShiftMicrowire();

// Sample rate of rate index Rate (0..3) in Hz: 6258.25 x 2^Rate.
double DMASampleRate(uint8_t Rate);

// One DMA sample period in whole CPU cycles at the playing rate (MCClock /
// rate, truncated), at least 1: the longest slice while DMA sound plays.
int32_t DMASamplePeriod();
