// Rendering speed of the sound chip: seconds of 44100 Hz sound rendered per
// host second, with the low-pass filter on and off. The chip plays three
// tones, noise and a running envelope, rendered in catch-up sized pieces
// into 370 ms buffers the way the player drives it. The filter's work grows
// with how often the mixed signal changes, so it is also timed on a busy
// chip: high tones, the fastest noise on every channel, a fast envelope.
#include <chrono>
#include <cstdio>
#include <vector>

#include "ay/ay.h"

namespace {

constexpr int kBufferFrames = 16317;  // 370 ms at 44100 Hz
constexpr double kSoundSeconds = 60.0;

void SetUpChip(bool filter, bool busy)
{
    FilterEnabled = filter;
    YMMono = false;
    DesignFIR();
    ResetYM();
    const uint8_t regs[14] = {0x1C, 0x01, 0xFD, 0x00, 0x77, 0x02, 0x05,
                              0x30, 0x0F, 0x0C, 0x10, 0x00, 0x04, 0x0E};
    const uint8_t busyRegs[14] = {20, 0, 31, 0, 45, 0, 1, 0x00, 0x0F, 0x0C, 0x10, 9, 0, 0x0A};
    for (uint8_t r = 0; r < 14; ++r)
        WriteYMRegister(r, busy ? busyRegs[r] : regs[r]);
}

// Renders kSoundSeconds of sound; returns the host seconds it took.
double RenderSeconds(bool filter, bool busy, int64_t& frames)
{
    SetUpChip(filter, busy);
    std::vector<Buf> buffer(kBufferFrames);
    OutBuffer = buffer.data();
    BufferFrames = kBufferFrames;
    FramesFilled = 0;
    // About what a 68000 slice of 512 cycles owes at the default clocks.
    const int64_t perCatchUp = int64_t{512} * 134217728;
    const int64_t target = static_cast<int64_t>(kSoundSeconds * 44100);
    frames = 0;
    int64_t sink = 0;

    const auto start = std::chrono::steady_clock::now();
    while (frames < target) {
        if (TicksPending) {
            TicksPending = false;
            RenderTicks();
        } else {
            YMTickAcc += perCatchUp;
            if ((YMTickAcc >> 32) != 0)
                RenderTicks();
        }
        if (FramesFilled >= BufferFrames) {
            sink += buffer[static_cast<size_t>(frames % kBufferFrames)].Left;
            frames += FramesFilled;
            FramesFilled = 0;
        }
    }
    const auto stop = std::chrono::steady_clock::now();
    if (sink == 42)
        std::puts("");  // keep the output observable
    OutBuffer = nullptr;
    BufferFrames = 0;
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

int main()
{
    std::printf("RenderTicks: %.0f s of sound per run, %d-frame buffers\n", kSoundSeconds,
                kBufferFrames);
    const struct {
        bool filter, busy;
        const char* name;
    } cases[] = {{true, false, "filter on "}, {false, false, "filter off"},
                 {true, true, "busy, on  "}, {false, true, "busy, off "}};
    for (const auto& c : cases) {
        double best = 1e9;
        int64_t frames = 0;
        for (int run = 0; run < 3; ++run) {
            const double t = RenderSeconds(c.filter, c.busy, frames);
            if (t < best)
                best = t;
        }
        const double soundSeconds = static_cast<double>(frames) / 44100.0;
        std::printf("%s: %8.1f s of sound per host second "
                    "(%.3f s for %.1f s, %.1f ns/tick)\n",
                    c.name, soundSeconds / best, best, soundSeconds,
                    best * 1e9 / (soundSeconds * YMClock / 8));
    }
    return 0;
}
