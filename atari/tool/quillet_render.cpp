// quillet-render: renders a music file through the player's engine into a
// 16-bit stereo 44100 Hz WAV file, without a window or audio device.
//
//   quillet-render [options] <file.sndh|.snd|.mus> <out.wav|->
//   quillet-render [options] --info <file.sndh|.snd|.mus>
//
// The options, the output line and the exit statuses are those of the help
// text below (HelpText, printed by --help); the README has them as a table.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "atari/player_engine.h"

namespace {

// Printed to stderr after a wrong argument, and to stdout ahead of HelpText for --help.
constexpr char UsageLine[] =
    "usage: quillet-render [--st|--ste] [--song N] [--seconds S] [--no-loop] "
    "[--no-filter] [--mono] [--verbose] [--require-sound] [--info] <music-file> <out.wav|->\n"
    "usage: quillet-render [--song N] --info <music-file>\n";

// What --help prints after the usage line; %s is the machine a song starts
// on by default.
constexpr char HelpText[] =
    "Renders a music file (.sndh, .snd, .mus) through the player's engine into a 16-bit\n"
    "stereo 44100 Hz WAV file.\n"
    "  --st, --ste       emulated machine (default: %s, as the player starts)\n"
    "  --song N          subsong (default: the file's default subsong)\n"
    "  --seconds S       length to render (default 60; decimals allowed)\n"
    "  --no-loop         stop at the end of the subsong (default: loop, as the player)\n"
    "  --no-filter       switch the low-pass filter off\n"
    "  --mono            no stereo panning of the sound chip\n"
    "  --verbose         print every machine message on stderr\n"
    "  --require-sound   exit with status 3 when the rendered frames are all silent\n"
    "  --info            print on stdout the title, composer, year and method, the\n"
    "                    subsong count and the subsong to play (the file's default\n"
    "                    unless --song), the replay rate in Hz and that subsong's\n"
    "                    length in vertical blanks and in seconds; with the music\n"
    "                    file alone, only that (no rendering)\n"
    "  -h, --help        print this help and exit\n"
    "The output \"-\" writes no file (render only). At the end the tool prints\n"
    "\"frames=<n> rms=<left>,<right> seconds=<s>\" on stdout: the frames rendered, the\n"
    "root mean square of each channel, and the wall-clock seconds the render took.\n"
    "Exit status: 0 done, 1 wrong argument or a file that cannot be read or written,\n"
    "2 the machine halted (its message is printed), 3 silence with --require-sound.\n"
    "Every error message starts with \"quillet-render: \".\n";

void Usage()
{
    std::fputs(UsageLine, stderr);
}

void Help()
{
    std::fputs(UsageLine, stdout);
    // HelpText is used as the printf format; its only conversion, %s, receives the name of the
    // default machine.
    std::printf(HelpText, DefaultSTE ? "STe" : "ST");
}

// An error: the tool's name, then the message.
void Error(const std::string& Message)
{
    std::fprintf(stderr, "quillet-render: %s\n", Message.c_str());
}

// A wrong argument: the message names it and says why.
struct EArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The WAV file's RIFF and data sizes are 32-bit: at most this many frames.
constexpr uint32_t MaxWavFrames = (0xFFFFFFFFu - 36) / sizeof(Buf);

int32_t ParseSong(const std::string& Text)
{
    const std::string what = "--song \"" + Text + "\": ";
    // Only digits pass, so "+3", "-1" and " 3" are rejected before strtoull; a huge digit string
    // makes strtoull saturate, and the 99 limit still rejects it.
    if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos)
        throw EArgument(what + "not a whole number");
    const unsigned long long n = std::strtoull(Text.c_str(), nullptr, 10);
    if (n == 0)
        throw EArgument(what + "subsongs are numbered from 1");
    if (n > 99)
        throw EArgument(what + "a file has at most 99 subsongs");
    // n lies in 1..99 here, so the cast cannot overflow.
    return static_cast<int32_t>(n);
}

