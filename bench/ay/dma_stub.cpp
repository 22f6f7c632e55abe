// No DMA sound in the benchmark: the mixer's DMA sample stays silent.
#include "ay/ay.h"

void GetDMASample(int32_t& Left, int32_t& Right)
{
    (void)Left;
    (void)Right;
}

void GetDMASamples(int32_t* Pairs, uint32_t Count)
{
    for (uint32_t i = 0; i < 2 * Count; ++i)
        Pairs[i] = 0;
}
