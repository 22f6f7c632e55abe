// STE DMA sound and Microwire (see dma.h).
#include "atari/dma.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "atari/atari.h"
#include "atari/hex_text.h"
#include "atari/mfp.h"
#include "ay/ay.h"

uint8_t DMAControl = 0;
uint8_t DMAMode = 0;
uint32_t DMAStartReg = 0;
uint32_t DMAEndReg = 0;
uint16_t MicrowireData = 0;
uint16_t MicrowireMask = 0;
int32_t MicrowireShift = 0;

bool DMAPlaying = false;
bool DMALoop = false;
bool DMAMono = false;
uint8_t DMARate = 0;
uint32_t DMAStart = 0;
uint32_t DMAEnd = 0;
int64_t DMALastPos = -1;
double DMAStartTime = 0.0;
double DMATime = 0.0;
int32_t DMALastLeft = 0;
int32_t DMALastRight = 0;

namespace {

// Sample rates of the four rate indexes: 6258.25 Hz x 2^index.
constexpr double kRates[4] = {6258.25, 12516.5, 25033.0, 50066.0};

// One sound-chip tick in CPU cycles, MCClock x 8 / YMClock, recomputed only
// when a clock changes (the renderer asks for it on every tick).
double TickCycles()
{
    static double mc = 0.0, ym = 0.0, cycles = 0.0;
    if (MCClock != mc || YMClock != ym) {
        mc = MCClock;
        ym = YMClock;
        cycles = MCClock * 8.0 / YMClock;
    }
    return cycles;
}

// Whole samples played in Cycles CPU cycles at the playing rate, truncated
// toward zero and held in 0 .. 2^32 - 1 (a negative or non-finite span
// counts as 0 samples, a huge one saturates).
uint64_t SamplesIn(double Cycles)
{
    const double n = Cycles * DMASampleRate(DMARate) / MCClock;
    if (!(n >= 0.0))
        return 0;
    if (n >= 4294967295.0)
        return 4294967295u;
    return static_cast<uint64_t>(n);
}

// Address of sample N of the frame (stereo: of its left sample). Held in 64
// bits, so a frame never wraps round to low addresses.
inline uint64_t SampleAddress(uint64_t N)
{
    return uint64_t{DMAStart} + (DMAMono ? N : 2 * N);
}

// Address of the sample at DMA time T.
uint64_t PosAt(double T)
{
    return SampleAddress(SamplesIn(T - DMAStartTime));
}

// Signed sample byte at 68000 address Pos x 128, when Pos lies inside RAM.
inline bool FetchSample(uint64_t Pos, int32_t& Value)
{
    const uint64_t limit = std::min<uint64_t>(RAM.size(), static_cast<uint64_t>(std::max(RAMSize, 0)));
    if (Pos >= limit)
        return false;
    Value = static_cast<int8_t>(RAM[static_cast<size_t>(Pos ^ 1)]) * 128;
    return true;
}

// Samples in the frame being played (stereo: pairs); 0 for an empty frame.
uint64_t FrameSamples()
{
    if (DMAEnd <= DMAStart)
        return 0;
    const uint64_t bytes = DMAEnd - DMAStart;
    return DMAMono ? bytes : bytes / 2;
}

// Ceiling of X for 0 < X < 2^52 (X = 0.5 gives 1), without a call; the same
// value std::ceil gives, to which it falls back outside that range.
inline double CeilPositive(double X)
{
    if (X > 0.0 && X < 0x1p52) {
        const double t = static_cast<double>(static_cast<int64_t>(X));
        return t < X ? t + 1.0 : t;
    }
    return std::ceil(X);
}

// The least span S (T - DMAStartTime) at which SamplesIn(S) reaches Need
// samples, for a positive finite clock: SamplesIn grows with the span, so
// PosAt(T) >= DMAEnd exactly when T - DMAStartTime >= that span. Found from
// the frame's length in cycles and moved by single steps between adjacent
// doubles while the test says so; NaN when that does not settle within a few
// steps (the caller then tests every time exactly).
double ReachSpan(double Need, double Rate, double Clock)
{
    auto reaches = [&](double s) { return s * Rate / Clock >= Need; };  // SamplesIn(s) >= Need
    double s = Need * Clock / Rate;
    if (!(s > 0.0 && s < 1e300))
        return NAN;
    for (int i = 0; !reaches(s); ++i) {
        if (i == 64)
            return NAN;
        s = std::nextafter(s, HUGE_VAL);
    }
    for (int i = 0;; ++i) {
        if (i == 64)
            return NAN;
        const double below = std::nextafter(s, 0.0);
        if (!reaches(below))
            return s;
        s = below;
    }
}

// What the frame end's tests and times need of the playing frame, kept while
// its registers and rate stay (LatchDMASound clears `valid` when it latches
// others) and the clock stays (asked at every frame end and, in the silent
// run, after every slice):
//  - cycles: the frame's length in cycles, FrameSamples() x MCClock / rate,
//    the very value those times are computed with;
//  - reach, reachLow: the span since the frame's start (T - DMAStartTime)
//    from which PosAt(T) reaches DMAEnd, and under which it does not: the
//    same value, exact (ReachSpan), for a frame that has samples; -inf for
//    one without (every time reaches its end); +inf and -inf when the clock
//    gives no such span, so that every time gets the exact test.
struct FrameGeometry {
    bool valid = false;
    double clock = 0.0;
    double cycles = 0.0;
    double reach = HUGE_VAL, reachLow = -HUGE_VAL;
};
FrameGeometry Geometry;

[[gnu::noinline]] void BuildFrameGeometry()
{
    FrameGeometry& g = Geometry;
    g.valid = true;
    g.clock = MCClock;
    g.cycles = static_cast<double>(FrameSamples()) * MCClock / DMASampleRate(DMARate);
    g.reach = HUGE_VAL;
    g.reachLow = -HUGE_VAL;
    if (DMAEnd <= DMAStart) {
        g.reach = -HUGE_VAL;
    } else if (MCClock > 0.0 && MCClock < 1e300) {
        // PosAt(T) >= DMAEnd exactly when SamplesIn(T - DMAStartTime) >= need.
        const uint64_t bytes = uint64_t{DMAEnd} - DMAStart;
        const double need = static_cast<double>(DMAMono ? bytes : (bytes + 1) / 2);
        const double reach = ReachSpan(need, DMASampleRate(DMARate), MCClock);
        if (reach == reach)
            g.reach = g.reachLow = reach;
    }
}

inline const FrameGeometry& Frame()
{
    if (!(Geometry.valid && Geometry.clock == MCClock))
        BuildFrameGeometry();
    return Geometry;
}

// PosAt(T) >= DMAEnd for the frame of geometry g: one comparison unless the
// span is not a number or the clock gave no threshold.
inline bool EndReached(const FrameGeometry& g, double T)
{
    const double span = T - DMAStartTime;
    if (span >= g.reach)
        return true;
    if (span < g.reachLow)
        return false;
    return PosAt(T) >= DMAEnd;
}

// LatchDMASound's work, inline for the frame ends of the silent run.
[[gnu::always_inline]] inline void Latch()
{
    DMALoop = (DMAControl & 2) != 0;
    if ((DMAControl & 1) != 0 && DMAPlaying)
        return;  // the running frame goes on; new registers count from its loop
    DMAPlaying = (DMAControl & 1) != 0;
    if (DMAPlaying) {
        const uint8_t rate = DMAMode & 3;
        const bool mono = (DMAMode & 0x80) != 0;
        if (rate != DMARate || mono != DMAMono || DMAStartReg != DMAStart || DMAEndReg != DMAEnd)
            Geometry.valid = false;
        DMARate = rate;
        DMAMono = mono;
        DMAStart = DMAStartReg;
        DMALastPos = -1;
        DMAEnd = DMAEndReg;
    }
    MFPDriveGPIP7(!DMAPlaying);  // the frame signal: low while a frame plays
}

// The frame end was found at time T, a clock step of Step cycles after the
// previous look: stops, or starts the next loop from the registers. The next
// loop starts where the last sample of this one ended, so that a looping
// frame keeps its exact length and pitch instead of being stretched to whole
// steps; when that moment is not within the last step (an empty frame, or
// one whose end was already passed when it started) it starts at T.
// (The MFP knows nothing of the DMA sound's times: the loop's start is set
// before its calls, so that no time has to outlive them.)
inline void EndOfFrame(const FrameGeometry& g, double T, double Step)
{
    const double ended = DMAStartTime + g.cycles;
    const bool loop = DMALoop;
    if (loop)
        DMAStartTime = (ended <= T && ended > T - Step) ? ended : T;
    DMAPlaying = false;
    MFPDriveGPIP7(true);  // the end of the frame raises the frame signal (a loop lowers it again)
    if (loop)
        Latch();
    MFPTimerAInputPulses(1);  // the same signal on the MFP's timer A input
}

// FirstStepAtEnd by bisection.
[[gnu::noinline]] double BisectStepAtEnd(const FrameGeometry& g, double Time, double Last)
{
    double lo = 0.0, hi = Last;  // the end lies at lo..hi
    for (int i = 0; i < 80 && lo < hi; ++i) {
        const double mid = std::floor((lo + hi) * 0.5);
        if (EndReached(g, Time + mid))
            hi = mid;
        else
            lo = mid + 1.0;
    }
    return lo;
}

// The first whole step k in 0..Last at which PosAt(Time + k) reaches the
// frame end (DMAStartTime is the frame's start), given that it does at Last:
// the step a step-by-step walk stops at, since positions never fall as time
// grows. It is taken from the span at which the frame ends and confirmed with
// the test itself (moved by a step where rounding put it one off); when that
// fails, found by bisection.
inline double FirstStepAtEnd(const FrameGeometry& g, double Time, double Last)
{
    auto reached = [&g, Time](double k) { return EndReached(g, Time + k); };
    const double length = g.reach == g.reachLow ? g.reach : g.cycles;
    const double x = length - (Time - DMAStartTime);  // the step at which the span gets there
    double k = x <= 0.0 ? 0.0 : CeilPositive(x);
    if (k >= 0.0 && k <= Last + 1.0) {
        k = std::min(k, Last);
        if (reached(k)) {
            if (k == 0.0 || !reached(k - 1.0))
                return k;
            if (k == 1.0 || !reached(k - 2.0))
                return k - 1.0;
        } else if (k < Last && reached(k + 1.0)) {
            return k + 1.0;
        }
    }
    return BisectStepAtEnd(g, Time, Last);
}

// PosAt(T) for the playing path, which asks once per sound-chip tick while a
// sample lasts several ticks. The sample count is kept with the span of
// T - DMAStartTime in which it certainly holds: from the span it was computed
// for up to one cycle before the next sample's start (the count only grows
// with the span), for the same rate and clock. Spans rather than times, so
// that moving every time back at the end of a slice keeps the count. Outside
// that span it is computed afresh, so the result is always the one PosAt gives.
struct SampleCountCache {
    double from = 0.0, until = -1.0, clock = 0.0, period = 0.0;
    uint8_t rate = 0xFF;
    uint64_t count = 0;
};
SampleCountCache CountCache;

uint64_t PlayPosAt(double T)
{
    SampleCountCache& c = CountCache;
    const double span = T - DMAStartTime;
    if (!(span >= c.from && span < c.until && DMARate == c.rate && MCClock == c.clock)) {
        // Most often the time has just moved on to the next sample: from a
        // cycle after its start to a cycle before the following one's, the
        // count is one more, certainly (with the same margin as above, for
        // spans whose rounding stays far below a cycle).
        if (span >= c.until && DMARate == c.rate && MCClock == c.clock && span < 0x1p40 &&
            c.count < 4294967293u) {
            const double next = static_cast<double>(c.count + 1) * c.period;
            const double until = static_cast<double>(c.count + 2) * c.period - 1.0;
            if (span >= next + 1.0 && span < until) {
                ++c.count;
                c.from = span;
                c.until = until;
                return SampleAddress(c.count);
            }
        }
        if (DMARate != c.rate || MCClock != c.clock) {
            c.rate = DMARate;
            c.clock = MCClock;
            c.period = MCClock / DMASampleRate(DMARate);
        }
        c.count = SamplesIn(span);
        c.from = span;
        // The next sample starts at (count + 1) x period; the cycle of margin
        // is far wider than the rounding of that product.
        c.until = static_cast<double>(c.count + 1) * c.period - 1.0;
    }
    return SampleAddress(c.count);
}

// The playing path of GetDMASample, kept out of line so that the idle path
// is a single test.
[[gnu::noinline]] void PlayTick(int32_t& Left, int32_t& Right)
{
    uint64_t pos = PlayPosAt(DMATime);
    if (static_cast<int64_t>(pos) == DMALastPos) {
        Left = DMALastLeft;
        Right = DMAMono ? DMALastLeft : DMALastRight;
    } else {
        DMALastPos = static_cast<int64_t>(pos);
        if (pos >= DMAEnd) {
            EndOfFrame(Frame(), DMATime, TickCycles());
            pos = PlayPosAt(DMATime);
            if (pos >= DMAEnd)
                pos = DMAStart;
        }
        if (DMAPlaying) {
            if (DMAMono) {
                FetchSample(pos, Left);
                Right = Left;
            } else {
                FetchSample(pos, Left);
                FetchSample(pos + 1, Right);
            }
            DMALastLeft = Left;
            DMALastRight = Right;
        }
    }
    if (DMAPlaying)
        DMATime += TickCycles();
}

void Log(const char* Text)
{
    if (AtariErrorHandler)
        AtariLog(Text);
}

void SetByte(uint32_t& Reg, int Shift, uint32_t Value)
{
    Reg = (Reg & ~(0xFFu << Shift)) | ((Value & 0xFF) << Shift);
}

uint16_t Rotl1(uint16_t V)
{
    return static_cast<uint16_t>((V << 1) | (V >> 15));
}

// Control write; false when it was deferred to the next buffer.
bool WriteControl(uint8_t Value)
{
    DMAControl = Value & 3;
    if (DMAPlaying || (Value & 1) != 0) {
        // The write can change what is heard: render up to this cycle first.
        if (FramesFilled < BufferFrames)
            CatchUpSound();
        if (FramesFilled >= BufferFrames)
            M68000EndSlice();
        if (TicksPending) {
            DMARestartPending = true;
            return false;
        }
    }
    if ((Value & 1) != 0 && !DMAPlaying) {
        DMAStartTime = DMATime = static_cast<double>(M68000GetCycleCount());
        M68000EndSlice();  // the next slice is sized to the sample period
    }
    LatchDMASound();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rates and periods
// ---------------------------------------------------------------------------

double DMASampleRate(uint8_t Rate)
{
    return kRates[Rate & 3];
}

int32_t DMASamplePeriod()
{
    // Asked for before every slice while DMA sound plays: recomputed only
    // when the clock or the rate changes.
    static double mc = 0.0;
    static uint8_t rate = 0xFF;
    static int32_t period = 1;
    if (MCClock != mc || DMARate != rate) {
        mc = MCClock;
        rate = DMARate;
        const double p = std::trunc(MCClock / DMASampleRate(DMARate));
        period = !(p >= 1.0) ? 1 : p >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(p);
    }
    return period;
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

void ResetDMA()
{
    DMAControl = DMAMode = 0;
    DMAStartReg = DMAEndReg = 0;
    MicrowireData = MicrowireMask = 0;
    MicrowireShift = 0;
    DMAPlaying = DMALoop = DMAMono = false;
    DMARate = 0;
    DMAStart = DMAEnd = 0;
    DMALastPos = -1;
    DMALastLeft = DMALastRight = 0;
    Geometry.valid = false;
}

void LatchDMASound()
{
    Latch();
}

void FinishDMARestart()
{
    if ((DMAControl & 1) != 0 && !DMAPlaying)
        DMAStartTime = DMATime = static_cast<double>(M68000GetCycleCount());
    LatchDMASound();
}

void GetDMASample(int32_t& Left, int32_t& Right)
{
    if (!DMAPlaying)
        return;
    PlayTick(Left, Right);
}

void GetDMASamples(int32_t* Pairs, uint32_t Count)
{
    uint32_t i = 0;
    while (i < Count) {
        if (!DMAPlaying) {
            std::fill(Pairs + 2 * static_cast<size_t>(i), Pairs + 2 * static_cast<size_t>(Count), 0);
            return;
        }
        // The ticks that stay on the sample fetched last: its value again,
        // the clock a tick on, as PlayTick would do them. Then, most often,
        // the tick that moves on to the next sample inside the frame, as
        // PlayTick and PlayPosAt do it: the count one more, certainly (see
        // PlayPosAt), its sample fetched, the clock a tick on.
        SampleCountCache& c = CountCache;
        if (DMARate == c.rate && MCClock == c.clock &&
            static_cast<int64_t>(SampleAddress(c.count)) == DMALastPos) {
            const double tick = TickCycles(), start = DMAStartTime, period = c.period;
            const uint64_t end = DMAEnd;
            const bool mono = DMAMono;
            int32_t left = DMALastLeft, right = mono ? DMALastLeft : DMALastRight;
            double from = c.from, until = c.until;
            uint64_t count = c.count;
            double t = DMATime;
            for (;;) {
                // The pair as one 8-byte store (left first, as in memory).
                int32_t pair[2] = {left, right};
                uint64_t both;
                std::memcpy(&both, pair, sizeof both);
                double span = t - start;
                for (; i < Count && span >= from && span < until; ++i) {
                    std::memcpy(Pairs + 2 * static_cast<size_t>(i), &both, sizeof both);
                    t += tick;
                    span = t - start;
                }
                if (i == Count || !(span >= until && span < 0x1p40 && count < 4294967293u))
                    break;
                const double next = static_cast<double>(count + 1) * period;
                const double nextUntil = static_cast<double>(count + 2) * period - 1.0;
                if (!(span >= next + 1.0 && span < nextUntil))
                    break;
                const uint64_t pos = SampleAddress(count + 1);
                if (pos >= end)
                    break;  // the frame ends: PlayTick's
                ++count;
                from = span;
                until = nextUntil;
                DMALastPos = static_cast<int64_t>(pos);
                left = right = 0;
                FetchSample(pos, left);
                if (mono)
                    right = left;
                else
                    FetchSample(pos + 1, right);
                DMALastLeft = left;
                DMALastRight = right;
                Pairs[2 * i] = left;
                Pairs[2 * i + 1] = right;
                t += tick;
                ++i;
            }
            c.count = count;
            c.from = from;
            c.until = until;
            DMATime = t;
            if (i == Count)
                return;
        }
        Pairs[2 * i] = 0;
        Pairs[2 * i + 1] = 0;
        PlayTick(Pairs[2 * i], Pairs[2 * i + 1]);
        ++i;
    }
}

void AdvanceDMAClock()
{
    // Playback steps the clock one cycle at a time, ending (or looping) the
    // frame at the first step whose position reaches the end. Positions grow
    // with time, so a stretch without a frame end is crossed in a single
    // jump, and the step of one is worked out from the span it needs.
    double time = DMATime;
    while (DMAPlaying && time < 0.0) {
        const FrameGeometry& g = Frame();
        // Every step before 0 has a span of at most -DMAStartTime: when that
        // is short of the end, none reaches it.
        const double steps = CeilPositive(-time);  // steps until the clock is at 0 or past
        if (-DMAStartTime < g.reachLow || !EndReached(g, time + (steps - 1.0))) {
            DMATime = time + steps;
            return;
        }
        DMATime = time + FirstStepAtEnd(g, time, steps - 1.0);
        EndOfFrame(g, DMATime, 1.0);
        if (!DMAPlaying)
            return;
        time = DMATime + 1.0;
        DMATime = time;
        if (!(time < 0.0))
            return;
        if (DMAStart >= DMAEnd) {
            // An empty looping frame ends at every step and latches the same
            // registers again each time: only the last step's time remains.
            const double rest = std::ceil(-time);
            DMAStartTime = time + (rest - 1.0);
            DMATime = time + rest;
            MFPTimerAInputPulses(rest < 4294967295.0 ? static_cast<uint32_t>(rest) : 0xFFFFFFFFu);
            MFPDriveGPIP7(true);  // the MFP holds one edge of all those frame ends
            MFPDriveGPIP7(false);
            return;
        }
        // The same frame again (a short loop): most often its end is not
        // before 0 either, which needs no look at its geometry again.
        if (Geometry.valid && -DMAStartTime < g.reachLow) {
            DMATime = time + CeilPositive(-time);
            return;
        }
    }
}

uint32_t DMAFrameCounter()
{
    if (!DMAPlaying)
        return DMAStart;
    const uint64_t start = DMAStart;
    uint64_t limit = DMAEnd;
    if (!DMAMono && DMAEnd > DMAStart)
        limit = start + (DMAEnd - DMAStart) / 2;
    uint64_t n = SamplesIn(static_cast<double>(M68000GetCycleCount()) - DMAStartTime);
    auto shown = [&](uint64_t k) {
        return static_cast<uint32_t>(DMAMono ? start + (k & ~uint64_t{1}) : start + 2 * k);
    };
    if (start + n < limit)
        return shown(n);
    if (!DMALoop)
        return DMAEnd;
    if (limit > start)
        return shown(n % (limit - start));
    return DMAStart;
}

// ---------------------------------------------------------------------------
// Microwire
// ---------------------------------------------------------------------------

void ShiftMicrowire()
{
    if (MicrowireShift > 0) {
        --MicrowireShift;
        MicrowireData = Rotl1(MicrowireData);
        MicrowireMask = Rotl1(MicrowireMask);
    }
}

// ---------------------------------------------------------------------------
// Region handlers
// ---------------------------------------------------------------------------

std::string DMAStateText()
{
    // Built in one allocation, with room for the words logged in front of it.
    std::string text;
    text.reserve(64);
    text += " (C:";
    AppendHex(text, DMAControl, 2);
    text += ",M:";
    AppendHex(text, DMAMode, 2);
    text += ",S:";
    AppendHex(text, DMAStartReg & 0xFFFFFF, 6);
    text += ",E:";
    AppendHex(text, DMAEndReg & 0xFFFFFF, 6);
    text += ")";
    return text;
}

uint32_t DMAReadByte(uint32_t Address, PM68000DataRegion)
{
    Address &= 0xFFFFFF;
    if (AtariErrorHandler)
        AtariLog("read STE DAC " + Hex(Address, 6));
    switch (Address) {
    case 0xFF8901: return DMAControl;
    case 0xFF8903: return (DMAStartReg >> 16) & 0xFF;
    case 0xFF8905: return (DMAStartReg >> 8) & 0xFF;
    case 0xFF8907: return DMAStartReg & 0xFF;
    case 0xFF8909: return (DMAFrameCounter() >> 16) & 0xFF;
    case 0xFF890B: return (DMAFrameCounter() >> 8) & 0xFF;
    case 0xFF890D: return DMAFrameCounter() & 0xFF;
    case 0xFF890F: return (DMAEndReg >> 16) & 0xFF;
    case 0xFF8911: return (DMAEndReg >> 8) & 0xFF;
    case 0xFF8913: return DMAEndReg & 0xFF;
    case 0xFF8921: return DMAMode;
    case 0xFF8922: ShiftMicrowire(); return MicrowireData >> 8;
    case 0xFF8923: return MicrowireData & 0xFF;
    case 0xFF8924: ShiftMicrowire(); return MicrowireMask >> 8;
    case 0xFF8925: return MicrowireMask & 0xFF;
    default: return 0;
    }
}

uint32_t DMAReadWord(uint32_t Address, PM68000DataRegion Region)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8922:
        ShiftMicrowire();
        Log("Read Microwire Data Register");
        return MicrowireData;
    case 0xFF8924:
        ShiftMicrowire();
        Log("Read Microwire Mask Register");
        return MicrowireMask;
    default:
        return DMAReadByte((Address & 0xFFFFFF) + 1, Region);
    }
}

void DMAWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion)
{
    Value &= 0xFF;
    switch (Address & 0xFFFFFF) {
    case 0xFF8901:
        if (!WriteControl(static_cast<uint8_t>(Value)))
            return;  // deferred: no trace text yet
        break;
    case 0xFF8903: SetByte(DMAStartReg, 16, Value); break;
    case 0xFF8905: SetByte(DMAStartReg, 8, Value); break;
    case 0xFF8907: SetByte(DMAStartReg, 0, Value & 0xFE); break;
    case 0xFF890F: SetByte(DMAEndReg, 16, Value); break;
    case 0xFF8911: SetByte(DMAEndReg, 8, Value); break;
    case 0xFF8913: SetByte(DMAEndReg, 0, Value & 0xFE); break;
    case 0xFF8921: DMAMode = static_cast<uint8_t>(Value & 0x83); break;
    case 0xFF8922: MicrowireData = static_cast<uint16_t>((MicrowireData & 0x00FF) | (Value << 8)); break;
    case 0xFF8923:
        MicrowireData = static_cast<uint16_t>((MicrowireData & 0xFF00) | Value);
        MicrowireShift = 16;
        break;
    case 0xFF8924: MicrowireMask = static_cast<uint16_t>((MicrowireMask & 0x00FF) | (Value << 8)); break;
    case 0xFF8925: MicrowireMask = static_cast<uint16_t>((MicrowireMask & 0xFF00) | Value); break;
    default: break;
    }
    if (AtariErrorHandler)
        AtariLog("write to STE DAC" + DMAStateText());
}

void DMAWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8922:
        MicrowireShift = 16;
        MicrowireData = static_cast<uint16_t>(Value);
        Log("Write Microwire Data Register");
        break;
    case 0xFF8924:
        MicrowireMask = static_cast<uint16_t>(Value);
        Log("Write Microwire Mask Register");
        break;
    default:
        DMAWriteByte((Address & 0xFFFFFF) + 1, Value & 0xFF, Region);
        break;
    }
}
