// Render time of songs that call Malloc in a loop for ever (the test song
// malloc_loops: subsong 1 asks for 0 bytes, subsong 2 for 2 bytes until the
// answer is 0, then on) for several lengths of music: the time should grow
// linearly with the length.
//
//   malloc_bench [seconds...]   (default 2 10 60)
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "bench_render.h"

int main(int argc, char** argv)
{
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(std::atof(argv[i]));
    if (lengths.empty())
        lengths = {2, 10, 60};

    InitPlayerEngine();
    std::vector<Buf> period(PeriodFrames);
    std::printf("%-10s %8s %10s %10s\n", "subsong", "music s", "cpu s", "cpu ms/s");
    for (int song : {1, 2}) {
        for (double seconds : lengths) {
            if (!LoadSNDHFile(MALLOC_SONG)) {
                std::fprintf(stderr, "cannot load %s\n", MALLOC_SONG);
                return 1;
            }
            CurrentSong = song;
            const double start = CpuSeconds();
            if (!Render(seconds, false, period)) {
                std::fprintf(stderr, "subsong %d halted\n", song);
                return 1;
            }
            const double cpu = CpuSeconds() - start;
            std::printf("%-10s %8.0f %10.3f %10.2f\n", song == 1 ? "Malloc(0)" : "Malloc(2)", seconds, cpu,
                        1000.0 * cpu / seconds);
            FreeMachine();
        }
    }
    OutBuffer = nullptr;
    BufferFrames = 0;
    return 0;
}
