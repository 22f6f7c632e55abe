// MC68901 MFP: the 24 registers at $FFFA01-$FFFA2F and the four timers A-D (delay mode).
//
// Event times are 68000 cycles on the machine's time base (the core's cycle counter, read as a
// signed 32-bit number, see atari.h). ExecSlice ticks timers A, B, C, D in this order at the
// start of every slice, as TimerTick does: it delivers what is due and answers the cycles left to
// the timer's next expiry, so that no slice crosses an expiry (for a running timer with nothing
// owed ExecSlice does TimerTick's work itself, with TimerExpiry when one is due). RebaseTime calls
// RebaseMFPTimers with the elapsed count when it restarts the counter. ResetMachine calls
// ResetMFP.
#pragma once

#include <cstdint>

#include "cpu68k/m68000.h"

// Register indices into MFPRegs (register i sits at the odd 68000 address $FFFA01 + 2i).
enum : int {
  MFP_GPIP = 0, MFP_AER, MFP_DDR, MFP_IERA, MFP_IERB, MFP_IPRA, MFP_IPRB, MFP_ISRA,
  MFP_ISRB, MFP_IMRA, MFP_IMRB, MFP_VR, MFP_TACR, MFP_TBCR, MFP_TCDCR, MFP_TADR,
  MFP_TBDR, MFP_TCDR, MFP_TDDR, MFP_SCR, MFP_UCR, MFP_RSR, MFP_TSR, MFP_UDR,
  MFPRegCount
};

constexpr uint32_t MFPFirstAddr = 0xFFFA00;  // the region is $FFFA00-$FFFA2F
constexpr uint32_t MFPLastAddr = 0xFFFA2F;
constexpr uint8_t MFPVRSoftwareEOI = 0x08;  // VR bit 3: software end of interrupt
constexpr int32_t MFPIrqLevel = 6;

extern uint8_t MFPRegs[MFPRegCount];

struct TMFPTimer {
  bool Enabled;        // the timer's bit in IERA/IERB
  bool Unmasked;       // the timer's bit in IMRA/IMRB
  uint8_t Channel;     // MFP interrupt channel; vector = (VR and $F0) or Channel
  uint8_t Prescale;    // control value in use, 0..7; 0 = stopped
  int32_t Data;        // reload value in use, 1..256
  int32_t Counter;     // count last computed (frozen while stopped)
  int32_t LastEvent;   // cycle time of the last expiry or of the equivalent start point
  int32_t Period;      // cycles between expiries; 0 while stopped
  int32_t PendingIrq;  // interrupts the CPU refused, still to be delivered
  uint8_t* DataReg;    // the timer's data register byte in MFPRegs
  uint8_t* IPR;        // its pending register byte
  uint8_t* ISR;        // its in-service register byte
  uint8_t Mask;        // its bit in IER/IPR/ISR/IMR
  // The period last computed and what it was computed from (control value 8: none yet), so that
  // an expiry that reloads the same data asks for no new computation.
  uint8_t MemoPrescale;
  int32_t MemoData;
  int32_t MemoPeriod;
  double MemoClock;
};

enum : int { MFPTimerA = 0, MFPTimerB, MFPTimerC, MFPTimerD };
extern TMFPTimer MFPTimers[4];

// MFP clock cycles per timer count, by control value 0..7.
extern const int32_t MFPPrescalers[8];

// The reset state: every timer stopped with Data = Counter = 256, all registers 0, VR = $40.
void ResetMFP();

// Region handlers for $FFFA00-$FFFA2F (the MFP answers on odd addresses only).
uint32_t MFPReadByte(uint32_t Address, PM68000DataRegion Region);
uint32_t MFPReadWord(uint32_t Address, PM68000DataRegion Region);
void MFPWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion Region);
void MFPWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region);

// Register and timer operations (the current time is M68000GetCycleCount).
void WriteMFPRegister(int32_t Index, uint8_t Value);  // Index above 23 (or negative): ignored
uint8_t ReadTimerData(TMFPTimer& Timer);
void WriteTimerData(TMFPTimer& Timer, uint8_t Value);
void WriteTimerControl(TMFPTimer& Timer, uint8_t NewPrescale);

// Delivers the timer's owed and due interrupts at slice start time Now; answers the cycles from
// Now to its next expiry (at least 1), or -1 when it is stopped.
int32_t TimerTick(int32_t Now, TMFPTimer& Timer);
// TimerTick's expiry, for a running timer that is due and owes no interrupt: raises its
// interrupt as TimerTick would and starts the next period.
void TimerExpiry(TMFPTimer& Timer);

// Timer A's input (TAI): on an STE the DMA sound gives one pulse at the end of every frame it
// plays. With timer A in event-count mode (control value 8) each pulse counts the timer down;
// at the end of the count it reloads from its data register and, when enabled, raises its
// interrupt, which the next TimerTick delivers. As with the single pending bit of the chip, a
// count that ends while the timer's interrupt is still owed adds no second one. Outside
// event-count mode the pulses do nothing (only the delay mode runs on the timer clock).
void MFPTimerAInputPulses(uint32_t Count);

// General-purpose input 7, the MFP's highest-priority interrupt channel (15). On an STE with a
// colour monitor it carries the DMA sound's frame signal: high while no frame plays, low while
// one plays, so that the end of a frame raises it (and the start of a looped frame lowers it
// again at once). The channel follows the MC68901: the line is compared with AER bit 7 (0 falling
// edge, 1 rising edge) and a transition of the comparison sets IPRA bit 7 when IERA bit 7
// enables the channel (so an AER write can make the edge too); disabling the channel clears
// its pending bit. A pending channel unmasked in IMRA and not in service in ISRA requests
// level 6 with vector (VR and $F0) or 15; once the request is taken its pending bit is cleared
// and, with VR bit 3 set (software end of interrupt), its in-service bit set until the 68000
// clears it. ExecSlice calls MFPInputTick before the timers, so channel 15 comes first.
constexpr uint8_t MFPGPIP7Mask = 0x80;
constexpr uint8_t MFPGPIP7Channel = 15;
extern bool MFPGPIP7Line;  // the line's level; high after reset
// Drives the line to the level High.
void MFPDriveGPIP7(bool High);
// Requests channel 15's interrupt when it is pending, unmasked and not in service (called at
// every slice start: the test is inline, MFPInputRequest makes the request).
void MFPInputRequest();
inline void MFPInputTick() {
  if (MFPRegs[MFP_IPRA] & MFPRegs[MFP_IMRA] & ~MFPRegs[MFP_ISRA] & MFPGPIP7Mask) MFPInputRequest();
}

// RebaseTime's share: shifts LastEvent of every running timer (Period > 0) back by Elapsed cycles.
// Stopped timers are left alone (starting one sets its LastEvent afresh).
inline void RebaseMFPTimers(int32_t Elapsed) {
  for (TMFPTimer& t : MFPTimers)
    if (t.Period > 0) t.LastEvent = int32_t(uint32_t(t.LastEvent) - uint32_t(Elapsed));
}
