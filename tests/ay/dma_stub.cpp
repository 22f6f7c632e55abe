// The machine's DMA sound is not part of these tests: nothing plays, so the
// mixer's DMA sample stays 0 (or whatever a test injects).
#include "ay/ay.h"
#include "dma_stub.h"

int32_t StubDMALeft = 0;
int32_t StubDMARight = 0;
bool StubDMAPlaying = false;
uint64_t StubDMACalls = 0;
const int32_t* StubDMAStream = nullptr;
size_t StubDMAStreamPairs = 0;
size_t StubDMAStreamPos = 0;

void GetDMASample(int32_t& Left, int32_t& Right)
{
    ++StubDMACalls;
    if (!StubDMAPlaying)
        return;
    if (StubDMAStream != nullptr && StubDMAStreamPos < StubDMAStreamPairs) {
        Left = StubDMAStream[2 * StubDMAStreamPos];
        Right = StubDMAStream[2 * StubDMAStreamPos + 1];
        ++StubDMAStreamPos;
        return;
    }
    Left = StubDMALeft;
    Right = StubDMARight;
}

void GetDMASamples(int32_t* Pairs, uint32_t Count)
{
    for (uint32_t i = 0; i < Count; ++i) {
        Pairs[2 * i] = 0;
        Pairs[2 * i + 1] = 0;
        GetDMASample(Pairs[2 * i], Pairs[2 * i + 1]);
    }
}
