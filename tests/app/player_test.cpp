// The player's state machine and pump without widgets, on ALSA test devices:
// "file" (every written frame lands in a file at once, consumed instantly)
// and "paced" (consumed at the real rate, the consumed frames in a file).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "app/core/player.h"
#include "app/core/status_echo.h"
#include "digsound/digsound.h"
#include "player_test_util.h"

using namespace player_test;

namespace {

class TRecordingView : public TPlayerView {
public:
    std::string Status;
    std::vector<std::string> Notes;
    std::map<TViewField, std::string> Fields;
    int32_t BarMax = -1, BarSmall = -1, BarLarge = -1, BarPosition = -1;
    bool STE = true;
    bool Locked = false;
    bool SeekWanted = false;
    int Fronts = 0;

    void ShowStatus(const std::string& Text) override { Status = Text; }
    void ShowNote(const std::string& Text) override { Notes.push_back(Text); }
    void SetField(TViewField Field, const std::string& Text) override { Fields[Field] = Text; }
    void SetBarRange(int32_t Max, int32_t SmallStep, int32_t LargeStep) override
    {
        BarMax = Max;
        BarSmall = SmallStep;
        BarLarge = LargeStep;
        BarPosition = 0;
    }
    void SetBarPosition(int32_t Position) override { BarPosition = Position; }
    bool STEChosen() override { return STE; }
    void LockMachineChoice(bool L) override { Locked = L; }
    void BringToFront() override { ++Fronts; }
    void SeekNeeded(bool Needed) override { SeekWanted = Needed; }

    std::string operator[](TViewField F) const
    {
        auto it = Fields.find(F);
        return it == Fields.end() ? std::string() : it->second;
    }
};

class PlayerTest : public ::testing::Test {
protected:
    TRecordingView View;
    std::unique_ptr<TPlayer> Player;
    std::string Dir = alsa_test::make_temp_dir();
    std::string Out = Dir + "/out.raw";

    void SetUp() override
    {
        Player = std::make_unique<TPlayer>(View);
        Player->FormCreate(false);
    }
    void TearDown() override
    {
        Player.reset();
        alsa_test::release_alsa_config();
        std::filesystem::remove_all(Dir);
    }
    void UseFileDevice() { alsa_test::use_file_device(Out); }
    void UsePacedDevice(long AcceptFrames = -1, long MaxPeriodBytes = 0)
    {
        alsa_test::paced_options o;
        o.output = Out;
        o.accept_frames = AcceptFrames;
        o.max_period_bytes = MaxPeriodBytes;
        alsa_test::use_paced_device(o);
    }
    std::vector<Buf> Received() const { return ReadFrames(Out); }
    // Runs the steps of the seek that runs, as the window does between its events.
    void FinishSeek()
    {
        while (View.SeekWanted && Player->SeekRunning())
            Player->SeekStep();
        EXPECT_FALSE(Player->SeekRunning());
        EXPECT_FALSE(View.SeekWanted);
    }
    // Seconds only ends a pump that would never end: what the tests wait for
    // takes a second or two of sound, but a loaded machine may stall them.
    bool Pump(const std::function<bool()>& Done, double Seconds = 20)
    {
        return PumpUntil([this] { Player->Timer1Timer(); }, Done, Seconds);
    }
    std::string Make(const std::string& Name, const std::vector<uint8_t>& Bytes)
    {
        WriteFile(Dir + "/" + Name, Bytes);
        return Dir + "/" + Name;
    }
    void ExpectStopped(bool Loaded)
    {
        EXPECT_FALSE(Player->Playing);
        EXPECT_EQ(Player->FileLoaded, Loaded);
        EXPECT_FALSE(View.Locked);
    }
};

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

// What a window nobody sees prints of its status texts: one line each, once,
// nothing for a clear, control characters as "?".
TEST(StatusEcho, EachTextPrintsOneLineOnce)
{
    const struct {
        std::vector<std::string> Texts;
        std::string Printed;
    } cases[] = {
        {{"A", "", "A", "B", "A", "B"}, "quillet: A\nquillet: B\n"},
        {{"", ""}, ""},
        {{"bad\nname.sndh: no such file"}, "quillet: bad?name.sndh: no such file\n"},
        {{"\x1b[2J\ttab\x7f\r"}, "quillet: ?[2J?tab??\n"},
        {{std::string("nul\0x", 5)}, "quillet: nul?x\n"},
        {{"Note\xC2\xA0table"}, "quillet: Note\xC2\xA0table\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Texts));
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        TStatusEcho echo(out);
        for (const std::string& t : c.Texts)
            echo.Print(t);
        std::rewind(out);
        std::string printed;
        for (int ch; (ch = std::fgetc(out)) != EOF;)
            printed += static_cast<char>(ch);
        std::fclose(out);
        EXPECT_EQ(printed, c.Printed);
    }
}

// A song whose trace texts never repeat does not make the echo grow without
// end: past the bound the texts printed are forgotten.
TEST(StatusEcho, RemembersABoundedNumberOfTexts)
{
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    TStatusEcho echo(out);
    for (size_t i = 0; i < TStatusEcho::MaxRemembered; ++i)
        echo.Print("trace " + std::to_string(i));
    echo.Print("trace 0");   // still remembered
    echo.Print("one more");  // past the bound
    echo.Print("trace 0");   // forgotten: printed again
    std::rewind(out);
    size_t lines = 0;
    for (int ch; (ch = std::fgetc(out)) != EOF;)
        lines += ch == '\n';
    std::fclose(out);
    EXPECT_EQ(lines, TStatusEcho::MaxRemembered + 2);
}

TEST(PlayerText, SecondsToTimeStr)
{
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0:00"},      {59, "0:59"},      {61, "1:01"},       {300, "5:00"},    {600, "10:00"},
        {3599, "59:59"},  {3600, "1:00:00"}, {3661, "1:01:01"},  {36000, "10:00:00"},
        {359999, "99:59:59"}, {-5, "0:00"},
    };
    for (const auto& [s, text] : cases)
        EXPECT_EQ(SecondsToTimeStr(s), text) << s;
}

TEST(PlayerText, LowerCaseExtension)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/Song.SNDH", ".sndh"}, {"song.snd", ".snd"}, {"x.Mus", ".mus"}, {"notes.txt", ".txt"},
        {"noext", ""},            {"dir.d/noext", ""},  {"archive.tar.GZ", ".gz"}, {"trailing.", "."},
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(LowerCaseExtension(name), ext) << name;
}

