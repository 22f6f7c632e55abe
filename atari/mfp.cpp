// MC68901 MFP registers and timers A-D, delay mode.
#include "atari/mfp.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "atari/atari.h"

uint8_t MFPRegs[MFPRegCount];
TMFPTimer MFPTimers[4];
bool MFPGPIP7Line = true;
const int32_t MFPPrescalers[8] = {0, 4, 10, 16, 50, 64, 100, 200};

namespace {

// The longest period a running timer is given. With sane clocks the longest real period is
// 200 x 256 x 3.25 = 166400 cycles; the cap only matters for absurd clock settings, and keeps
// LastEvent + Period far from overflow.
constexpr int32_t MaxPeriod = 1 << 28;

// Event times live on a counter that is restarted often, but differences are still taken with
// wrap-around so that no overflow is undefined.
inline int32_t Diff(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t Sum(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Truncation toward zero, saturated to the 32-bit range (NaN gives 0).
inline int32_t Trunc(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(x);
}

inline int32_t Now() { return int32_t(M68000GetCycleCount()); }

// How far a start point is set back from now; only absurd clocks reach the cap.
inline int32_t BackDate(double cycles) {
  int32_t c = Trunc(cycles);
  if (c < 0) return 0;
  return c > MaxPeriod ? MaxPeriod : c;
}

// Cycles between expiries of a running timer: trunc(prescaler x data x CyclesPerMFPClock), kept
// within 1..MaxPeriod so that a running timer always has a positive period whatever the clocks.
int32_t ComputePeriod(int32_t prescale, int32_t data) {
  int32_t p = Trunc(double(MFPPrescalers[prescale] * data) * CyclesPerMFPClock);
  if (p < 1) return 1;
  return p > MaxPeriod ? MaxPeriod : p;
}

// ComputePeriod for the timer, remembered: every expiry asks again, nearly always with the same
// values. Ratios that compare equal give equal periods (+0 and -0 both give 1); NaN compares
// unequal and is computed afresh.
inline int32_t RunningPeriod(TMFPTimer& t, uint8_t prescale, int32_t data) {
  if (prescale != t.MemoPrescale || data != t.MemoData || CyclesPerMFPClock != t.MemoClock) [[unlikely]] {
    t.MemoPrescale = prescale;
    t.MemoData = data;
    t.MemoClock = CyclesPerMFPClock;
    t.MemoPeriod = ComputePeriod(prescale, data);
  }
  return t.MemoPeriod;
}

inline int32_t DataValue(uint8_t reg) { return reg == 0 ? 256 : reg; }

inline int32_t Vector(const TMFPTimer& t) {
  return int32_t((MFPRegs[MFP_VR] & 0xF0) | t.Channel);
}

inline bool SoftwareEOI() { return (MFPRegs[MFP_VR] & MFPVRSoftwareEOI) != 0; }

void InitTimer(TMFPTimer& t, uint8_t channel, int dataIndex, int pendingIndex, int inServiceIndex,
               uint8_t mask) {
  t = TMFPTimer{};
  t.Data = 256;
  t.Counter = 256;
  t.Channel = channel;
  t.DataReg = &MFPRegs[dataIndex];
  t.IPR = &MFPRegs[pendingIndex];
  t.ISR = &MFPRegs[inServiceIndex];
  t.Mask = mask;
  t.MemoPrescale = 8;
}

// Channel 15's edge detector: the line compared with AER bit 7; a fall of the comparison is the
// active edge.
inline bool GPIP7Compare(bool line, uint8_t aer) { return line != ((aer & MFPGPIP7Mask) != 0); }

void GPIP7Transition(bool before, bool after) {
  if (!before || after || !(MFPRegs[MFP_IERA] & MFPGPIP7Mask)) return;
  MFPRegs[MFP_IPRA] |= MFPGPIP7Mask;
  M68000EndSlice();  // the next slice start requests it
}

// Channel 15 could request now (pending, unmasked, not in service).
inline bool GPIP7Requesting() {
  return (MFPRegs[MFP_IPRA] & MFPRegs[MFP_IMRA] & ~MFPRegs[MFP_ISRA] & MFPGPIP7Mask) != 0;
}

}  // namespace

void MFPDriveGPIP7(bool High) {
  if (High == MFPGPIP7Line) return;
  const bool before = GPIP7Compare(MFPGPIP7Line, MFPRegs[MFP_AER]);
  MFPGPIP7Line = High;
  GPIP7Transition(before, GPIP7Compare(High, MFPRegs[MFP_AER]));
}

void MFPInputRequest() {
  if (!GPIP7Requesting()) return;
  if (M68000RequestInterrupt(MFPIrqLevel, int32_t((MFPRegs[MFP_VR] & 0xF0) | MFPGPIP7Channel)) != IrqQueued)
    return;  // level 6 is still taken: asked again at the next slice start
  MFPRegs[MFP_IPRA] &= uint8_t(~MFPGPIP7Mask);
  if (SoftwareEOI()) MFPRegs[MFP_ISRA] |= MFPGPIP7Mask;
}

void ResetMFP() {
  MFPGPIP7Line = true;
  for (uint8_t& r : MFPRegs) r = 0;
  MFPRegs[MFP_VR] = 0x40;
  InitTimer(MFPTimers[MFPTimerA], 13, MFP_TADR, MFP_IPRA, MFP_ISRA, 0x20);
  InitTimer(MFPTimers[MFPTimerB], 8, MFP_TBDR, MFP_IPRA, MFP_ISRA, 0x01);
  InitTimer(MFPTimers[MFPTimerC], 5, MFP_TCDR, MFP_IPRB, MFP_ISRB, 0x20);
  InitTimer(MFPTimers[MFPTimerD], 4, MFP_TDDR, MFP_IPRB, MFP_ISRB, 0x10);
}

uint8_t ReadTimerData(TMFPTimer& Timer) {
  if (Timer.Prescale != 0) {
    int32_t elapsed = Diff(Now(), Timer.LastEvent);
    if (elapsed < 0) elapsed = 0;
    int32_t counts = Trunc(elapsed / (MFPPrescalers[Timer.Prescale] * CyclesPerMFPClock));
    if (counts < 0) counts = 0;
    Timer.Counter = Timer.Data - counts % Timer.Data;
  }
  return uint8_t(Timer.Counter);
}

void WriteTimerData(TMFPTimer& Timer, uint8_t Value) {
  *Timer.DataReg = Value;
  if (Timer.Prescale == 0) {
    Timer.Data = DataValue(Value);
    Timer.Counter = Timer.Data;
  }
}

void WriteTimerControl(TMFPTimer& Timer, uint8_t NewPrescale) {
  NewPrescale &= 7;
  if (NewPrescale == 0) {
    if (Timer.Prescale != 0) ReadTimerData(Timer);  // freeze the count
    Timer.Period = 0;
    Timer.Prescale = 0;
    return;
  }
  if (NewPrescale == Timer.Prescale) return;
  int32_t now = Now();
  Timer.Period = RunningPeriod(Timer, NewPrescale, Timer.Data);
  if (Timer.Prescale != 0) {
    // The part of the period already done keeps its share at the new speed.
    int32_t elapsed = Diff(now, Timer.LastEvent);
    if (elapsed < 0) elapsed = 0;
    double ratio = double(MFPPrescalers[NewPrescale]) / double(MFPPrescalers[Timer.Prescale]);
    Timer.LastEvent = Diff(now, BackDate(ratio * elapsed));
  } else {
    // Counts done before the stop count toward the first period.
    Timer.LastEvent = Diff(
        now, BackDate(double((Timer.Data - Timer.Counter) * MFPPrescalers[NewPrescale]) * CyclesPerMFPClock));
  }
  Timer.Prescale = NewPrescale;
}

namespace {

// Interrupts the CPU refused earlier: one per slice.
[[gnu::noinline]] void DeliverOwedInterrupt(TMFPTimer& Timer) {
  if (!Timer.Enabled || !Timer.Unmasked) {
    Timer.PendingIrq = 0;
  } else if (M68000RequestInterrupt(MFPIrqLevel, Vector(Timer)) == IrqQueued) {
    if (--Timer.PendingIrq == 0 && !SoftwareEOI()) {
      *Timer.IPR &= uint8_t(~Timer.Mask);
      *Timer.ISR &= uint8_t(~Timer.Mask);
    }
  }
}

}  // namespace

void TimerExpiry(TMFPTimer& Timer) {
  if (Timer.Enabled) {
    *Timer.IPR |= Timer.Mask;
    if (Timer.Unmasked) {
      if (SoftwareEOI()) *Timer.ISR |= Timer.Mask;
      if (M68000RequestInterrupt(MFPIrqLevel, Vector(Timer)) != IrqQueued) {
        if (Timer.PendingIrq < std::numeric_limits<int32_t>::max()) Timer.PendingIrq++;
      } else if (!SoftwareEOI()) {
        *Timer.IPR &= uint8_t(~Timer.Mask);
        *Timer.ISR &= uint8_t(~Timer.Mask);
      }
    }
  }
  Timer.LastEvent = Sum(Timer.LastEvent, Timer.Period);
  // A data write made while the timer ran takes effect here.
  Timer.Data = DataValue(*Timer.DataReg);
  Timer.Period = RunningPeriod(Timer, Timer.Prescale, Timer.Data);
}

int32_t TimerTick(int32_t Now, TMFPTimer& Timer) {
  if (Timer.PendingIrq > 0) [[unlikely]]
    DeliverOwedInterrupt(Timer);

  // At most one expiry per call.
  if (Timer.Period > 0 && Diff(Now, Timer.LastEvent) >= Timer.Period) TimerExpiry(Timer);

  if (Timer.Period <= 0) return -1;
  int32_t left = Diff(Sum(Timer.LastEvent, Timer.Period), Now);
  return left > 0 ? left : 1;
}

void MFPTimerAInputPulses(uint32_t Count) {
  TMFPTimer& A = MFPTimers[MFPTimerA];
  if ((MFPRegs[MFP_TACR] & 0x0F) != 8 || Count == 0) return;
  if (A.Counter < 1 || A.Counter > 256) A.Counter = A.Data;
  if (Count < uint32_t(A.Counter)) {
    A.Counter -= int32_t(Count);
    return;
  }
  // The count ends (perhaps several times over): reload, and interrupt once.
  Count -= uint32_t(A.Counter);
  A.Data = DataValue(*A.DataReg);
  A.Counter = A.Data - int32_t(Count % uint32_t(A.Data));
  if (!A.Enabled) return;
  *A.IPR |= A.Mask;
  if (!A.Unmasked) return;
  if (SoftwareEOI()) *A.ISR |= A.Mask;
  if (A.PendingIrq == 0) A.PendingIrq = 1;
  M68000EndSlice();
}

void WriteMFPRegister(int32_t Index, uint8_t Value) {
  if (Index < 0 || Index >= MFPRegCount) return;
  TMFPTimer& A = MFPTimers[MFPTimerA];
  TMFPTimer& B = MFPTimers[MFPTimerB];
  TMFPTimer& C = MFPTimers[MFPTimerC];
  TMFPTimer& D = MFPTimers[MFPTimerD];
  switch (Index) {
    case MFP_IERA:
      A.Enabled = (Value & 0x20) != 0;
      B.Enabled = (Value & 0x01) != 0;
      if (!(Value & MFPGPIP7Mask)) MFPRegs[MFP_IPRA] &= uint8_t(~MFPGPIP7Mask);
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_IERB:
      C.Enabled = (Value & 0x20) != 0;
      D.Enabled = (Value & 0x10) != 0;
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_IPRA:
    case MFP_IPRB:
      MFPRegs[Index] &= Value;  // writing 0 bits clears pending bits
      break;
    case MFP_ISRA:
    case MFP_ISRB:
      if (SoftwareEOI()) MFPRegs[Index] &= Value;
      if (GPIP7Requesting()) M68000EndSlice();  // channel 15 left service with a request waiting
      break;
    case MFP_AER: {
      const bool before = GPIP7Compare(MFPGPIP7Line, MFPRegs[MFP_AER]);
      MFPRegs[Index] = Value;
      GPIP7Transition(before, GPIP7Compare(MFPGPIP7Line, Value));
      break;
    }
    case MFP_IMRA:
      A.Unmasked = (Value & 0x20) != 0;
      B.Unmasked = (Value & 0x01) != 0;
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_IMRB:
      C.Unmasked = (Value & 0x20) != 0;
      D.Unmasked = (Value & 0x10) != 0;
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_VR:
      MFPRegs[Index] = Value & 0xF8;
      if (!(Value & MFPVRSoftwareEOI)) {  // automatic end of interrupt
        MFPRegs[MFP_ISRA] = 0;
        MFPRegs[MFP_ISRB] = 0;
      }
      break;
    case MFP_TACR:
      WriteTimerControl(A, Value & 7);
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_TBCR:
      WriteTimerControl(B, Value & 7);
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_TCDCR:
      WriteTimerControl(C, (Value >> 4) & 7);
      WriteTimerControl(D, Value & 7);
      MFPRegs[Index] = Value;
      M68000EndSlice();
      break;
    case MFP_TADR:
    case MFP_TBDR:
    case MFP_TCDR:
    case MFP_TDDR:
      WriteTimerData(MFPTimers[Index - MFP_TADR], Value);
      M68000EndSlice();
      break;
    default:  // GPIP, DDR and the USART registers are only stored
      MFPRegs[Index] = Value;
      break;
  }
}

uint32_t MFPReadByte(uint32_t Address, PM68000DataRegion) {
  if (!(Address & 1)) return 0;
  uint32_t i = ((Address & 0xFFFFFF) - 0xFFFA01u) >> 1;  // wraps far above 23 below the region
  if (i >= uint32_t(MFPRegCount)) return 0;
  if (i >= uint32_t(MFP_TADR) && i <= uint32_t(MFP_TDDR)) return ReadTimerData(MFPTimers[i - MFP_TADR]);
  return MFPRegs[i];
}

uint32_t MFPReadWord(uint32_t Address, PM68000DataRegion Region) {
  return MFPReadByte(Address + 1, Region);
}

void MFPWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion) {
  if (!(Address & 1)) return;
  uint32_t i = ((Address & 0xFFFFFF) - 0xFFFA01u) >> 1;
  if (i >= uint32_t(MFPRegCount)) return;
  WriteMFPRegister(int32_t(i), uint8_t(Value));
}

void MFPWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region) {
  MFPWriteByte(Address + 1, Value & 0xFF, Region);
}
