// Shared by the machine benchmarks: CPU time and rendering through the
// player's buffer filling.
#pragma once

#include <ctime>
#include <vector>

#include "atari/player_engine.h"
#include "ay/ay.h"

inline double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Starts the current subsong and renders Seconds of it in the player's
// periods (less when the song ends); answers false on a halt.
inline bool Render(double Seconds, bool STE, std::vector<Buf>& Period)
{
    InitAtariST(STE);
    const int64_t target = static_cast<int64_t>(Seconds * OutputRate);
    int64_t done = 0;
    while (done < target) {
        OutBuffer = Period.data();
        BufferFrames = PeriodFrames;
        if (!RenderBuffer())
            return false;
        if (FramesFilled == 0)
            break;
        done += FramesFilled;
    }
    return true;
}