// ---------------------------------------------------------------------------
// Start, fill, stop
// ---------------------------------------------------------------------------

// A device that grants periods much shorter than the 370 ms asked for (as
// some mixing devices do) has many of them in its buffer: the first fill
// fills them all, so playback starts at once, and a tick refills all the
// periods played since the last one. The device plays on while the test
// looks, so the test counts what was rendered against what had been heard.
TEST_F(PlayerTest, ShortPeriodsAreAllFilled)
{
    UsePacedDevice(-1, 4096);  // 1024 frames, 23 ms
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing) << View.Status;
    const int32_t periods = digsound_periods();
    EXPECT_GT(periods, 4);
    EXPECT_LE(BufferFrames, 1024);
    const int64_t buffer = int64_t{periods} * BufferFrames;
    // Frames rendered so far, to within two vertical blanks (a 50 Hz song).
    const int64_t vbl = OutputRate / 50;
    const auto rendered = [vbl] { return int64_t{VBLCount} * vbl; };
    EXPECT_GE(rendered(), buffer - 2 * vbl) << "the first fill left periods empty";
    // The whole buffer is queued: the device started without a tick.
    const auto heard = [] {
        int64_t frames = 0;
        EXPECT_EQ(digsound_get_position(frames), digsound_rc_done);
        return frames;
    };
    EXPECT_TRUE(PumpUntil([] {}, [&heard] { return heard() > 0; }, 20)) << "the device did not start";

    // A tick after a few periods have played refills every one of them: all
    // that had been heard before it is queued again, but for the period the
    // device may have begun meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const int64_t before = heard();
    EXPECT_GT(before, 4 * int64_t{BufferFrames});
    Player->Timer1Timer();
    EXPECT_GE(rendered(), before + buffer - BufferFrames - 2 * vbl)
        << before << " frames heard, " << VBLCount << " vertical blanks rendered";
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(View.Status, "");
}

