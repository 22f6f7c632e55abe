// YM2149 synthesis and mixing.
//
// The sound-chip model keeps the sixteen YM2149 registers and steps its tone,
// noise and envelope generators one tick (8 sound-chip clocks) at a time. The
// renderer mixes the three channels and the STE DMA sound through per-channel
// level tables, optionally low-pass filters the mix with a 33-tap FIR, and
// averages the ticks of each output frame into 44100 Hz 16-bit stereo frames
// written straight into the borrowed output buffer.
//
// This header also declares the player state shared with the machine and the
// application (clocks, song position, output-buffer contract).
//
// Everything runs on one thread; nothing here is thread-safe.
#pragma once

#include <array>
#include <cstdint>

// ---------------------------------------------------------------------------
// Shared types
// ---------------------------------------------------------------------------

// One output frame: interleaved signed 16-bit stereo, left first (4 bytes).
struct Buf {
    int16_t Left;
    int16_t Right;
};
static_assert(sizeof(Buf) == 4, "a frame is 4 bytes");

// Pointer to the frames of an output buffer (the audio period being filled).
using PBuf = Buf*;

// The YM2149's registers by number: the fourteen that make the sound, then
// the two I/O ports, which the sound does not use.
namespace YMReg {
enum : uint8_t {
    ToneALow, ToneAHigh,      // R0, R1: tone period of channel A (12 bits)
    ToneBLow, ToneBHigh,      // R2, R3
    ToneCLow, ToneCHigh,      // R4, R5
    Noise,                    // R6: noise period (5 bits)
    Mixer,                    // R7: tone off (bits 0-2), noise off (bits 3-5) for A, B, C
    AmplitudeA,               // R8: fixed level (bits 0-3), or the envelope's (bit 4)
    AmplitudeB,               // R9
    AmplitudeC,               // R10
    EnvPeriodLow, EnvPeriodHigh,  // R11, R12: envelope period (16 bits)
    EnvShape,                 // R13: envelope shape (4 bits)
    PortA, PortB,             // R14, R15: I/O ports
    Count,                    // 16: numbers from here on select nothing
};
}  // namespace YMReg

// Bits of the amplitude registers (R8-R10).
constexpr uint8_t YMFixedLevelMask = 0x0F;  // the fixed level
constexpr uint8_t YMEnvelopeLevel = 0x10;   // set: the envelope gives the level

// The sixteen YM2149 registers as 16 bytes. The 16-bit fields are composed
// from their two bytes (low register first), so no unaligned or aliased loads.
struct TRegisterAY {
    uint8_t Regs[YMReg::Count];

    constexpr uint16_t ToneA() const noexcept { return Word(YMReg::ToneALow); }
    constexpr uint16_t ToneB() const noexcept { return Word(YMReg::ToneBLow); }
    constexpr uint16_t ToneC() const noexcept { return Word(YMReg::ToneCLow); }
    constexpr uint8_t Noise() const noexcept { return Regs[YMReg::Noise]; }
    constexpr uint8_t Mixer() const noexcept { return Regs[YMReg::Mixer]; }
    constexpr uint8_t AmplitudeA() const noexcept { return Regs[YMReg::AmplitudeA]; }
    constexpr uint8_t AmplitudeB() const noexcept { return Regs[YMReg::AmplitudeB]; }
    constexpr uint8_t AmplitudeC() const noexcept { return Regs[YMReg::AmplitudeC]; }
    // Channel 0, 1, 2 = A, B, C.
    constexpr uint8_t Amplitude(unsigned channel) const noexcept
    {
        return Regs[YMReg::AmplitudeA + channel];
    }
    constexpr uint16_t EnvPeriod() const noexcept { return Word(YMReg::EnvPeriodLow); }
    constexpr uint8_t EnvShape() const noexcept { return Regs[YMReg::EnvShape]; }

private:
    constexpr uint16_t Word(int low) const noexcept
    {
        return static_cast<uint16_t>(Regs[low] | (static_cast<unsigned>(Regs[low + 1]) << 8));
    }
};
static_assert(sizeof(TRegisterAY) == 16, "the register file is 16 bytes");

// Low-pass coefficients, signed, in units of 2^-24.
using TFilt_K = std::array<int32_t, 33>;
// Past filter inputs of one side (circular, indexed by FiltIndex).
using TFiltHist = std::array<int32_t, 33>;
// Contribution of one channel to one side, per level index 0..31.
using TVolTable = std::array<int32_t, 32>;

// ---------------------------------------------------------------------------
// Shared player state
// ---------------------------------------------------------------------------

// Clocks owned here (the machine owns the others).
extern double YMClock;           // sound-chip clock in Hz (default 2005311.75)
extern int32_t YMStepPerSample;  // ticks per 44100 Hz frame, 16.16 fixed point (default 372506)