double ParseSeconds(const std::string& Text)
{
    const std::string what = "--seconds \"" + Text + "\": ";
    char* end = nullptr;
    errno = 0;
    // strtod would skip leading spaces itself; testing Text[0] first rejects " 5", and in that
    // case end stays nullptr, which the next test reports as not a number.
    const double v = Text.empty() || std::isspace(static_cast<unsigned char>(Text[0]))
                         ? 0.0
                         : std::strtod(Text.c_str(), &end);
    // end at the start means nothing was converted; a non-NUL *end means trailing text, as in
    // "5s".
    if (end == nullptr || *end != '\0' || end == Text.c_str())
        throw EArgument(what + "not a number");
    // strtod accepts the spellings "nan" and "inf", so these values can reach here.
    if (std::isnan(v))
        throw EArgument(what + "not a number");
    if (std::isinf(v))
        throw EArgument(what + "not a finite number");
    if (v < 0.0)
        throw EArgument(what + "a length cannot be negative");
    // The comparison is done in doubles; the stated maximum is floored to a tenth of a second, so
    // that figure itself passes the test.
    if (v * OutputRate > MaxWavFrames) {
        char max[32];
        std::snprintf(max, sizeof max, "%.1f", std::floor(MaxWavFrames * 10.0 / OutputRate) / 10.0);
        throw EArgument(what + "longer than a WAV file holds (at most " + max + " s)");
    }
    return v;
}

// A 16-bit stereo WAV file written as the frames come: the header's sizes
// are filled in by Finish.
class TWavWriter {
public:
    // Creates the file; false with the system's reason in Error.
    bool Create(const std::string& Path)
    {
        // "wb" truncates an existing file.
        File = std::fopen(Path.c_str(), "wb");
        if (File == nullptr) {
            Error = std::strerror(errno);
            return false;
        }
        // A header with zero sizes keeps its place ahead of the data; Finish rewrites it once
        // DataBytes is known.
        return Put(Header(0));
    }

    bool Write(const Buf* Frames, size_t Count)
    {
        // The byte buffer is reused across calls and refilled for each batch of frames.
        Bytes.clear();
        for (size_t i = 0; i < Count; ++i) {
            // The cast keeps each sample's low 16 bits, and Put16 writes the low byte first, WAV's
            // little-endian order; left then right makes one 4-byte frame.
            Put16(Bytes, static_cast<uint16_t>(Frames[i].Left));
            Put16(Bytes, static_cast<uint16_t>(Frames[i].Right));
        }
        DataBytes += static_cast<uint32_t>(Bytes.size());
        return Put(Bytes);
    }

    // Writes the final sizes and closes the file.
    bool Finish()
    {
        // After an earlier failure the header is not rewritten, but the file is still closed;
        // Error keeps the first reason.
        bool ok = Error.empty();
        if (ok && (std::fseek(File, 0, SEEK_SET) != 0 || !Put(Header(DataBytes))))
            ok = false;
        // A close failure is recorded only when nothing failed before, so the reported reason is
        // the earliest one.
        if (std::fclose(File) != 0 && ok) {
            Error = std::strerror(errno);
            ok = false;
        }
        File = nullptr;
        return ok;
    }

    ~TWavWriter()
    {
        // Closes the file when Finish has not run.
        if (File != nullptr)
            std::fclose(File);
    }

    // Empty while every step has succeeded; once it is set, Put refuses all further writes.
    std::string Error;

private:
    static void Put16(std::vector<uint8_t>& Out, uint32_t V)
    {
        Out.push_back(static_cast<uint8_t>(V));
        Out.push_back(static_cast<uint8_t>(V >> 8));
    }
    static void Put32(std::vector<uint8_t>& Out, uint32_t V)
    {
        Put16(Out, V & 0xFFFF);
        Put16(Out, V >> 16);
    }

