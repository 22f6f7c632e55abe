// The player's state machine and playback pump (see player.h).
#include "app/core/player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "atari/player_engine.h"
#include "digsound/digsound.h"

namespace {

// Nearest integer, halves to the even neighbour; NaN gives 0 and values
// outside the 32-bit range are held at its ends (a zero replay rate makes
// the divisions below infinite).
int32_t RoundToInt(double X)
{
    if (std::isnan(X))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::nearbyint(std::clamp(X, lo, hi)));
}

bool IsSupportedExtension(const std::string& Ext)
{
    return Ext == ".snd" || Ext == ".sndh" || Ext == ".mus";
}

std::string UnsupportedTypeMessage(const std::string& Ext)
{
    return "Not supported type: " + Ext + " - Error";
}

int32_t CurrentSongLength()
{
    const size_t i = static_cast<size_t>(CurrentSong - 1);
    return i < SongLengths.size() ? SongLengths[i] : 0;
}

// Why a name of a command line cannot be played, or "" when it names a
// file to play: a name that does not exist, that the system cannot look up
// (with its reason), that is no regular file (a directory, a FIFO, a device,
// which the loader could not read or would wait on), a file of a type the
// player does not know, or one that cannot be opened for reading (with the
// system's reason, such as "Permission denied"). Only a regular file is
// opened, and closed again at once.
std::string WhyNotPlayable(const std::string& Name)
{
    struct stat st;
    if (::stat(Name.c_str(), &st) != 0) {
        const int err = errno;
        return Name + ": " + (err == ENOENT ? std::string("no such file") : std::strerror(err));
    }
    if (!S_ISREG(st.st_mode))
        return Name + ": not a regular file";
    const std::string ext = LowerCaseExtension(Name);
    if (!IsSupportedExtension(ext))
        return UnsupportedTypeMessage(ext);
    const int fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Name + ": " + std::strerror(errno);
    ::close(fd);
    return {};
}

// Closes the audio device; the period buffer it lent is gone with it.
void CloseOutput()
{
    digsound_close();
    OutBuffer = nullptr;
    BufferFrames = 0;
}

}  // namespace

std::string SecondsToTimeStr(int32_t Seconds)
{
    const int32_t s = Seconds < 0 ? 0 : Seconds;
    std::string t{static_cast<char>('0' + s / 60 % 10), ':', static_cast<char>('0' + s / 10 % 6),
                  static_cast<char>('0' + s % 10)};
    if (s / 600 != 0)
        t.insert(t.begin(), static_cast<char>('0' + s / 600 % 6));
    if (s / 3600 != 0)
        t.insert(0, std::to_string(s / 3600) + ":");
    return t;
}

TPlayer::TPlayer(TPlayerView& View) : View(View) {}

TPlayer::~TPlayer()
{
    FormDestroy();
}

void TPlayer::FormCreate(bool YMMonoTicked)
{
    YMMono = YMMonoTicked;
    AtariErrorHandler = [this](const std::string& ErrMes) { ShowStatus(ErrMes); };
    LoopSong = true;
    Playing = false;
    FileLoaded = false;
    LoadedFileType = FileTypeNone;
    InitPlayerEngine();
    BuildVolumeTables();
}

void TPlayer::FormDestroy()
{
    StopPlaying();
    FreeMachine();
    AtariErrorHandler = nullptr;
}

// ---------------------------------------------------------------------------
// Song table and loading
// ---------------------------------------------------------------------------

void TPlayer::ClearInfo()
{
    for (TViewField f : {TViewField::Composer, TViewField::Title, TViewField::Ripper,
                         TViewField::Conversion, TViewField::Method, TViewField::SongNumber,
                         TViewField::Year, TViewField::SongName})
        View.SetField(f, "");
    View.SetField(TViewField::SongCount, "1");
    View.SetField(TViewField::Elapsed, "0:00");
    View.SetField(TViewField::Total, "0:00");
    ClearSongTable();
}

void TPlayer::ExtractTextInfo()
{
    if (!SongInfo.HasTags)
        return;
    View.SetField(TViewField::Composer, SongInfo.Composer);
    View.SetField(TViewField::Title, SongInfo.Title);
    View.SetField(TViewField::Ripper, SongInfo.Ripper);
    View.SetField(TViewField::Conversion, SongInfo.Conversion);
    View.SetField(TViewField::Year, SongInfo.Year);
    View.SetField(TViewField::SongCount, std::to_string(SongCount));
    View.SetField(TViewField::Method, SongInfo.Method);
}