// Song table and position.
extern int32_t ReplayRate;  // Hz, default 50
extern int32_t VBLCount;    // vertical blanks counted since the song started
extern int32_t SongLength;  // song length in vertical blanks
extern bool SongEnded;
extern bool LoopSong;
extern bool Seeking;        // a silent seek runs: no sound is rendered

// Output-buffer contract.
extern PBuf OutBuffer;         // frames being filled (borrowed from the audio output)
extern int32_t BufferFrames;   // capacity of OutBuffer in frames
extern int32_t FramesFilled;   // frames written so far; full when >= BufferFrames
extern int64_t YMTickAcc;      // ticks owed, 32.32 fixed point (high half: whole ticks)
extern uint32_t TicksDone;     // ticks rendered of the whole ticks currently owed
extern bool TicksPending;      // the buffer filled while whole ticks were still owed
extern bool DMARestartPending; // a DMA control write was deferred to the next buffer

// Sound-chip registers and switches.
extern TRegisterAY YMRegisters;
extern uint8_t YMSelected;  // register number last selected through the port
extern bool FilterEnabled;  // low-pass filter in use (default true)
extern bool YMMono;         // no stereo panning

// Level tables.
extern const std::array<uint16_t, 32> YMLevels;  // chip output levels, index 0..31
extern TVolTable VolA_L, VolA_R, VolB_L, VolB_R, VolC_L, VolC_R;

// Filter state.
extern TFilt_K Filt_K;
extern TFiltHist FiltHistL, FiltHistR;
extern int32_t FiltIndex;  // 0..32: slot of the newest input, shared by both sides

// ---------------------------------------------------------------------------
// Sound chip
// ---------------------------------------------------------------------------

// One register write with the chip's masks and side effects; Reg >= 16 is ignored.
void WriteYMRegister(uint8_t Reg, uint8_t Value);
// Register setters with side effects (R7, R8-R10, R13).
void SetMixer(uint8_t Value);
void SetAmplitudeA(uint8_t Value);
void SetAmplitudeB(uint8_t Value);
void SetAmplitudeC(uint8_t Value);
void SetEnvelopeShape(uint8_t Value);  // restarts the envelope, even with the same value
// Advances the tone, noise and envelope generators by one tick.
void YMTick();
// Start state of the chip model and the renderer (at every song start).
void ResetYM();

// ---------------------------------------------------------------------------
// Mixer, filter and frame output
// ---------------------------------------------------------------------------

// Mixes one tick (generators, DMA sound, filter) into the sums of the current frame.
void MixTick();
// One filter step of one side: stores X in History[FiltIndex], returns the
// filtered value (rounded toward zero) and leaves FiltIndex one slot further.
int32_t FIRFilter(int32_t X, TFiltHist& History);
// Rebuilds the six level tables from YMLevels and YMMono.
void BuildVolumeTables();
// Recomputes Filt_K for the current YMClock.
void DesignFIR();
// With the filter on, its history to silence (as at a song's start).
void ClearFilter();
// RenderTicks filters through a state built from FiltHistL, FiltHistR,
// FiltIndex and Filt_K, and builds it again only after this call. This
// library's own writers (ResetYM, DesignFIR, ClearFilter, FIRFilter, MixTick) make it;
// any other code that writes one of them must call it before the next render.
void FilterInputsChanged();
// Renders the whole ticks owed (high half of YMTickAcc, minus TicksDone) into
// OutBuffer; stops when the buffer fills, setting TicksPending if ticks remain.
// Renders at least one tick when the buffer has room; does nothing (except
// flagging owed ticks as pending) when the buffer is already full.
void RenderTicks();

// Ticks kept for a later render with their DMA samples already fetched
// (DeferTicks). RenderTicks renders them first, before the ticks owed.
extern uint32_t DeferredTicks;
// How many ticks DeferTicks can still keep.
uint32_t DeferredTicksRoom();
// Instead of RenderTicks: fetches the DMA samples of the whole ticks owed (the
// music code may rewrite them before they are mixed) and keeps the ticks for
// a later render, leaving YMTickAcc and TicksDone as a render that did not
// fill the buffer would. The caller makes sure the buffer cannot fill with
// them (at most one frame comes from a tick) and that they fit the room.
void DeferTicks();

// ---------------------------------------------------------------------------
// Provided by the machine (STE DMA sound)
// ---------------------------------------------------------------------------

// Called once per tick by the mixer with Left = Right = 0: replaces them with
// the current DMA sample pair (x 128) while DMA sound plays and advances the
// DMA clock by one tick; leaves them unchanged otherwise.
void GetDMASample(int32_t& Left, int32_t& Right);
// The pairs of Count ticks in a row (left, right, ...): what Count calls of
// GetDMASample, each with a pair starting at 0, give.
void GetDMASamples(int32_t* Pairs, uint32_t Count);