TEST_F(PlayerTest, OpenAndPlayShowsTheSongAndFillsExactlyTwoPeriods)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing) << View.Status;
    EXPECT_TRUE(Player->FileLoaded);
    EXPECT_FALSE(Player->Paused);
    EXPECT_TRUE(View.Locked);
    EXPECT_EQ(View.Status, "");
    EXPECT_EQ(View[TViewField::Composer], "Tester");
    EXPECT_EQ(View[TViewField::Title], "Tone");
    EXPECT_EQ(View[TViewField::Ripper], "Nobody");
    EXPECT_EQ(View[TViewField::Conversion], "None");
    EXPECT_EQ(View[TViewField::Year], "2026");
    EXPECT_EQ(View[TViewField::Method], "!V50");
    EXPECT_EQ(View[TViewField::SongCount], "3");
    EXPECT_EQ(View[TViewField::SongNumber], "1");
    EXPECT_EQ(View[TViewField::SongName], "First");
    EXPECT_EQ(View[TViewField::Elapsed], "0:00");
    EXPECT_EQ(View[TViewField::Total], "0:01");
    EXPECT_EQ(View.BarMax, 50);
    EXPECT_EQ(View.BarSmall, 0);
    EXPECT_EQ(View.BarLarge, 5);

    Player->StopPlaying();
    ExpectStopped(true);
    // The first fill writes exactly the device's two periods.
    const std::vector<Buf> got = Received();
    EXPECT_EQ(got.size(), 2u * PeriodFrames);
    EXPECT_FALSE(Silent(got));
    Player->StopPlaying();  // nothing more
    ExpectStopped(true);
}

TEST_F(PlayerTest, EndOfSongPlaysOutEverythingWrittenThenStops)
{
    UsePacedDevice();
    Player->SetLoop(false);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing) << View.Status;
    // One second of sound: two full periods and a partial one, then the
    // wait until the device has played all of it.
    ASSERT_TRUE(Pump([&] { return !Player->Playing; }));
    ExpectStopped(true);
    const std::vector<Buf> heard = Received();
    const std::vector<Buf> expected = RenderReference(true, 10 * OutputRate);
    EXPECT_NEAR(static_cast<double>(expected.size()), 44100.0, 1000.0);
    EXPECT_EQ(heard.size(), expected.size());
    EXPECT_TRUE(SameFrames(heard, expected));
}

TEST_F(PlayerTest, SongShorterThanTheDeviceBufferIsHeardWhole)
{
    UsePacedDevice();
    Player->SetLoop(false);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    Player->StopPlaying();
    // A fifth of a second: less than one period, so the device never fills
    // up to its start threshold on its own.
    SongLengths[0] = 10;
    std::filesystem::remove(Out);
    Player->StartPlaying();
    ASSERT_TRUE(Player->Playing) << View.Status;
    ASSERT_TRUE(Pump([&] { return !Player->Playing; }));
    const std::vector<Buf> heard = Received();
    const std::vector<Buf> expected = RenderReference(true, PeriodFrames);
    EXPECT_GT(expected.size(), 8000u);
    EXPECT_LT(expected.size(), static_cast<size_t>(PeriodFrames));
    EXPECT_TRUE(SameFrames(heard, expected)) << heard.size() << " frames heard of " << expected.size();
}

TEST_F(PlayerTest, LoopingSongKeepsPlayingPastItsLength)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    // The file device consumes at once: every tick writes two periods.
    for (int i = 0; i < 5; ++i)
        Player->Timer1Timer();
    EXPECT_TRUE(Player->Playing);
    Player->StopPlaying();
    EXPECT_EQ(Received().size(), 12u * PeriodFrames);
    EXPECT_GT(VBLCount, 50 * 4);
}

TEST_F(PlayerTest, HaltStopsAtOnceAndKeepsItsMessage)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("halt.sndh"));
    ExpectStopped(true);
    EXPECT_NE(View.Status, "");
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(MachineHalted);
}

// A device that does not open leaves the file loaded; the status bar says
// why, and the note for a user who cannot see it says where to read on.
TEST_F(PlayerTest, DeviceThatRefusesTheRateLeavesTheFileLoaded)
{
    alsa_test::use_rate_locked_device(48000);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ExpectStopped(true);
    EXPECT_EQ(View.Status, "Specified SampleRate is not supported by device digsound_open");
    EXPECT_EQ(View.Notes, std::vector<std::string>{NoDeviceNote});
}

TEST_F(PlayerTest, MissingDeviceIsToldWithANoteWhereToReadOn)
{
    alsa_test::use_missing_device();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ExpectStopped(true);
    EXPECT_EQ(View.Status, "No such file or directory digsound_open");
    EXPECT_EQ(View.Notes, std::vector<std::string>{NoDeviceNote});
    // The note names a section the README has.
    std::ifstream readme(std::string(QUILLET_SOURCE_DIR) + "/README.md");
    const std::string text{std::istreambuf_iterator<char>(readme), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("\n### Without a sound card\n"), std::string::npos);
    EXPECT_NE(std::string(NoDeviceNote).find("README.md, section \"Without a sound card\""), std::string::npos);
}

