// Test stand-in for the machine's DMA sound. Silent unless StubDMAPlaying.
#pragma once
#include <cstddef>
#include <cstdint>

extern int32_t StubDMALeft;
extern int32_t StubDMARight;
extern bool StubDMAPlaying;
extern uint64_t StubDMACalls;  // calls made by the mixer
// A different pair on every call: while StubDMAStream is set (and
// StubDMAPlaying), call n returns StubDMAStream[2 n] and [2 n + 1], counting
// from StubDMAStreamPos, and StubDMALeft/Right past the end.
extern const int32_t* StubDMAStream;
extern size_t StubDMAStreamPairs;
extern size_t StubDMAStreamPos;
