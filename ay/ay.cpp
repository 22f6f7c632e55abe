// YM2149 sound-chip model: registers, tone, noise and envelope generators.
#include "ay/ay.h"
#include "ay/ay_state.h"
#include "ay/ay_internal.h"

// ---------------------------------------------------------------------------
// Shared player state
// ---------------------------------------------------------------------------

double YMClock = 2005311.75;
// Matches the default YMClock: 2005311.75 / 8 clocks per tick / 44100 Hz ≈ 5.684 ticks per frame,
// and 5.684 × 65536 ≈ 372506 in 16.16 fixed point.
int32_t YMStepPerSample = 372506;

int32_t ReplayRate = 50;
int32_t VBLCount = 0;
int32_t SongLength = 0;
bool SongEnded = false;
bool LoopSong = false;
bool Seeking = false;

PBuf OutBuffer = nullptr;
int32_t BufferFrames = 0;
int32_t FramesFilled = 0;
int64_t YMTickAcc = 0;
uint32_t TicksDone = 0;
bool TicksPending = false;
bool DMARestartPending = false;

TRegisterAY YMRegisters{};
uint8_t YMSelected = 0;
bool FilterEnabled = true;
bool YMMono = false;

// ---------------------------------------------------------------------------
// Generator state
// ---------------------------------------------------------------------------

uint16_t ToneCountA = 0, ToneCountB = 0, ToneCountC = 0;
uint8_t ToneOutA = 0, ToneOutB = 0, ToneOutC = 0;
uint16_t NoiseCount = 0;
// The 17-bit noise register starts with bit 16 clear, so the noise output is 0 until the first
// shift; ResetYM restores this seed.
uint32_t NoiseShift = 0xFFFF;
uint32_t EnvCount = 0;
// Signed so that it can hold the -1 left by a shape write with bit 2 set.
int16_t EnvPos = 0;
bool EnvActive = false;
bool ToneOnA = true, ToneOnB = true, ToneOnC = true;
bool NoiseOnA = true, NoiseOnB = true, NoiseOnC = true;
bool FixedVolA = true, FixedVolB = true, FixedVolC = true;

namespace ay_detail {

// ---------------------------------------------------------------------------
// Envelope step procedures, one per family of shapes. Each is called once per
// envelope step; the one in use is chosen when R13 is written.
// ---------------------------------------------------------------------------

// One step of a ramp up (or down): past its end, at 32 (or -1), EnvPos
// becomes `endPos` and the step returns true.
inline bool RampUp(int16_t endPos)
{
    // Pre-increment: from the -1 left by a shape write, the first step gives 0; from 31, the next
    // step reaches 32, which becomes `endPos` and ends the ramp.
    if (++EnvPos < 32)
        return false;
    EnvPos = endPos;
    return true;
}

inline bool RampDown(int16_t endPos)
{
    // From the 32 left by a shape write, the first step gives 31; from 0, the next step reaches
    // -1, which becomes `endPos`.
    if (--EnvPos >= 0)
        return false;
    EnvPos = endPos;
    return true;
}

// 31 ... 0, then 0 held (shapes 0-3, 9): it stops on reaching 0.
static void EnvDownHold()
{
    if (EnvActive) {
        --EnvPos;
        // Shapes 0-3 and 9 have bit 2 clear, so the ramp starts at 32 and first shows 31. After
        // ResetYM, EnvActive is false, so this does nothing and the level stays at 0.
        if (EnvPos <= 0) {
            EnvPos = 0;
            EnvActive = false;
        }
    }
}

// 0 ... 31, then 0 held (shapes 4-7, 15).
static void EnvUpDrop()
{
    // Shapes 4-7 and 15 have bit 2 set, so the ramp starts at -1; the step past 31 gives 0 and
    // stops.
    if (EnvActive && RampUp(0))
        EnvActive = false;
}

// 31 ... 0 repeating (shape 8).
static void EnvSawDown()
{
    // The mask wraps both ends: from 32 the step gives 31, and from 0 it gives -1 & 31 = 31.
    EnvPos = static_cast<int16_t>((EnvPos - 1) & 31);
}

// 0 ... 31 repeating (shape 12).
static void EnvSawUp()
{
    // From -1 the step gives 0, and from 31 it gives 32 & 31 = 0.
    EnvPos = static_cast<int16_t>((EnvPos + 1) & 31);
}

// 31 ... 0, then 31 held (shape 11).
static void EnvDownHoldTop()
{
    if (EnvActive && RampDown(31))
        EnvActive = false;
}

// 0 ... 31, then 31 held (shape 13).
static void EnvUpHold()
{
    if (EnvActive && RampUp(31))
        EnvActive = false;
}

// The triangles: 31 ... 0, 0 ... 31, 31 ... (shape 10, first ramp down) and
// 0 ... 31, 31 ... 0, 0 ... (shape 14, first ramp up); EnvActive = on the
// first ramp's direction.
template <bool FirstUp>
void EnvTriangle()
{
    if (EnvActive) {
        // A shape write sets EnvActive, so the first ramp runs first. The step that ends a ramp
        // leaves EnvPos at the end value, so that value repeats once at each turn: for shape 10
        // the levels run 1, 0, 0, 1.
        if (FirstUp ? RampUp(31) : RampDown(0))
            EnvActive = false;
    } else if (FirstUp ? RampDown(0) : RampUp(31)) {
        EnvActive = true;
    }
}
// Named instances so that ShapeSteps can hold them as constant function pointers.
constexpr TEnvStep EnvTriangleDown = EnvTriangle<false>;
constexpr TEnvStep EnvTriangleUp = EnvTriangle<true>;

// EnvDownHold is the step procedure of shape 0, the shape that ResetYM writes.
TEnvStep EnvStep = EnvDownHold;

// Indexed by the low 4 bits of R13.
static constexpr TEnvStep ShapeSteps[16] = {
    EnvDownHold, EnvDownHold, EnvDownHold, EnvDownHold,  // 0-3
    EnvUpDrop,   EnvUpDrop,   EnvUpDrop,   EnvUpDrop,    // 4-7
    EnvSawDown,                                          // 8
    EnvDownHold,                                         // 9
    EnvTriangleDown,                                     // 10
    EnvDownHoldTop,                                      // 11
    EnvSawUp,                                            // 12
    EnvUpHold,                                           // 13
    EnvTriangleUp,                                       // 14
    EnvUpDrop,                                           // 15
};

// The saw and triangle shapes never go idle, because they keep stepping for as long as they are
// selected.
bool EnvStepIdle()
{
    // The hold shapes step nothing once their ramp is over, and only a shape
    // write starts one again.
    return !EnvActive && (EnvStep == EnvDownHold || EnvStep == EnvUpDrop ||
                          EnvStep == EnvDownHoldTop || EnvStep == EnvUpHold);
}

}  // namespace ay_detail