TEST_F(PlayerTest, FailedWriteIsShownAndPlaybackGoesOn)
{
    UsePacedDevice(2 * PeriodFrames);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing) << View.Status;
    ASSERT_TRUE(Pump([&] { return View.Status != ""; })) << "no write error seen";
    EXPECT_NE(View.Status.find(" digsound_push (check)"), std::string::npos) << View.Status;
    EXPECT_TRUE(Player->Playing);
}

// ---------------------------------------------------------------------------
// Buttons
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, NextAndPreviousStopAtTheEndsAndStartFromStopped)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    const size_t written = Received().size();
    Player->PreviousSong();  // on the first subsong: nothing, not even a restart
    EXPECT_EQ(CurrentSong, 1);
    EXPECT_EQ(Received().size(), written);
    Player->NextSong();
    EXPECT_EQ(CurrentSong, 2);
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(View[TViewField::SongNumber], "2");
    EXPECT_EQ(View[TViewField::SongName], "Second");
    Player->StopPlaying();
    Player->NextSong();  // from stopped
    EXPECT_EQ(CurrentSong, 3);
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(View[TViewField::SongName], "Third");
    Player->NextSong();  // on the last subsong: nothing
    EXPECT_EQ(CurrentSong, 3);
    EXPECT_TRUE(Player->Playing);
    Player->StopPlaying();
    Player->PreviousSong();
    EXPECT_EQ(CurrentSong, 2);
    EXPECT_TRUE(Player->Playing);
}

TEST_F(PlayerTest, PauseHoldsPlaybackAndTheDisplay)
{
    UsePacedDevice();
    Player->PauseSong();  // stopped: nothing
    EXPECT_FALSE(Player->Paused);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    ASSERT_TRUE(Pump([&] { return View.BarPosition > 10; }));

    Player->PauseSong();
    ASSERT_TRUE(Player->Paused) << View.Status;
    Player->StartPlaying();  // Play while paused: nothing
    EXPECT_TRUE(Player->Paused);
    const size_t heard = Received().size();
    const int32_t bar = View.BarPosition;
    const std::string elapsed = View[TViewField::Elapsed];
    for (int i = 0; i < 6; ++i) {
        Player->Timer1Timer();
        usleep(70000);
    }
    // The paced device stands still (a little slack for the moment of the pause).
    EXPECT_LE(Received().size(), heard + OutputRate / 50);
    EXPECT_EQ(View.BarPosition, bar);
    EXPECT_EQ(View[TViewField::Elapsed], elapsed);
    // A seek while paused is ignored: the machine does not move.
    const int32_t vbl = VBLCount;
    int32_t pos = vbl + 40;
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    EXPECT_EQ(VBLCount, vbl);
    EXPECT_FALSE(Player->SeekRunning());

    Player->PauseSong();
    EXPECT_FALSE(Player->Paused);
    ASSERT_TRUE(Pump([&] { return View.BarPosition > bar + 5; }));
    // Stop while paused keeps Paused until the next start.
    Player->PauseSong();
    Player->StopPlaying();
    EXPECT_TRUE(Player->Paused);
    Player->StartPlaying();
    EXPECT_TRUE(Player->Playing);
    EXPECT_FALSE(Player->Paused);
}

TEST_F(PlayerTest, YMMonoChangesTheSoundAtOnce)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    Player->SetYMMono(true);
    Player->Timer1Timer();  // two more periods
    Player->StopPlaying();
    const std::vector<Buf> all = Received();
    ASSERT_EQ(all.size(), 4u * PeriodFrames);
    // Channel A sounds left before; once the filter's 33 taps have passed,
    // both sides are the same.
    size_t leftHeavy = 0;
    for (size_t i = 0; i < 2u * PeriodFrames; ++i)
        leftHeavy += std::abs(all[i].Left) > 4 * std::abs(all[i].Right);
    EXPECT_GT(leftHeavy, static_cast<size_t>(PeriodFrames));
    for (size_t i = 2u * PeriodFrames + 40; i < all.size(); ++i)
        ASSERT_EQ(all[i].Left, all[i].Right) << "frame " << i;
    EXPECT_FALSE(Silent({all.begin() + 2 * PeriodFrames, all.end()}));
}