bool TPlayer::LoadSNDHFile(const std::string& FileName)
{
    ClearInfo();
    // The engine reads and unpacks into a buffer of its own and replaces
    // FileData only when that succeeded.
    if (!::LoadSNDHFile(FileName)) {
        ShowStatus(DamagedFileMessage);
        return false;
    }
    ExtractTextInfo();
    return true;
}

void TPlayer::LoadMUSFile(const std::string& FileName)
{
    ClearInfo();
    ::LoadMUSFile(FileName);
}

void TPlayer::InitAtariST()
{
    ::InitAtariST(View.STEChosen());
    View.SetField(TViewField::SongNumber, std::to_string(CurrentSong));
}

void TPlayer::OpenAndPlay(const std::string& FileName)
{
    ShowStatus("");
    const std::string ext = LowerCaseExtension(FileName);
    const bool sndh = ext == ".snd" || ext == ".sndh";
    if (!IsSupportedExtension(ext)) {
        ShowStatus(UnsupportedTypeMessage(ext));
        return;
    }
    StopPlaying();
    // Whatever was loaded is gone from here on: a load that fails leaves
    // nothing that Play could start by mistake.
    FileLoaded = false;
    bool loaded = false;
    try {
        if (sndh)
            loaded = LoadSNDHFile(FileName);
        else {
            LoadMUSFile(FileName);
            loaded = true;
        }
    } catch (const std::exception& e) {
        ShowStatus(e.what());
    }
    if (!loaded) {
        FreeMachine();
        LoadedFileType = FileTypeNone;
        return;
    }
    FileLoaded = true;
    StartPlaying();
}

void TPlayer::FormDropFiles(const std::vector<std::string>& FileNames)
{
    // OpenAndPlay stops playback itself, after the extension check, so a
    // dropped file of another type leaves the music playing.
    if (!FileNames.empty())
        OpenAndPlay(FileNames.front());
}

// ---------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------

void TPlayer::StartPlaying()
{
    if (!FileLoaded || Playing)
        return;
    SampleOffset = 0;
    LastShownSecond = 0;
    Seeking = false;
    View.SetField(TViewField::Elapsed, "0:00");
    const int32_t length = CurrentSongLength();
    View.SetField(TViewField::Total, SecondsToTimeStr(RoundToInt(length / static_cast<double>(ReplayRate))));
    const size_t i = static_cast<size_t>(CurrentSong - 1);
    View.SetField(TViewField::SongName, i < SongNames.size() ? SongNames[i] : std::string());
    Dragging = false;
    View.SetBarRange(length, length / 100, length / 10);
    ShowStatus("");
    InitAtariST();

    const int32_t rc = digsound_open(DeviceChannels, OutputRate, DeviceBits, DevicePeriods, PeriodMilliseconds);
    if (rc != 0) {
        ShowStatus(digsound_error_text(rc) + " digsound_open");
        View.ShowNote(NoDeviceNote);
    } else {
        Finishing = false;
        // FillBuffers sees Playing while it fills: a halt in the first
        // buffer stops through StopPlaying like any later one.
        Playing = true;
        const bool filled = FillBuffers();
        if (filled && Playing) {
            Paused = false;
        } else {
            Playing = false;
            CloseOutput();
        }
    }
    if (Playing) {
        View.LockMachineChoice(true);
        View.PumpNeeded(true);
    } else
        FreeMachineLists();
}

void TPlayer::StopPlaying()
{
    if (!Playing)
        return;
    Playing = false;
    EndSeek(true);
    View.LockMachineChoice(false);
    View.PumpNeeded(false);
    CloseOutput();
    FreeMachineLists();
}

void TPlayer::PauseSong()
{
    if (!Playing)
        return;
    if (Paused) {
        const int32_t rc = digsound_continue();
        if (rc == 0)
            Paused = false;
        else
            ShowStatus(digsound_error_text(rc) + " digsound_continue");
    } else {
        const int32_t rc = digsound_pause();
        if (rc == 0)
            Paused = true;
        else
            ShowStatus(digsound_error_text(rc) + " digsound_pause");
    }
    View.PumpNeeded(!Paused);
    if (SeekActive)
        View.SeekNeeded(!Paused);
}

