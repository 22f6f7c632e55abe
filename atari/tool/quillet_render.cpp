// quillet-render: renders a music file through the player's engine into a
// 16-bit stereo 44100 Hz WAV file, without a window or audio device.
//
//   quillet-render [options] <file.sndh|.snd|.mus> <out.wav>
//
// Options:
//   --st | --ste       emulated machine (default: STe, as the player starts)
//   --song N           subsong (default: the file's default subsong)
//   --seconds S        length to render (default 60; decimals allowed)
//   --no-loop          stop at the end of the subsong (default: loop, as the player)
//   --no-filter        switch the low-pass filter off
//   --mono             no stereo panning of the sound chip
//   --verbose          print every machine message on stderr
//   --require-sound    exit 3 when the rendered frames are all silent
//   --info             print the song table and metadata on stdout
//
// The output path "-" writes no file (render and statistics only). On exit
// the tool prints "frames=<n> rms=<left>,<right> seconds=<cpu>" on stdout.
// Exit status: 0 done, 1 usage or load error, 2 the machine halted (its
// message is printed), 3 silence with --require-sound.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "atari/atari.h"
#include "atari/player_engine.h"
#include "ay/ay.h"

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: quillet-render [--st|--ste] [--song N] [--seconds S] [--no-loop] "
                 "[--no-filter] [--mono] [--verbose] [--require-sound] [--info] <music-file> <out.wav|->\n");
}

void Put16(std::vector<uint8_t>& Out, uint32_t V)
{
    Out.push_back(static_cast<uint8_t>(V));
    Out.push_back(static_cast<uint8_t>(V >> 8));
}
void Put32(std::vector<uint8_t>& Out, uint32_t V)
{
    Put16(Out, V & 0xFFFF);
    Put16(Out, V >> 16);
}

bool WriteWAV(const std::string& Path, const std::vector<Buf>& Frames)
{
    const uint32_t dataBytes = static_cast<uint32_t>(Frames.size() * sizeof(Buf));
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    Put32(h, 36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(h, 16);
    Put16(h, 1);                    // PCM
    Put16(h, 2);                    // stereo
    Put32(h, OutputRate);
    Put32(h, OutputRate * 4);       // bytes per second
    Put16(h, 4);                    // block align
    Put16(h, 16);                   // bits per sample
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    Put32(h, dataBytes);
    for (const Buf& f : Frames) {
        Put16(h, static_cast<uint16_t>(f.Left));
        Put16(h, static_cast<uint16_t>(f.Right));
    }
    std::ofstream out(Path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(h.data()), static_cast<std::streamsize>(h.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv)
{
    bool ste = true, loop = true, verbose = false, requireSound = false, info = false;
    int song = 0;
    double seconds = 60.0;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--st") ste = false;
        else if (a == "--ste") ste = true;
        else if (a == "--no-loop") loop = false;
        else if (a == "--no-filter") FilterEnabled = false;
        else if (a == "--mono") YMMono = true;
        else if (a == "--verbose") verbose = true;
        else if (a == "--require-sound") requireSound = true;
        else if (a == "--info") info = true;
        else if (a == "--song" && i + 1 < argc) song = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (!a.empty() && a[0] == '-' && a != "-") { Usage(); return 1; }
        else paths.push_back(a);
    }
    // The WAV file's RIFF and data sizes are 32-bit: at most this many frames.
    constexpr double maxFrames = static_cast<double>((0xFFFFFFFFu - 36) / sizeof(Buf));
    if (paths.size() != 2 || !(seconds >= 0.0) || seconds * OutputRate > maxFrames) {
        Usage();
        return 1;
    }

    std::string lastMessage;
    AtariErrorHandler = [&](const std::string& Msg) {
        lastMessage = Msg;
        if (verbose)
            std::fprintf(stderr, "%s\n", Msg.c_str());
    };

    InitPlayerEngine();
    LoopSong = loop;

    const std::string ext = LowerCaseExtension(paths[0]);
    try {
        if (ext == ".snd" || ext == ".sndh") {
            if (!LoadSNDHFile(paths[0])) {
                std::fprintf(stderr, "%s\n", DamagedFileMessage);
                return 1;
            }
        } else if (ext == ".mus") {
            LoadMUSFile(paths[0]);
        } else {
            std::fprintf(stderr, "Not supported type: %s - Error\n", ext.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }

    if (song != 0) {
        if (song < 1 || song > SongCount) {
            std::fprintf(stderr, "subsong %d out of range 1..%d\n", song, SongCount);
            return 1;
        }
        CurrentSong = song;
    }
    if (info) {
        std::printf("title=%s\ncomposer=%s\nyear=%s\nmethod=%s\nsongs=%d\nsong=%d\nrate=%d\nlength=%d\n",
                    SongInfo.Title.c_str(), SongInfo.Composer.c_str(), SongInfo.Year.c_str(),
                    SongInfo.Method.c_str(), SongCount, CurrentSong, ReplayRate,
                    SongLengths[static_cast<size_t>(CurrentSong - 1)]);
    }

    const auto start = std::chrono::steady_clock::now();
    InitAtariST(ste);
    if (MachineHalted) {
        std::fprintf(stderr, "machine halted: %s\n", lastMessage.c_str());
        return 2;
    }

    const size_t target = static_cast<size_t>(std::llround(seconds * OutputRate));
    std::vector<Buf> frames;
    frames.reserve(target + PeriodFrames);
    std::vector<Buf> period(PeriodFrames);
    bool halted = false;
    while (frames.size() < target) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        if (!RenderBuffer()) {
            halted = true;
            break;
        }
        if (FramesFilled == 0)
            break;  // the song has ended
        frames.insert(frames.end(), period.begin(), period.begin() + FramesFilled);
    }
    OutBuffer = nullptr;
    BufferFrames = 0;
    if (frames.size() > target)
        frames.resize(target);
    const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    double sumL = 0, sumR = 0;
    for (const Buf& f : frames) {
        sumL += double(f.Left) * f.Left;
        sumR += double(f.Right) * f.Right;
    }
    const double n = frames.empty() ? 1.0 : double(frames.size());
    const double rmsL = std::sqrt(sumL / n), rmsR = std::sqrt(sumR / n);
    std::printf("frames=%zu rms=%.2f,%.2f seconds=%.3f\n", frames.size(), rmsL, rmsR, cpu);

    if (paths[1] != "-" && !WriteWAV(paths[1], frames)) {
        std::fprintf(stderr, "cannot write %s\n", paths[1].c_str());
        return 1;
    }
    FreeMachine();
    if (halted) {
        std::fprintf(stderr, "machine halted: %s\n", lastMessage.c_str());
        return 2;
    }
    if (requireSound && rmsL == 0.0 && rmsR == 0.0) {
        std::fprintf(stderr, "no sound\n");
        return 3;
    }
    return 0;
}