TEST_F(PlayerTest, MachineChoiceIsReadAtStartAndLockedWhilePlaying)
{
    UseFileDevice();
    View.STE = false;
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    EXPECT_FALSE(IsSTE);
    EXPECT_TRUE(View.Locked);
    View.STE = true;  // a change while playing counts from the next start
    EXPECT_FALSE(IsSTE);
    Player->StopPlaying();
    EXPECT_FALSE(View.Locked);
    Player->StartPlaying();
    EXPECT_TRUE(IsSTE);
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, MUSAndTaglessFilesHaveOneSubsongOfFiveMinutes)
{
    UseFileDevice();
    for (const char* name : {"code.mus", "code.sndh", "CODE.SND"}) {
        SCOPED_TRACE(name);
        Player->OpenAndPlay(Make(name, TaglessCode));
        ASSERT_TRUE(Player->Playing) << View.Status;
        EXPECT_EQ(View[TViewField::Total], "5:00");
        EXPECT_EQ(View[TViewField::SongCount], "1");
        EXPECT_EQ(View[TViewField::SongNumber], "1");
        EXPECT_EQ(View[TViewField::Composer], "");
        EXPECT_EQ(View[TViewField::Method], "");
        EXPECT_EQ(View.BarMax, 15000);
        EXPECT_EQ(PlayOffset, std::string(name) == "code.mus" ? 6 : 8);
    }
}

TEST_F(PlayerTest, FailedLoadStopsWithNothingLoadedAndKeepsTheReason)
{
    UseFileDevice();
    std::filesystem::create_directory(Dir + "/folder.sndh");
    std::filesystem::create_directory(Dir + "/folder.mus");
    const struct {
        std::string Name;
        std::string Message;
    } cases[] = {
        {Make("damaged.sndh", DamagedICE), "Error: damaged file - SNDH ICE depacking"},
        {Dir + "/missing.sndh", Dir + "/missing.sndh: No such file or directory"},
        {Dir + "/missing.mus", Dir + "/missing.mus: No such file or directory"},
        {Dir + "/folder.mus", Dir + "/folder.mus: Is a directory"},
        {Dir + "/folder.sndh", Dir + "/folder.sndh: Is a directory"},
        {Make("short.sndh", {'S', 'N'}), Dir + "/short.sndh: file shorter than 4 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Player->OpenAndPlay(TestSong("tone.sndh"));
        ASSERT_TRUE(Player->Playing);
        Player->OpenAndPlay(c.Name);
        ExpectStopped(false);
        EXPECT_EQ(View.Status, c.Message);
        EXPECT_EQ(View[TViewField::Title], "");
        EXPECT_EQ(View[TViewField::SongCount], "1");
        EXPECT_TRUE(FileData.empty());
        // Nothing to start by mistake.
        Player->StartPlaying();
        Player->NextSong();
        EXPECT_FALSE(Player->Playing);
        EXPECT_EQ(View.Status, c.Message);
    }
}

TEST_F(PlayerTest, UnsupportedTypeLeavesPlaybackAlone)
{
    UseFileDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    const std::pair<std::string, std::string> cases[] = {
        {Dir + "/notes.txt", "Not supported type: .txt - Error"},
        {Dir + "/README", "Not supported type:  - Error"},
        {Dir + "/song.sndh.bak", "Not supported type: .bak - Error"},
    };
    for (const auto& [name, message] : cases) {
        Player->FormDropFiles({name, TestSong("tone.sndh")});
        EXPECT_EQ(View.Status, message);
        EXPECT_TRUE(Player->Playing);
        EXPECT_EQ(View[TViewField::Title], "Tone");
    }
}

TEST_F(PlayerTest, DropPlaysTheFirstFileOnly)
{
    UseFileDevice();
    const std::string mus = Make("first.MUS", TaglessCode);
    Player->FormDropFiles({mus, TestSong("tone.sndh")});
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(LoadedFileType, FileTypeMUS);
    Player->FormDropFiles({});
    EXPECT_TRUE(Player->Playing);
}

// ---------------------------------------------------------------------------
// Seeking and the time display
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, SeekingContinuesFromTheFrameReached)
{
    UsePacedDevice();
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    SongLengths[0] = 15000;  // five minutes of the steady tone
    int32_t pos = 250;
    Player->ScrollBar1Scroll(TScrollCode::Track, pos);
    EXPECT_TRUE(Player->Dragging);
    EXPECT_EQ(View[TViewField::Elapsed], "0:05");
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    EXPECT_FALSE(Player->Dragging);
    FinishSeek();
    EXPECT_EQ(VBLCount, 250);
    EXPECT_EQ(Player->SampleOffset, 220500);
    Player->Timer1Timer();  // nothing heard since the seek yet
    EXPECT_EQ(View.BarPosition, 250);
    EXPECT_EQ(View[TViewField::Elapsed], "0:05");
    ASSERT_TRUE(Pump([&] { return View[TViewField::Elapsed] == "0:06"; }));
    EXPECT_GE(View.BarPosition, 275);

    pos = 100;  // backwards: the song restarts and runs silently to the target
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    FinishSeek();
    EXPECT_EQ(VBLCount, 100);
    Player->Timer1Timer();
    EXPECT_EQ(View[TViewField::Elapsed], "0:02");
    EXPECT_EQ(View.BarPosition, 100);
    EXPECT_TRUE(Player->Playing);
}

