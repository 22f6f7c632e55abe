// Rendering speed of the whole engine (68000, machine, sound chip, filter)
// on real songs: seconds of music rendered per second of host CPU time.
//
//   atari_bench [--no-filter] [seconds-per-song] [corpus-dir]
//
// Songs: sound-chip only, timer effects (MFP timers A-D used by the music
// code), two files with many subsongs, each subsong rendered in turn, and
// STE songs that play samples through DMA sound (slices of at most one DMA
// sample period, each followed by a catch-up). Every song runs through
// RenderBuffer in 370 ms periods, as the player fills its audio buffers; the
// DMA songs and one sound-chip song (for the cost of an idle DMA sound) run
// on an STE, the others on an ST.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"
#include "bench_render.h"

namespace {

struct Song {
    const char* Kind;
    const char* File;
    bool AllSubsongs;
    bool STE = false;
};

const Song Songs[] = {
    {"sound chip", "Hubbard_Rob__Warhawk.sndh", false},
    {"sound chip", "Bogas_Ed__Five_Four.sndh", false},
    {"sound chip", "Mad_Max__Games__SID__Crimetime.sndh", false},
    {"timers", "Lotek_Style__Lip_Gloss.sndh", false},
    {"timers", "Stu__Singing_Robot.sndh", false},
    {"timers", "Maktone__Hex.sndh", false},
    {"timers", "Tao__mOdulator.sndh", false},
    {"subsongs", "Flipside__Alphabet_Mix.sndh", true},
    {"subsongs", "Mad_Max__Demos__Best_In_Galaxy-SIDVoice__Auf_Wiedersehen_Monty.sndh", true},
    {"STE chip", "Hubbard_Rob__Warhawk.sndh", false, true},
    {"DMA", "Frequent__DMA__Glitre.sndh", false, true},
    {"DMA", "Junosix__DMA__Faeriext.sndh", false, true},
    {"DMA", "Ultrasyd__DMA__Dansen_Dronkaard.sndh", false, true},
    {"DMA", "Crazy_Q__DMA__Midnight_Sun.sndh", false, true},
    {"DMA", "Tao__TSD_STe__Intensity.sndh", false, true},
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    bool filter = true;
    if (!args.empty() && args[0] == "--no-filter") {
        filter = false;
        args.erase(args.begin());
    }
    const double seconds = !args.empty() ? std::atof(args[0].c_str()) : 120.0;
    const std::string dir = (args.size() > 1 ? args[1] : std::string(QUILLET_SHARED_DIR "/corpus/sndh")) + "/";
    std::string lastMessage;
    AtariErrorHandler = [&](const std::string& Msg) { lastMessage = Msg; };
    InitPlayerEngine();
    LoopSong = true;
    FilterEnabled = filter;
    std::printf("low-pass filter %s\n", filter ? "on" : "off");
    std::vector<Buf> period(PeriodFrames);

    double totalMusic = 0, totalCpu = 0;
    std::printf("%-10s %-64s %9s %8s %9s\n", "kind", "song", "music s", "cpu s", "x real");
    for (const Song& s : Songs) {
        try {
            if (!LoadSNDHFile(dir + s.File)) {
                std::printf("%-10s %-64s damaged\n", s.Kind, s.File);
                continue;
            }
        } catch (const std::exception& e) {
            std::printf("%-10s %-64s not found (%s)\n", s.Kind, s.File, e.what());
            continue;
        }
        const int first = s.AllSubsongs ? 1 : CurrentSong;
        const int last = s.AllSubsongs ? SongCount : CurrentSong;
        const double each = s.AllSubsongs ? seconds / (last - first + 1) : seconds;
        const double t0 = CpuSeconds();
        bool ok = true;
        for (int song = first; song <= last && ok; ++song) {
            CurrentSong = song;
            ok = Render(each, s.STE, period);
        }
        const double cpu = CpuSeconds() - t0;
        const double music = each * (last - first + 1);
        std::printf("%-10s %-64s %9.1f %8.3f %9.1f%s%s\n", s.Kind, s.File, music, cpu, music / cpu,
                    ok ? "" : "  halted: ", ok ? "" : lastMessage.c_str());
        totalMusic += music;
        totalCpu += cpu;
    }
    if (totalCpu > 0)
        std::printf("%-10s %-64s %9.1f %8.3f %9.1f\n", "all", "", totalMusic, totalCpu, totalMusic / totalCpu);
    FreeMachine();
    return 0;
}
