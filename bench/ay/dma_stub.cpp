// No DMA sound in the benchmark: the mixer's DMA sample stays silent.
#include "ay/ay.h"

void GetDMASample(int32_t& Left, int32_t& Right)
{
    (void)Left;
    (void)Right;
}