TEST_F(PlayerTest, SeekPastTheEndWithoutLoopStops)
{
    UsePacedDevice();
    Player->SetLoop(false);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    int32_t pos = 60;
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    FinishSeek();
    EXPECT_TRUE(SongEnded);
    ASSERT_TRUE(Pump([&] { return !Player->Playing; }));
}

// A seek far into a long song runs in steps: between two of them the player
// answers, the pump leaves the machine alone and the status bar shows how far
// the seek has come; Stop ends it at once, and so do another song and Pause
// (which holds it).
TEST_F(PlayerTest, LongSeekRunsInStepsThatStopEndsAtOnce)
{
    UsePacedDevice();
    const std::string song = Make("long.sndh", EighteenHourTone());
    Player->OpenAndPlay(song);
    ASSERT_TRUE(Player->Playing) << View.Status;
    ASSERT_EQ(View.BarMax, EighteenHourFrames);
    EXPECT_EQ(View[TViewField::Total], "18:12:15");

    int32_t pos = EighteenHourFrames;
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    // The first step has run and returned long before the end.
    EXPECT_TRUE(Player->SeekRunning());
    EXPECT_TRUE(View.SeekWanted);
    EXPECT_TRUE(Seeking);
    int32_t reached = VBLCount;
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, EighteenHourFrames);
    EXPECT_EQ(View.Status.rfind("Seeking: ", 0), 0u) << View.Status;
    Player->Timer1Timer();  // the pump leaves the machine to the seek
    EXPECT_EQ(VBLCount, reached);
    Player->SeekStep();  // the next step goes on
    EXPECT_GT(VBLCount, reached);
    EXPECT_LT(VBLCount, EighteenHourFrames);

    // Pause holds the seek; Continue lets it go on.
    Player->PauseSong();
    ASSERT_TRUE(Player->Paused);
    EXPECT_FALSE(View.SeekWanted);
    reached = VBLCount;
    Player->SeekStep();
    EXPECT_EQ(VBLCount, reached);
    Player->PauseSong();
    ASSERT_FALSE(Player->Paused);
    EXPECT_TRUE(View.SeekWanted);

    // Stop: stopped at once, the seek over and its progress gone.
    Player->StopPlaying();
    ExpectStopped(true);
    EXPECT_FALSE(Player->SeekRunning());
    EXPECT_FALSE(View.SeekWanted);
    EXPECT_EQ(View.Status, "");
    reached = VBLCount;
    Player->SeekStep();
    EXPECT_EQ(VBLCount, reached);

    // Play starts the song from its beginning, and plays.
    Player->StartPlaying();
    ASSERT_TRUE(Player->Playing);
    EXPECT_FALSE(Seeking);
    EXPECT_LT(VBLCount, 100);

    // Another song while a seek runs: the seek ends and the song plays.
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    ASSERT_TRUE(Player->SeekRunning());
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    EXPECT_FALSE(Player->SeekRunning());
    EXPECT_FALSE(View.SeekWanted);
    EXPECT_FALSE(Seeking);
    EXPECT_EQ(View.BarMax, 50);
}

// A seek in steps ends where the seek in one go ends: the device receives the
// frames of the song's first fill, then those from the frame reached.
TEST_F(PlayerTest, SeekInStepsGivesTheFramesOfTheSeekInOneGo)
{
    REQUIRE_CORPUS(song, "Frequent__DMA__Glitre.sndh");  // DMA sound: short slices
    UseFileDevice();
    Player->OpenAndPlay(song);
    ASSERT_TRUE(Player->Playing) << View.Status;
    int32_t pos = 3000;
    Player->ScrollBar1Scroll(TScrollCode::EndScroll, pos);
    FinishSeek();
    EXPECT_EQ(VBLCount, 3000);
    EXPECT_EQ(Player->SampleOffset, FramesAtVBL(3000));
    for (int i = 0; i < 3; ++i)  // the file device takes two periods a tick
        Player->Timer1Timer();
    Player->StopPlaying();
    const std::vector<Buf> heard = Received();
    ASSERT_EQ(heard.size(), 8u * PeriodFrames);

    InitAtariST(true);
    std::vector<Buf> expected, period(PeriodFrames);
    for (size_t i = 0; i < 8; ++i) {
        if (i == 2) {
            FramesFilled = 0;
            ASSERT_TRUE(SeekMachine(3000));
        }
        OutBuffer = period.data();
        BufferFrames = PeriodFrames;
        ASSERT_TRUE(RenderBuffer());
        expected.insert(expected.end(), period.begin(), period.begin() + FramesFilled);
    }
    OutBuffer = nullptr;
    BufferFrames = 0;
    FreeMachineLists();
    EXPECT_TRUE(SameFrames(heard, expected));
}