void TPlayer::NextSong()
{
    if (CurrentSong < SongCount) {
        StopPlaying();
        ++CurrentSong;
        StartPlaying();
    }
}

void TPlayer::PreviousSong()
{
    if (CurrentSong > 1) {
        StopPlaying();
        --CurrentSong;
        StartPlaying();
    }
}

void TPlayer::SetLoop(bool Loop)
{
    LoopSong = Loop;
}

void TPlayer::SetYMMono(bool Mono)
{
    YMMono = Mono;
    BuildVolumeTables();
}

// ---------------------------------------------------------------------------
// Pump
// ---------------------------------------------------------------------------

void TPlayer::FinishSong()
{
    if (!Finishing) {
        Finishing = true;
        digsound_finish();
    }
}

bool TPlayer::FillBuffers()
{
    // Two passes fill the device's buffer of two periods. A device that
    // granted shorter periods than asked has more of them: as many passes as
    // it holds, or a tick would not refill what one tick plays.
    const int32_t passes = std::max<int32_t>(2, digsound_periods());
    bool result = false;
    for (int32_t pass = 0; pass < passes && Playing; ++pass) {
        void* buffer = nullptr;
        int32_t frames = 0;
        int32_t rc = digsound_get_buffer(buffer, frames);
        if (rc == digsound_rc_no_buffer)
            break;
        if (rc > 0) {
            ShowStatus(digsound_error_text(rc) + " digsound_get_buffer (check)");
            break;
        }
        OutBuffer = static_cast<PBuf>(buffer);
        BufferFrames = frames;
        MakeBuffer();
        if (MachineHalted)
            break;
        if (FramesFilled > 0) {
            rc = digsound_push(FramesFilled);
            if (rc > 0) {
                ShowStatus(digsound_error_text(rc) + " digsound_push (check)");
                break;
            }
        }
        result = true;
        // The song has ended and its last ticks are rendered: the device
        // plays out what it holds and CheckBuffers stops once it is done.
        if (SongEnded && !TicksPending) {
            FinishSong();
            break;
        }
    }
    return result;
}

void TPlayer::MakeBuffer()
{
    if (!RenderBuffer())
        StopPlaying();
}

void TPlayer::CheckBuffers()
{
    // While a seek runs the machine belongs to it; its end resets the device.
    if (MachineHalted || !Playing || SeekActive)
        return;
    // Ticks still owed at the end of the song are rendered before the wait.
    if (SongEnded && !TicksPending) {
        FinishSong();
        if (digsound_status() == digsound_rc_done)
            StopPlaying();
        return;
    }
    FillBuffers();
}

void TPlayer::Timer1Timer()
{
    if (!Playing || Paused)
        return;
    int64_t frames = 0;
    if (!Seeking && !Dragging && digsound_get_position(frames) == 0) {
        const double elapsed = static_cast<double>(SampleOffset + frames) / OutputRate;
        View.SetBarPosition(std::clamp(RoundToInt(elapsed * VBClock), 0, std::max(CurrentSongLength(), 0)));
        const int32_t s = RoundToInt(elapsed);
        if (s != LastShownSecond) {
            LastShownSecond = s;
            View.SetField(TViewField::Elapsed, SecondsToTimeStr(s));
        }
    }
    CheckBuffers();
}

void TPlayer::ScrollBar1Scroll(TScrollCode ScrollCode, int32_t& ScrollPos)
{
    if (!Playing || Paused)
        return;
    if (ScrollCode == TScrollCode::EndScroll) {
        Dragging = false;
        SeekToFrame(ScrollPos);
    } else {
        Dragging = true;
        const double s = std::trunc(ScrollPos / VBClock + 0.5);
        View.SetField(TViewField::Elapsed, SecondsToTimeStr(std::isnan(s) ? 0 : RoundToInt(s)));
    }
}

namespace {

// Slices the engine runs between two looks at the clock: a seek starts with
// few and doubles them while they take less than a sixteenth of a step (a
// slice lasts from a few host cycles to a whole frame of busy code).
constexpr uint32_t FirstSeekChunk = 64;
constexpr uint32_t MaxSeekChunk = uint32_t{1} << 20;

}  // namespace

