// Test stand-in for the machine's DMA sound. Silent unless StubDMAPlaying.
#pragma once
#include <cstdint>

extern int32_t StubDMALeft;
extern int32_t StubDMARight;
extern bool StubDMAPlaying;
extern uint64_t StubDMACalls;  // calls made by the mixer