// ---------------------------------------------------------------------------
// Command line and messages of a second instance
// ---------------------------------------------------------------------------

TEST_F(PlayerTest, CommandLinePlaysTheLastExistingFileAtTheEnd)
{
    UseFileDevice();
    const std::string mus = Make("b.mus", TaglessCode);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);

    Player->IPCMessage("?");
    Player->IPCMessage(TestSong("tone.sndh"));
    EXPECT_FALSE(Player->Playing);  // an existing file stops playback at once
    EXPECT_TRUE(Player->HasPendingFile);
    Player->IPCMessage(Dir + "/missing.sndh");
    Player->IPCMessage(mus);
    EXPECT_EQ(Player->PendingFile, mus);
    Player->IPCMessage("");
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(LoadedFileType, FileTypeMUS);
    EXPECT_FALSE(Player->HasPendingFile);
    EXPECT_EQ(Player->PendingFile, "");

    // A list without an existing file changes nothing; nor does an end alone.
    Player->CheckCommandLine({Dir + "/missing.sndh", "-x"});
    EXPECT_TRUE(Player->Playing);
    Player->IPCMessage("");
    EXPECT_TRUE(Player->Playing);
    Player->CheckCommandLine({});
    EXPECT_TRUE(Player->Playing);
}

TEST_F(PlayerTest, OnlyRegularFilesAreOpened)
{
    // A FIFO without a writer would hold the window in open(); a directory or
    // a device cannot be played either. Each is reported and skipped, and the
    // list still plays its last real file.
    UseFileDevice();
    const std::string fifo = Dir + "/pipe.sndh";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(Dir + "/folder.sndh");
    const std::string mus = Make("b.mus", TaglessCode);
    Player->OpenAndPlay(TestSong("tone.sndh"));
    ASSERT_TRUE(Player->Playing);
    for (const std::string& other : {fifo, Dir + "/folder.sndh", std::string("/dev/zero")}) {
        SCOPED_TRACE(other);
        Player->CheckCommandLine({other});
        EXPECT_EQ(View.Status, other + ": not a regular file");
        EXPECT_TRUE(Player->Playing);
        EXPECT_FALSE(Player->HasPendingFile);
    }
    Player->CheckCommandLine({mus, fifo});
    EXPECT_EQ(LoadedFileType, FileTypeMUS);
    EXPECT_TRUE(Player->Playing);

    // Load button and drops reach the loader directly: it refuses at once too.
    Player->OpenAndPlay(fifo);
    EXPECT_EQ(View.Status, fifo + ": not a regular file");
    ExpectStopped(false);
}

// Names a list skips are told in the status bar, each with its reason, once
// the list has ended (after its file has started); the list plays its last
// file that can be played, and a list without one leaves playback alone.
// A music file that exists but cannot be opened for reading, or "" where
// this test cannot make one. For a user, a file of mode 000. Root reads
// such a file all the same; what root cannot open for reading is a
// write-only attribute of the kernel's sysfs, so there the name is a link
// to one (a regular file to stat; it is only ever opened for reading,
// which fails before it is touched).
std::string UnreadableMusicFile(const std::string& Dir)
{
    const std::string name = Dir + "/unreadable.sndh";
    if (::geteuid() != 0) {
        std::ofstream(name) << "SNDH";
        ::chmod(name.c_str(), 0);
        return name;
    }
    for (const char* candidate : {"/sys/bus/pci/rescan", "/sys/bus/platform/drivers_probe"}) {
        struct stat st;
        if (::stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0444) == 0 &&
            ::symlink(candidate, name.c_str()) == 0)
            return name;
    }
    return {};
}

