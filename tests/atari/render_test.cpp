// Test songs rendered through quillet-render into WAV files whose content is
// checked: the tone frequencies of a note table and the report of a machine
// halt. (The timer A square wave has its own test song.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Wav {
    int Channels = 0, Rate = 0, Bits = 0;
    std::vector<int16_t> Left, Right;
};

uint32_t LE(const std::vector<uint8_t>& B, size_t At, int Bytes)
{
    uint32_t v = 0;
    for (int i = Bytes - 1; i >= 0; --i)
        v = v << 8 | B[At + static_cast<size_t>(i)];
    return v;
}

Wav ReadWav(const fs::path& Path)
{
    std::ifstream in(Path, std::ios::binary);
    const std::vector<uint8_t> b{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Wav w;
    if (b.size() < 44 || std::string(b.begin(), b.begin() + 4) != "RIFF")
        return w;
    w.Channels = static_cast<int>(LE(b, 22, 2));
    w.Rate = static_cast<int>(LE(b, 24, 4));
    w.Bits = static_cast<int>(LE(b, 34, 2));
    const size_t bytes = LE(b, 40, 4);
    for (size_t i = 44; i + 4 <= 44 + bytes && i + 4 <= b.size(); i += 4) {
        w.Left.push_back(static_cast<int16_t>(LE(b, i, 2)));
        w.Right.push_back(static_cast<int16_t>(LE(b, i + 2, 2)));
    }
    return w;
}

// Frequency of the signal between two times (seconds): the mean period
// between the first and the last rising crossing of the signal's mean.
double Frequency(const std::vector<int16_t>& S, int Rate, double From, double To)
{
    const size_t a = static_cast<size_t>(From * Rate), b = static_cast<size_t>(To * Rate);
    double mean = 0;
    for (size_t i = a; i < b; ++i)
        mean += S[i];
    mean /= static_cast<double>(b - a);
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = a + 1; i < b; ++i) {
        const double y0 = S[i - 1] - mean, y1 = S[i] - mean;
        if (y0 < 0 && y1 >= 0) {
            const double t = static_cast<double>(i - 1) + (-y0) / (y1 - y0);
            if (first < 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 3)
        return 0;
    return (crossings - 1) * Rate / (last - first);
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        Dir = fs::temp_directory_path() /
              ("quillet-render-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }

    // Copies an assembled test song to a file with the given extension.
    fs::path Song(const std::string& Name, const std::string& Ext = ".sndh")
    {
        const fs::path to = Dir / (Name + Ext);
        fs::copy_file(fs::path(ATARI_PROG_DIR) / (Name + ".bin"), to, fs::copy_options::overwrite_existing);
        return to;
    }

    // Runs the tool; answers its exit status and keeps its output.
    int Render(const std::string& Args)
    {
        const fs::path out = Dir / "output.txt";
        const std::string cmd = std::string(QUILLET_RENDER) + " " + Args + " >" + out.string() + " 2>&1";
        const int rc = std::system(cmd.c_str());
        std::ifstream in(out);
        Output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // Runs the tool with its standard output and error apart; answers its exit status.
    int RenderApart(const std::string& Args, std::string& Out, std::string& Err)
    {
        const fs::path out = Dir / "stdout.txt", err = Dir / "stderr.txt";
        const std::string cmd =
            std::string(QUILLET_RENDER) + " " + Args + " >" + out.string() + " 2>" + err.string();
        const int rc = std::system(cmd.c_str());
        std::ifstream o(out), e(err);
        Out.assign(std::istreambuf_iterator<char>(o), std::istreambuf_iterator<char>());
        Err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    fs::path Dir;
    std::string Output;
};

TEST_F(RenderTool, NoteTableToneFrequencies)
{
    const fs::path wav = Dir / "notes.wav";
    ASSERT_EQ(Render("--st --seconds 4.1 " + Song("song_notes").string() + " " + wav.string()), 0) << Output;
    const Wav w = ReadWav(wav);
    ASSERT_EQ(w.Channels, 2);
    ASSERT_EQ(w.Rate, 44100);
    ASSERT_EQ(w.Bits, 16);
    ASSERT_EQ(w.Left.size(), static_cast<size_t>(std::llround(4.1 * 44100)));

    // Note k starts at vertical blank 1 + 25k (0.02 s + k x 0.5 s).
    const int periods[] = {284, 142, 568, 213, 379, 100, 1000, 253};
    for (int k = 0; k < 8; ++k) {
        const double expect = 2005311.75 / (16.0 * periods[k]);
        const double t0 = 0.02 + 0.5 * k;
        SCOPED_TRACE(testing::Message() << "note " << k << " expected " << expect << " Hz");
        EXPECT_NEAR(Frequency(w.Left, w.Rate, t0 + 0.05, t0 + 0.45), expect, expect * 0.002);
        EXPECT_NEAR(Frequency(w.Right, w.Rate, t0 + 0.05, t0 + 0.45), expect, expect * 0.002);
    }
    EXPECT_NE(Output.find("frames=180810"), std::string::npos) << Output;
}

TEST_F(RenderTool, HaltIsReportedWithItsMessage)
{
    EXPECT_EQ(Render("--st --seconds 2 " + Song("song_halt").string() + " " + (Dir / "h.wav").string()), 2);
    EXPECT_NE(Output.find("machine halted: Exec fault, error #80000001/Wrenfold"), std::string::npos) << Output;
}

TEST_F(RenderTool, LoadsByExtensionAndRefusesTheRest)
{
    // A ".mus" file is raw code: init at 0, play at 6; the song table keeps
    // its defaults (one subsong).
    EXPECT_EQ(Render("--st --seconds 1 --info " + Song("machine_probe", ".MUS").string() + " -"), 0);
    EXPECT_NE(Output.find("songs=1\n"), std::string::npos) << Output;
    // The length in vertical blanks, and in seconds at the replay rate.
    EXPECT_NE(Output.find("rate=50 Hz\nlength=15000 vertical blanks (300.00 s)\n"), std::string::npos) << Output;
    EXPECT_NE(Output.find("frames=44100 "), std::string::npos) << Output;
    EXPECT_EQ(Render("--ste --info " + Song("song_notes", ".SND").string() + " -"), 0);
    // Atari text: a blank becomes a no-break space.
    EXPECT_NE(Output.find("title=Note\xC2\xA0table\n"), std::string::npos) << Output;
    EXPECT_NE(Output.find("method=!V50\n"), std::string::npos) << Output;

    EXPECT_EQ(Render("--st " + Song("song_notes", ".txt").string() + " -"), 1);
    EXPECT_NE(Output.find("Not supported type: .txt - Error"), std::string::npos) << Output;
    EXPECT_EQ(Render("--st " + (Dir / "missing.sndh").string() + " -"), 1);
    EXPECT_EQ(Render("--st --song 2 " + Song("song_notes").string() + " -"), 1);  // one subsong only
    EXPECT_EQ(Render("--bogus x y"), 1);
    // More than a WAV file's 32-bit sizes can hold (4 GiB: 24347.9 s); the
    // song ends after 300 s, so an accepted length would render quickly.
    EXPECT_EQ(Render("--st --no-loop --seconds 24348 " + Song("song_notes").string() + " -"), 1) << Output;
}

// --info with the music file alone prints the song's information and ends
// with status 0, rendering nothing; with an output it prints the same and
// renders as well.
TEST_F(RenderTool, InfoOnTheFileAlonePrintsAndRendersNothing)
{
    const std::string song = Song("song_notes").string();
    const std::string info = "title=Note\xC2\xA0table\ncomposer=";
    const std::string length = "songs=1\nsong=1\nrate=50 Hz\nlength=15000 vertical blanks (300.00 s)\n";
    std::string out, err;
    ASSERT_EQ(RenderApart("--info " + song, out, err), 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out.rfind(info, 0), 0u) << out;
    EXPECT_TRUE(out.ends_with(length)) << out;
    // The same after other options, and with --song.
    ASSERT_EQ(RenderApart("--st --seconds 5 --song 1 " + song + " --info", out, err), 0) << err;
    EXPECT_TRUE(out.ends_with(length)) << out;
    // With an output it renders as well.
    ASSERT_EQ(RenderApart("--seconds 1 --info " + song + " -", out, err), 0) << err;
    EXPECT_NE(out.find(length + "frames=44100 "), std::string::npos) << out;
    // A file that does not load is refused as without --info.
    EXPECT_EQ(RenderApart("--info " + (Dir / "missing.sndh").string(), out, err), 1);
    EXPECT_EQ(err.rfind("quillet-render: ", 0), 0u) << err;
    EXPECT_EQ(out, "");
}

// Every wrong argument is named with the reason, before anything is loaded or
// written; a file that cannot be created is refused with the system's reason
// before the rendering, an empty MUS file with a message.
TEST_F(RenderTool, WrongArgumentsAreNamedWithTheReason)
{
    const std::string song = Song("song_notes").string();
    const std::string wav = (Dir / "out.wav").string();
    std::ofstream(Dir / "empty.mus").close();
    const struct {
        std::string Args;
        std::string Message;
    } cases[] = {
        {"--song abc " + song + " " + wav, "--song \"abc\": not a whole number"},
        {"--song 0 " + song + " " + wav, "--song \"0\": subsongs are numbered from 1"},
        {"--song -1 " + song + " " + wav, "--song \"-1\": not a whole number"},
        {"--song 2x " + song + " " + wav, "--song \"2x\": not a whole number"},
        {"--seconds abc " + song + " " + wav, "--seconds \"abc\": not a number"},
        {"--seconds 5s " + song + " " + wav, "--seconds \"5s\": not a number"},
        {"--seconds -5 " + song + " " + wav, "--seconds \"-5\": a length cannot be negative"},
        {"--seconds 1e12 " + song + " " + wav, "--seconds \"1e12\": longer than a WAV file holds (at most 24347.8 s)"},
        {"--seconds nan " + song + " " + wav, "--seconds \"nan\": not a number"},
        {"--seconds inf " + song + " " + wav, "--seconds \"inf\": not a finite number"},
        {song + " " + wav + " --seconds", "--seconds: a value must follow"},
        {"--loop " + song + " " + wav, "--loop: unknown option"},
        {"-5 " + song + " " + wav, "-5: unknown option"},
        {song, "a music file and an output file (or -) are needed, 1 given"},
        {song + " " + wav + " x", "a music file and an output file (or -) are needed, 3 given"},
        {"--info " + song + " " + wav + " x", "--info takes a music file and, to render as well, an output file (or -); 3 given"},
        {"--info", "--info takes a music file and, to render as well, an output file (or -); 0 given"},
        {(Dir / "empty.mus").string() + " " + wav, "empty.mus: empty file: no code to run"},
        {song + " " + (Dir / "no" / "out.wav").string(), "/no/out.wav: No such file or directory"},
        {song + " " + Dir.string(), "cannot create " + Dir.string() + ": Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        EXPECT_EQ(Render("--st " + c.Args), 1);
        EXPECT_NE(Output.find(c.Message), std::string::npos) << Output;
        EXPECT_EQ(Output.find("frames="), std::string::npos) << "rendered anyway";
        EXPECT_FALSE(fs::exists(wav));
    }
}

// Every error the tool reports, whatever its exit status, starts with the tool's
// name (the usage line that follows a wrong argument aside).
TEST_F(RenderTool, EveryErrorStartsWithTheToolsName)
{
    const std::string notes = Song("song_notes").string();
    // A MUS file whose init and play routines return at once: silence.
    std::ofstream(Dir / "silent.mus", std::ios::binary) << std::string("\x4E\x75\x4E\x75\x4E\x75\x4E\x75", 8);
    // Packed, but not what the ICE! packer makes.
    std::ofstream(Dir / "damaged.sndh", std::ios::binary)
        << std::string("ICE!\x00\x00\x00\x20\x00\x00\x10\x00", 12) << std::string(20, '\x55');
    const struct {
        std::string Args;
        int Status;
        std::string Message;
    } cases[] = {
        {"--bogus " + notes + " -", 1, "--bogus: unknown option"},
        {"--st " + Song("song_notes", ".txt").string() + " -", 1, "Not supported type: .txt - Error"},
        {"--st " + (Dir / "missing.sndh").string() + " -", 1, "missing.sndh"},
        {"--st " + (Dir / "damaged.sndh").string() + " -", 1, "damaged file"},
        {"--st --song 2 " + notes + " -", 1, "subsong 2 out of range 1..1"},
        {"--st " + notes + " " + Dir.string(), 1, "cannot create " + Dir.string()},
        {"--st --seconds 2 " + Song("song_halt").string() + " -", 2, "machine halted: Exec fault"},
        {"--st --seconds 1 --require-sound " + (Dir / "silent.mus").string() + " -", 3, "no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        std::string out, err;
        EXPECT_EQ(RenderApart(c.Args, out, err), c.Status) << err;
        EXPECT_NE(err.find(c.Message), std::string::npos) << err;
        size_t errors = 0;
        for (size_t at = 0; at < err.size();) {
            const size_t end = std::min(err.find('\n', at), err.size());
            const std::string line = err.substr(at, end - at);
            if (line.rfind("usage: quillet-render ", 0) != 0) {
                EXPECT_EQ(line.rfind("quillet-render: ", 0), 0u) << "error line without the tool's name: " << line;
                ++errors;
            }
            at = end + 1;
        }
        EXPECT_EQ(errors, 1u) << err;
    }
    // Sound is not silence.
    std::string out, err;
    EXPECT_EQ(RenderApart("--st --seconds 1 --require-sound " + notes + " -", out, err), 0) << err;
}

// --help and -h print every option and the exit statuses on the standard
// output and end with status 0, also after other options.
TEST_F(RenderTool, HelpPrintsEveryOptionWithStatusZero)
{
    for (const std::string args : {"--help", "-h", "--st --no-loop -h", "--help song.sndh out.wav"}) {
        SCOPED_TRACE(args);
        std::string out, err;
        EXPECT_EQ(RenderApart(args, out, err), 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(out.rfind("usage: quillet-render ", 0), 0u) << out;
        for (const char* want : {"--st", "--ste", "--song N", "--seconds S", "--no-loop", "--no-filter", "--mono",
                                 "--verbose", "--require-sound", "--info", "--help", "\"-\"", "3 silence",
                                 "default: STe", "vertical blanks", "wall-clock seconds", "rate in Hz",
                                 "--info <music-file>", "no rendering"})
            EXPECT_NE(out.find(want), std::string::npos) << want << " missing:\n" << out;
    }
}

// Frames go to the file as they are rendered: the tool's peak memory does not
// grow with the length (a minute of frames alone is 10 MiB).
TEST_F(RenderTool, MemoryStaysFlatWhateverTheLength)
{
    const std::string song = Song("song_notes").string();
    auto peakKiB = [&](const std::string& Seconds) {
        const std::string wav = (Dir / "long.wav").string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            execl(QUILLET_RENDER, QUILLET_RENDER, "--st", "--seconds", Seconds.c_str(), song.c_str(), wav.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage use{};
        EXPECT_EQ(wait4(pid, &status, 0, &use), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(fs::file_size(wav), 44 + 4 * 44100 * std::stoull(Seconds));
        return use.ru_maxrss;
    };
    const long brief = peakKiB("1");
    const long minute = peakKiB("60");
    EXPECT_LT(minute - brief, 4096) << brief << " KiB for 1 s, " << minute << " KiB for 60 s";
}

}  // namespace