    static std::vector<uint8_t> Header(uint32_t DataBytes)
    {
        std::vector<uint8_t> h;
        h.insert(h.end(), {'R', 'I', 'F', 'F'});
        // 36 plus the data bytes: the 44-byte header minus the 8 bytes of "RIFF" and this size
        // field.
        Put32(h, 36 + DataBytes);
        h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        Put32(h, 16);
        Put16(h, 1);                    // PCM
        Put16(h, 2);                    // stereo
        Put32(h, OutputRate);
        // 44100 frames times 2 channels times 2 bytes = 176400.
        Put32(h, OutputRate * 4);       // bytes per second
        Put16(h, 4);                    // block align
        Put16(h, 16);                   // bits per sample
        h.insert(h.end(), {'d', 'a', 't', 'a'});
        Put32(h, DataBytes);
        return h;
    }

    bool Put(const std::vector<uint8_t>& B)
    {
        if (!Error.empty())
            return false;
        if (std::fwrite(B.data(), 1, B.size(), File) != B.size()) {
            Error = std::strerror(errno);
            return false;
        }
        return true;
    }

    std::FILE* File = nullptr;
    uint32_t DataBytes = 0;
    std::vector<uint8_t> Bytes;
};

}  // namespace

int main(int argc, char** argv)
{
    // song 0 means no --song was given, so the file's default subsong stays.
    bool ste = DefaultSTE, loop = true, verbose = false, requireSound = false, info = false;
    int32_t song = 0;
    double seconds = 60.0;
    std::vector<std::string> paths;
    try {
        // Options and paths may come in any order; "--help" exits at once with 0, but a bad
        // argument before it throws first: "--bogus --help" exits with 1.
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--help" || a == "-h") {
                Help();
                return 0;
            }
            if (a == "--st") ste = false;
            else if (a == "--ste") ste = true;
            else if (a == "--no-loop") loop = false;
            else if (a == "--no-filter") FilterEnabled = false;
            else if (a == "--mono") YMMono = true;
            else if (a == "--verbose") verbose = true;
            else if (a == "--require-sound") requireSound = true;
            else if (a == "--info") info = true;
            else if (a == "--song" || a == "--seconds") {
                if (i + 1 >= argc)
                    throw EArgument(a + ": a value must follow");
                const std::string v = argv[++i];
                if (a == "--song")
                    song = ParseSong(v);
                else
                    seconds = ParseSeconds(v);
            }
            else if (a.size() > 1 && a[0] == '-') throw EArgument(a + ": unknown option");
            else paths.push_back(a);
        }
        if (info && paths.size() != 1 && paths.size() != 2)
            throw EArgument("--info takes a music file and, to render as well, an output file (or -); " +
                            std::to_string(paths.size()) + " given");
        if (!info && paths.size() != 2)
            throw EArgument("a music file and an output file (or -) are needed, " +
                            std::to_string(paths.size()) + " given");
    } catch (const EArgument& e) {
        Error(e.what());
        Usage();
        return 1;
    }

    std::string lastMessage;
    // Keeps only the latest machine message, reported after a halt; lastMessage lives until main
    // returns, so capturing it by reference is sound.
    AtariErrorHandler = [&](const std::string& Msg) {
        lastMessage = Msg;
        if (verbose)
            std::fprintf(stderr, "%s\n", Msg.c_str());
    };

    InitPlayerEngine();
    LoopSong = loop;

    // The loader is chosen by extension, compared in lower case, so "Tune.SNDH" loads as SNDH.
    const std::string ext = LowerCaseExtension(paths[0]);
    try {
        if (ext == ".snd" || ext == ".sndh") {
            // False only for a damaged packed file; a file that cannot be read throws instead.
            if (!LoadSNDHFile(paths[0])) {
                Error(DamagedFileMessage);
                return 1;
            }
        } else if (ext == ".mus") {
            LoadMUSFile(paths[0]);
        } else {
            Error("Not supported type: " + ext + " - Error");
            return 1;
        }
    } catch (const std::exception& e) {
        Error(e.what());
        return 1;
    }

    if (song != 0) {
        // Checked against the loaded file: --song 5 on a file with 3 subsongs reports "out of
        // range 1..3".
        if (song < 1 || song > SongCount) {
            Error("subsong " + std::to_string(song) + " out of range 1.." + std::to_string(SongCount));
            return 1;
        }
        CurrentSong = song;
    }
    if (info) {
        // The length is counted in vertical blanks, which come at the replay rate.
        const int32_t length = SongLengths[static_cast<size_t>(CurrentSong - 1)];
        std::printf("title=%s\ncomposer=%s\nyear=%s\nmethod=%s\nsongs=%d\nsong=%d\nrate=%d Hz\n"
                    "length=%d vertical blanks (%.2f s)\n",
                    SongInfo.Title.c_str(), SongInfo.Composer.c_str(), SongInfo.Year.c_str(),
                    SongInfo.Method.c_str(), SongCount, CurrentSong, ReplayRate, length,
                    ReplayRate > 0 ? double(length) / ReplayRate : 0.0);
        if (paths.size() == 1) {
            FreeMachine();
            return 0;
        }
    }

    TWavWriter wav;
    // "-" renders and prints the statistics but writes no file.
    const bool writeFile = paths[1] != "-";
    if (writeFile && !wav.Create(paths[1])) {
        Error("cannot create " + paths[1] + ": " + wav.Error);
        return 1;
    }

    // The timing covers the machine's start and the render loop, not the loading.
    const auto start = std::chrono::steady_clock::now();
    InitAtariST(ste);

    // Each buffer goes to the file as soon as it is rendered.
    const auto target = static_cast<uint64_t>(std::llround(seconds * OutputRate));
    uint64_t frames = 0;
    double sumL = 0, sumR = 0;
    // One buffer of 16317 frames is reused: 60 s takes 163 renders, the last cut to 2646 frames.
    std::vector<Buf> period(PeriodFrames);
    // The machine can already be halted by InitAtariST, and then no buffer is rendered.
    bool halted = MachineHalted, written = true;
    while (!halted && frames < target) {
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        if (!RenderBuffer()) {
            halted = true;
            break;
        }
        if (FramesFilled == 0)
            break;  // the song has ended
        // Frames beyond the target are dropped from the last buffer, so they count toward neither
        // the RMS nor the file.
        const auto n = static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(FramesFilled), target - frames));
        for (size_t i = 0; i < n; ++i) {
            sumL += double(period[i].Left) * period[i].Left;
            sumR += double(period[i].Right) * period[i].Right;
        }
        // After a failed write, later buffers are still rendered and measured but no longer
        // written; Finish and the check below report the failure.
        if (writeFile && written)
            written = wav.Write(period.data(), n);
        frames += n;
    }
    // The engine's pointer is cleared before the caller's buffer goes away.
    OutBuffer = nullptr;
    BufferFrames = 0;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // Dividing by 1 when nothing was rendered avoids 0/0, so both RMS values print as 0.
    const double count = frames == 0 ? 1.0 : double(frames);
    const double rmsL = std::sqrt(sumL / count), rmsR = std::sqrt(sumR / count);
    std::printf("frames=%llu rms=%.2f,%.2f seconds=%.3f\n", static_cast<unsigned long long>(frames), rmsL, rmsR,
                took);

    // Finish runs even after a failed write, so the file is closed; wav.Error holds the first
    // failure.
    if (writeFile && !(wav.Finish() && written)) {
        Error("cannot write " + paths[1] + ": " + wav.Error);
        return 1;
    }
    // The WAV is finished before a halt is reported, so it keeps the frames rendered up to the
    // halt and the exit status is 2.
    FreeMachine();
    if (halted) {
        Error("machine halted: " + lastMessage);
        return 2;
    }
    // Both RMS values are exactly 0 only when every kept sample is 0.
    if (requireSound && rmsL == 0.0 && rmsR == 0.0) {
        Error("no sound (--require-sound)");
        return 3;
    }
    return 0;
}