TEST_F(PlayerTest, SkippedNamesAreToldAndPlaybackGoesOn)
{
    UseFileDevice();
    const std::string mus = Make("b.mus", TaglessCode);
    const std::string txt = Make("notes.txt", TaglessCode);
    const std::string damaged = Make("damaged.sndh", DamagedICE);
    const std::string missing = Dir + "/missing.sndh";
    const std::string unsupported = "Not supported type: .txt - Error";
    const std::string unreadable = UnreadableMusicFile(Dir);
    const std::string denied = unreadable + ": Permission denied";
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        bool PlaysB;  // else the tone plays on
        std::string Status;
        bool Unreadable = false;  // needs the unreadable file
    } cases[] = {
        {"unreadable", {unreadable}, false, denied, true},
        {"a file, then unreadable", {mus, unreadable}, true, denied, true},
        {"unreadable, missing", {unreadable, missing}, false, denied + "; " + missing + ": no such file", true},
        {"missing", {missing}, false, missing + ": no such file"},
        {"missing, then a file", {missing, mus}, true, missing + ": no such file"},
        {"a file, then missing", {mus, missing}, true, missing + ": no such file"},
        {"two missing", {missing, Dir + "/gone.mus"}, false,
         missing + ": no such file; " + Dir + "/gone.mus: no such file"},
        {"below a file", {mus + "/x.sndh"}, false, mus + "/x.sndh: Not a directory"},
        {"unsupported", {txt}, false, unsupported},
        {"unsupported, missing", {Dir + "/gone.txt"}, false, Dir + "/gone.txt: no such file"},
        {"a file, then unsupported", {mus, txt}, true, unsupported},
        {"missing, then damaged", {missing, damaged}, false,
         missing + ": no such file; " + DamagedFileMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Unreadable && unreadable.empty()) {
            std::printf("row \"%s\" skipped: running as root, and no write-only sysfs file to stand for a file "
                        "that cannot be read\n",
                        c.Name);
            continue;
        }
        Player->OpenAndPlay(TestSong("tone.sndh"));
        ASSERT_TRUE(Player->Playing);
        Player->CheckCommandLine(c.Args);
        EXPECT_EQ(View.Status, c.Status);
        if (std::string(c.Name) == "missing, then damaged") {
            ExpectStopped(false);
            continue;
        }
        EXPECT_TRUE(Player->Playing);
        EXPECT_EQ(LoadedFileType, c.PlaysB ? FileTypeMUS : FileTypeSNDH);
        EXPECT_EQ(View[TViewField::Title], c.PlaysB ? "" : "Tone");
    }

    // Each skipped name is told at once as well, and the next list starts
    // afresh.
    Player->OpenAndPlay(TestSong("tone.sndh"));
    Player->CommandLineInterpreter("?");
    Player->CommandLineInterpreter(missing);
    EXPECT_EQ(View.Status, missing + ": no such file");
    Player->CommandLineInterpreter(txt);
    EXPECT_EQ(View.Status, unsupported);
    Player->CommandLineInterpreter("?");
    Player->CommandLineInterpreter(mus);
    Player->CommandLineInterpreter("");
    EXPECT_TRUE(Player->Playing);
    EXPECT_EQ(View.Status, "");
}

TEST_F(PlayerTest, CommandLineOptions)
{
    UseFileDevice();
    // A file whose name is an option is never opened; "-" alone is a name.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    Make("-v.mus", TaglessCode);
    Make("-", TaglessCode);
    const struct {
        const char* Arg;
        int Fronts;
        bool Pending;
    } cases[] = {
        {"-v", 1, false}, {"-V", 1, false}, {"-verbose", 1, false}, {"-Vx", 1, false},
        {"-x", 0, false}, {"-v.mus", 1, false}, {"--v", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arg);
        View.Fronts = 0;
        Player->CommandLineInterpreter("?");
        Player->CommandLineInterpreter(c.Arg);
        EXPECT_EQ(View.Fronts, c.Fronts);
        EXPECT_EQ(Player->HasPendingFile, c.Pending);
    }
    // "-" names a file; without an extension it is refused.
    Player->CheckCommandLine({"-"});
    EXPECT_EQ(View.Status, "Not supported type:  - Error");
    // Relative names are taken from the current directory as typed.
    Player->CheckCommandLine({"-v.mus", "b.mus"});
    EXPECT_FALSE(Player->Playing);
    Make("b.mus", TaglessCode);
    Player->CheckCommandLine({"b.mus"});
    EXPECT_TRUE(Player->Playing) << View.Status;
    std::filesystem::current_path(cwd);
}

}  // namespace
