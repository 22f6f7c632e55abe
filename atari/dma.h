// STE DMA sound and Microwire ($FF8900-$FF89FF, mapped on an STE only).
//
// Placeholder: the region handlers keep the registers the 68000 writes and
// nothing plays yet (DMAPlaying stays false, GetDMASample leaves the sample
// silent). The machine uses the playback state below for its slice limit,
// RebaseTime and the deferred control write.
#pragma once

#include <cstdint>

#include "cpu68k/m68000.h"

// Registers as the 68000 wrote them.
extern uint8_t DMAControl;    // bit 0 play, bit 1 loop
extern uint8_t DMAMode;       // bits 0-1 rate index, bit 7 mono
extern uint32_t DMAStartReg;  // frame start (24 bits, even)
extern uint32_t DMAEndReg;    // frame end (24 bits, even)
extern uint16_t MicrowireData;
extern uint16_t MicrowireMask;
extern int32_t MicrowireShift;

// Playback state.
extern bool DMAPlaying;
extern uint8_t DMARate;       // 0..3: 6258.25 Hz x 2^DMARate
extern double DMAStartTime;   // cycle time of the frame start
extern double DMATime;        // DMA clock: time of the next sample fetched

uint32_t DMAReadByte(uint32_t Address, PM68000DataRegion Region);
uint32_t DMAReadWord(uint32_t Address, PM68000DataRegion Region);
void DMAWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
void DMAWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region);

// Reset state: registers, playback and Microwire state cleared.
void ResetDMA();
// Applies DMAControl to the playback state.
void LatchDMASound();
// Steps the DMA clock silently up to the current CPU time (seeking).
void AdvanceDMASound();
