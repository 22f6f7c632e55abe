// Render time of songs that call Malloc in a loop for ever (the test song
// malloc_loops: subsong 1 asks for 0 bytes, subsong 2 for 2 bytes until the
// answer is 0, then on) for several lengths of music: the time should grow
// linearly with the length.
//
//   malloc_bench [seconds...]   (default 2 10 60)
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"

namespace {

double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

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
            InitAtariST(false);
            const auto target = static_cast<int64_t>(seconds * OutputRate);
            int64_t done = 0;
            while (done < target) {
                OutBuffer = period.data();
                BufferFrames = PeriodFrames;
                if (!RenderBuffer() || FramesFilled == 0) {
                    std::fprintf(stderr, "subsong %d stopped after %lld frames\n", song,
                                 static_cast<long long>(done));
                    return 1;
                }
                done += FramesFilled;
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
