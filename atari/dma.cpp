// STE DMA sound and Microwire: placeholder that keeps the registers and
// plays nothing.
#include "atari/dma.h"

#include "ay/ay.h"

uint8_t DMAControl = 0;
uint8_t DMAMode = 0;
uint32_t DMAStartReg = 0;
uint32_t DMAEndReg = 0;
uint16_t MicrowireData = 0;
uint16_t MicrowireMask = 0;
int32_t MicrowireShift = 0;

bool DMAPlaying = false;
uint8_t DMARate = 0;
double DMAStartTime = 0.0;
double DMATime = 0.0;

uint32_t DMAReadByte(uint32_t Address, PM68000DataRegion)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8901: return DMAControl;
    case 0xFF8903: return (DMAStartReg >> 16) & 0xFF;
    case 0xFF8905: return (DMAStartReg >> 8) & 0xFF;
    case 0xFF8907: return DMAStartReg & 0xFF;
    case 0xFF890F: return (DMAEndReg >> 16) & 0xFF;
    case 0xFF8911: return (DMAEndReg >> 8) & 0xFF;
    case 0xFF8913: return DMAEndReg & 0xFF;
    case 0xFF8921: return DMAMode;
    case 0xFF8922: return MicrowireData >> 8;
    case 0xFF8923: return MicrowireData & 0xFF;
    case 0xFF8924: return MicrowireMask >> 8;
    case 0xFF8925: return MicrowireMask & 0xFF;
    default: return 0;
    }
}

uint32_t DMAReadWord(uint32_t Address, PM68000DataRegion Region)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8922: return MicrowireData;
    case 0xFF8924: return MicrowireMask;
    default: return DMAReadByte(Address + 1, Region);
    }
}

static void SetByte(uint32_t& Reg, int Shift, uint32_t Value)
{
    Reg = (Reg & ~(0xFFu << Shift)) | ((Value & 0xFF) << Shift);
}

void DMAWriteByte(uint32_t Address, uint32_t Value, PM68000DataRegion)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8901: DMAControl = Value & 3; break;
    case 0xFF8903: SetByte(DMAStartReg, 16, Value); break;
    case 0xFF8905: SetByte(DMAStartReg, 8, Value); break;
    case 0xFF8907: SetByte(DMAStartReg, 0, Value & 0xFE); break;
    case 0xFF890F: SetByte(DMAEndReg, 16, Value); break;
    case 0xFF8911: SetByte(DMAEndReg, 8, Value); break;
    case 0xFF8913: SetByte(DMAEndReg, 0, Value & 0xFE); break;
    case 0xFF8921: DMAMode = Value & 0x83; break;
    case 0xFF8922: MicrowireData = static_cast<uint16_t>((MicrowireData & 0x00FF) | ((Value & 0xFF) << 8)); break;
    case 0xFF8923:
        MicrowireData = static_cast<uint16_t>((MicrowireData & 0xFF00) | (Value & 0xFF));
        MicrowireShift = 16;
        break;
    case 0xFF8924: MicrowireMask = static_cast<uint16_t>((MicrowireMask & 0x00FF) | ((Value & 0xFF) << 8)); break;
    case 0xFF8925: MicrowireMask = static_cast<uint16_t>((MicrowireMask & 0xFF00) | (Value & 0xFF)); break;
    default: break;
    }
}

void DMAWriteWord(uint32_t Address, uint32_t Value, PM68000DataRegion Region)
{
    switch (Address & 0xFFFFFF) {
    case 0xFF8922:
        MicrowireShift = 16;
        MicrowireData = static_cast<uint16_t>(Value);
        break;
    case 0xFF8924: MicrowireMask = static_cast<uint16_t>(Value); break;
    default: DMAWriteByte(Address + 1, Value & 0xFF, Region); break;
    }
}

void ResetDMA()
{
    DMAControl = DMAMode = 0;
    DMAStartReg = DMAEndReg = 0;
    MicrowireData = MicrowireMask = 0;
    MicrowireShift = 0;
    DMAPlaying = false;
    DMARate = 0;
}

void LatchDMASound() {}

void AdvanceDMASound() {}

void GetDMASample(int32_t& Left, int32_t& Right)
{
    (void)Left;
    (void)Right;
}
