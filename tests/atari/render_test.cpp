// Test songs rendered through quillet-render into WAV files whose content is
// checked: the tone frequencies of a note table and the report of a machine
// halt. (The timer A square wave has its own test song.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

}  // namespace
