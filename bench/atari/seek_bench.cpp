// Time of the silent seek (SeekMachine, the position bar's job) on real songs:
// for every song of the corpus, from the song's start on an STE to 5:00 (or
// to the song's end where that comes first), in seconds of host CPU time;
// then the longest and the median.
//
//   seek_bench [--check] [seconds] [corpus-dir]
//
// --check also renders two seconds after each seek and prints a hash of those
// frames and of the processor's context, so that two builds can be compared
// song by song (the seek must leave the machine exactly as it did).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "bench_render.h"

namespace {

// FNV-1a over bytes.
uint64_t Hash(uint64_t H, const void* Data, size_t Size)
{
    const auto* p = static_cast<const uint8_t*>(Data);
    for (size_t i = 0; i < Size; ++i)
        H = (H ^ p[i]) * 1099511628211ull;
    return H;
}

// Hash of the processor's context (the map pointers left out) and of two
// seconds rendered after the seek.
uint64_t AfterSeekHash(std::vector<Buf>& Period)
{
    uint64_t h = 14695981039346656037ull;
    const TS68000CONTEXT& c = M68000Context;
    h = Hash(h, c.DataRegs, sizeof c.DataRegs);
    h = Hash(h, c.AddrRegs, sizeof c.AddrRegs);
    h = Hash(h, &c.InactiveSP, offsetof(TS68000CONTEXT, Reserved) - offsetof(TS68000CONTEXT, InactiveSP));
    h = Hash(h, &VBLCount, sizeof VBLCount);
    int64_t frames = 0;
    while (frames < 2 * OutputRate) {
        OutBuffer = Period.data();
        BufferFrames = PeriodFrames;
        if (!RenderBuffer() || FramesFilled == 0)
            break;
        h = Hash(h, Period.data(), static_cast<size_t>(FramesFilled) * sizeof(Buf));
        frames += FramesFilled;
    }
    return h;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool check = false;
    if (!args.empty() && args[0] == "--check") {
        check = true;
        args.erase(args.begin());
    }
    const double seconds = !args.empty() ? std::atof(args[0].c_str()) : 300.0;
    const std::string dir = args.size() > 1 ? args[1] : std::string(QUILLET_SHARED_DIR "/corpus/sndh");
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string ext = LowerCaseExtension(e.path().string());
        if (e.is_regular_file() && (ext == ".sndh" || ext == ".snd"))
            files.push_back(e.path().filename().string());
    }
    std::sort(files.begin(), files.end());

    std::string lastMessage;
    AtariErrorHandler = [&](const std::string& Msg) { lastMessage = Msg; };
    InitPlayerEngine();
    LoopSong = true;
    std::vector<Buf> period(PeriodFrames);
    std::vector<double> times;
    std::printf("%-72s %8s %9s%s\n", "song", "to VBL", "seek s", check ? "  after-seek hash" : "");
    for (const std::string& f : files) {
        try {
            if (!LoadSNDHFile(dir + "/" + f)) {
                std::printf("%-72s damaged\n", f.c_str());
                continue;
            }
        } catch (const std::exception& e) {
            std::printf("%-72s not read (%s)\n", f.c_str(), e.what());
            continue;
        }
        InitAtariST(true);
        // As in the player, the seek finds the output buffer of the last period in place.
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        int32_t target = static_cast<int32_t>(seconds * VBClock);
        if (SongLength > 0 && SongLength < target)
            target = SongLength;
        const double t0 = CpuSeconds();
        const bool ok = SeekMachine(target);
        const double t = CpuSeconds() - t0;
        times.push_back(t);
        std::printf("%-72s %8d %9.4f", f.c_str(), target, t);
        if (!ok)
            std::printf("  halted: %s", lastMessage.c_str());
        else if (check)
            std::printf("  %016llx", static_cast<unsigned long long>(AfterSeekHash(period)));
        std::printf("\n");
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        const size_t n = times.size();
        const double median = n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
        std::printf("songs %zu  max %.4f s  median %.4f s  total %.3f s\n", n, times.back(), median,
                    [&] { double s = 0; for (double x : times) s += x; return s; }());
    }
    FreeMachine();
    return 0;
}