void TPlayer::SeekToFrame(int32_t Frame)
{
    if (!Playing || Paused)
        return;
    if (!SeekActive) {
        SeekChunk = FirstSeekChunk;
        SeekShownPercent = -1;
    }
    SeekTarget = Frame;
    StartSeekMachine(Frame);
    // Where the machine now stands: frame 0 when the seek went back and restarted it.
    SeekFrom = VBLCount;
    SeekActive = true;
    SeekStep();
    if (SeekActive)
        View.SeekNeeded(true);
}

void TPlayer::SeekStep()
{
    if (!SeekActive || !Playing || Paused)
        return;
    using Clock = std::chrono::steady_clock;
    constexpr Clock::duration step = std::chrono::milliseconds(SeekStepMs);
    const Clock::time_point start = Clock::now();
    TSeekState state;
    for (;;) {
        const Clock::time_point t0 = Clock::now();
        state = ContinueSeekMachine(SeekChunk);
        if (state != TSeekState::Running)
            break;
        const Clock::time_point t1 = Clock::now();
        if (t1 - t0 < step / 16)
            SeekChunk = std::min(SeekChunk * 2, MaxSeekChunk);
        else if (t1 - t0 > step / 4)
            SeekChunk = std::max<uint32_t>(SeekChunk / 2, 1);
        if (t1 - start >= step)
            break;
    }
    if (state == TSeekState::Running) {
        const int64_t range = std::max<int64_t>(int64_t{SeekTarget} - SeekFrom, 1);
        const int32_t percent =
            static_cast<int32_t>(std::clamp<int64_t>((int64_t{VBLCount} - SeekFrom) * 100 / range, 0, 99));
        if (percent != SeekShownPercent) {
            SeekShownPercent = percent;
            ShowStatus("Seeking: " + std::to_string(percent) + "%");
        }
        return;
    }
    if (state == TSeekState::Halted) {
        // The halt's message stays.
        EndSeek(false);
        StopPlaying();
        return;
    }
    EndSeek(true);
    SampleOffset = FramesAtVBL(VBLCount);
    Finishing = false;
    digsound_reset();
}

void TPlayer::EndSeek(bool ClearProgress)
{
    if (!SeekActive)
        return;
    SeekActive = false;
    View.SeekNeeded(false);
    if (ClearProgress && SeekShownPercent >= 0)
        ShowStatus("");
    SeekShownPercent = -1;
}

// ---------------------------------------------------------------------------
// Command line and messages of a second instance
// ---------------------------------------------------------------------------

void TPlayer::SkipName(const std::string& Why)
{
    ShowStatus(Why);
    SkippedNames += (SkippedNames.empty() ? "" : "; ") + Why;
}

void TPlayer::CommandLineInterpreter(const std::string& S)
{
    if (S == "?") {
        HasPendingFile = false;
        SkippedNames.clear();
    } else if (S.empty()) {
        const std::string skipped = std::exchange(SkippedNames, {});
        const bool open = HasPendingFile;
        if (open) {
            StopPlaying();
            const std::string name = PendingFile;
            PendingFile.clear();
            HasPendingFile = false;
            OpenAndPlay(name);
        }
        // The skipped names are told after the start, which clears the bar;
        // a file that could not be started keeps its reason beside them.
        if (!skipped.empty())
            ShowStatus(!open || Playing || StatusText.empty() ? skipped : skipped + "; " + StatusText);
    } else if (S.size() >= 2 && S[0] == '-') {
        if (std::tolower(static_cast<unsigned char>(S[1])) == 'v')
            View.BringToFront();
    } else if (const std::string why = WhyNotPlayable(S); why.empty()) {
        HasPendingFile = true;
        StopPlaying();
        PendingFile = S;
    } else {
        // Like a drop of such a file, the music plays on.
        SkipName(why);
    }
}

void TPlayer::CheckCommandLine(const std::vector<std::string>& Args)
{
    if (Args.empty())
        return;
    CommandLineInterpreter("?");
    for (const std::string& a : Args)
        CommandLineInterpreter(a);
    CommandLineInterpreter("");
}

void TPlayer::IPCMessage(const std::string& Message)
{
    CommandLineInterpreter(Message);
}