// ---------------------------------------------------------------------------
// Registers
// ---------------------------------------------------------------------------

void SetMixer(uint8_t Value)
{
    YMRegisters.Regs[YMReg::Mixer] = Value;
    // A set bit in R7 turns a source off, so each flag is the inverse of its bit.
    ToneOnA = (Value & 0x01) == 0;
    ToneOnB = (Value & 0x02) == 0;
    ToneOnC = (Value & 0x04) == 0;
    NoiseOnA = (Value & 0x08) == 0;
    NoiseOnB = (Value & 0x10) == 0;
    NoiseOnC = (Value & 0x20) == 0;
}

void SetAmplitudeA(uint8_t Value)
{
    YMRegisters.Regs[YMReg::AmplitudeA] = Value;
    // Bit 4 clear means the low 4 bits are the level, and bit 4 set means the envelope gives it.
    FixedVolA = (Value & YMEnvelopeLevel) == 0;
}

void SetAmplitudeB(uint8_t Value)
{
    YMRegisters.Regs[YMReg::AmplitudeB] = Value;
    FixedVolB = (Value & YMEnvelopeLevel) == 0;
}

void SetAmplitudeC(uint8_t Value)
{
    YMRegisters.Regs[YMReg::AmplitudeC] = Value;
    FixedVolC = (Value & YMEnvelopeLevel) == 0;
}

void SetEnvelopeShape(uint8_t Value)
{
    // StepEnvelope steps when the count is 0, so the next tick makes the first envelope step at
    // once.
    EnvCount = 0;
    EnvActive = true;
    // Bit 2 chooses the start: -1 for shapes that rise first and 32 for shapes that fall first, so
    // the first step lands on 0 or 31.
    EnvPos = (Value & 0x04) ? -1 : 32;
    YMRegisters.Regs[YMReg::EnvShape] = Value;
    ay_detail::EnvStep = ay_detail::ShapeSteps[Value & 0x0F];
}

void WriteYMRegister(uint8_t Reg, uint8_t Value)
{
    using namespace YMReg;
    // Each case stores only the bits that the register holds. Numbers from 16 up reach the default
    // case and change nothing.
    switch (Reg) {
    case ToneALow: case ToneBLow: case ToneCLow: case EnvPeriodLow: case EnvPeriodHigh:
    case PortA: case PortB:
        YMRegisters.Regs[Reg] = Value;
        break;
    case ToneAHigh: case ToneBHigh: case ToneCHigh:
        // Keeps 4 bits, so a tone period has 12 bits and the tone counter never passes 16 bits.
        YMRegisters.Regs[Reg] = Value & 0x0F;
        break;
    case Noise:
        YMRegisters.Regs[Noise] = Value & 0x1F;
        break;
    case Mixer:
        // Bits 6-7 of R7 are dropped.
        SetMixer(Value & 0x3F);
        break;
    case AmplitudeA:
        SetAmplitudeA(Value & 0x1F);
        break;
    case AmplitudeB:
        SetAmplitudeB(Value & 0x1F);
        break;
    case AmplitudeC:
        SetAmplitudeC(Value & 0x1F);
        break;
    case EnvShape:
        SetEnvelopeShape(Value & 0x0F);
        break;
    default:
        break;  // no such register
    }
}

// ---------------------------------------------------------------------------
// Generators and reset
// ---------------------------------------------------------------------------

void YMTick()
{
    ay_detail::TickGenerators();
}

void ResetYM()
{
    for (auto& r : YMRegisters.Regs)
        r = 0;

    SetEnvelopeShape(0);
    // 0 turns on every tone and every noise source.
    SetMixer(0);
    SetAmplitudeA(0);
    SetAmplitudeB(0);
    SetAmplitudeC(0);

    EnvActive = false;
    EnvPos = 0;

    // Both the owed ticks and the deferred ticks are dropped, so a render after the reset starts
    // from nothing.
    TicksPending = false;
    YMTickAcc = 0;
    TicksDone = 0;
    ay_detail::DropDeferredTicks();

    EnvCount = 0;
    ToneCountA = ToneCountB = ToneCountC = 0;
    NoiseCount = 0;
    ToneOutA = ToneOutB = ToneOutC = 0;

    SumL = SumR = 0;
    TicksInSample = 0;
    // Starts a full frame's worth of ticks due, about 5.684 at the default clock.
    SampleAcc = YMStepPerSample;

    NoiseShift = 0xFFFF;
    YMSelected = 0;

    ClearFilter();

    // Rebuilt from YMLevels and YMMono, so a change of YMMono reaches the level tables through
    // this reset.
    BuildVolumeTables();
}
