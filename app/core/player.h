// The player's state machine and playback pump, without any widget.
//
// TPlayer holds what the main window knows about playback (a file is loaded,
// it plays, it is paused, which subsong runs), loads files through the
// engine (atari/player_engine.h), opens and feeds the audio device
// (digsound/digsound.h) and answers the window's events. It shows things only
// through TPlayerView, which the main window implements with its widgets and
// the tests implement with plain fields.
//
// Everything runs in the GUI thread; there is no audio thread. The window's
// 70 ms timer calls Timer1Timer, which reads the play position for the time
// display and calls CheckBuffers to keep the device's two periods filled.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The texts the player shows besides the status bar.
enum class TViewField {
    Composer,    // Edit1
    Title,       // Edit2
    Ripper,      // Edit3
    Conversion,  // Edit4
    Method,      // Edit5
    SongCount,   // Edit6
    SongNumber,  // Edit7
    Year,        // Edit8
    SongName,    // Edit9
    Elapsed,     // Label8: repainted at once when set
    Total,       // Label10
};

class TPlayerView {
public:
    virtual ~TPlayerView() = default;
    // The one place for status, error and trace messages; "" clears it.
    virtual void ShowStatus(const std::string& Text) = 0;
    // Advice for a user who cannot see the window, after a status text: the
    // window prints it on standard error where it cannot be seen (see
    // status_echo.h), and shows it nowhere.
    virtual void ShowNote(const std::string& /*Text*/) {}
    virtual void SetField(TViewField Field, const std::string& Text) = 0;
    // Position bar: range 0..Max with its steps, thumb at 0.
    virtual void SetBarRange(int32_t Max, int32_t SmallStep, int32_t LargeStep) = 0;
    virtual void SetBarPosition(int32_t Position) = 0;
    // The machine chosen for the next start: true for the STe.
    virtual bool STEChosen() = 0;
    // While playing, the machine that is not chosen cannot be picked.
    virtual void LockMachineChoice(bool Locked) = 0;
    // The pump's timer has work (playback runs and is not paused) or not; the
    // window runs its timer only then, so an idle player never wakes.
    virtual void PumpNeeded(bool /*Needed*/) {}
    // A seek runs and waits for its next step (TPlayer::SeekStep), or not:
    // while it does, the window calls SeekStep whenever its events are done.
    virtual void SeekNeeded(bool /*Needed*/) {}
    // Raises the main window above the others (the "-v" option).
    virtual void BringToFront() = 0;
};

// What the position bar reports, in the order of the toolkit's scroll codes
// (ScrollEnd, ordinal 8, is the end of a drag or of a step).
enum class TScrollCode {
    LineUp, LineDown, PageUp, PageDown, Position, Track, Top, Bottom, EndScroll
};

// Output of the player: 2 channels of 16 bits at 44100 Hz, 2 periods of 370 ms.
inline constexpr int32_t DeviceChannels = 2;
inline constexpr int32_t DeviceBits = 16;
inline constexpr int32_t DevicePeriods = 2;
// Interval of the window's pump timer.
inline constexpr int32_t PumpIntervalMs = 70;
// A seek runs in steps of about this long, so that the window stays
// responsive however far it goes.
inline constexpr int32_t SeekStepMs = 25;

// The note (TPlayerView::ShowNote) after the sound device failed to open.
inline constexpr char NoDeviceNote[] =
    "the sound device \"default\" did not open; README.md, section \"Without a sound card\", "
    "shows how to send the sound to a file instead";

// "m:ss", with tens of minutes and "h:" in front once they are not zero:
// 59 -> "0:59", 600 -> "10:00", 3600 -> "1:00:00". Negative counts as 0.
std::string SecondsToTimeStr(int32_t Seconds);

class TPlayer {
public:
    explicit TPlayer(TPlayerView& View);
    ~TPlayer();
    TPlayer(const TPlayer&) = delete;
    TPlayer& operator=(const TPlayer&) = delete;

    // Start-up: engine clocks and filter, the message channel, "Loop" on.
    // YMMonoTicked is the state of the "YM-mono" box.
    void FormCreate(bool YMMonoTicked);
    // Shut-down: stops playback and releases the machine.
    void FormDestroy();

    // Player state.
    bool Paused = false;
    bool Playing = false;
    bool FileLoaded = false;
    std::string PendingFile;
    bool HasPendingFile = false;

    // Time display state of the pump.
    int64_t SampleOffset = 0;     // frames at the position the last seek reached
    int32_t LastShownSecond = 0;  // last second written to the elapsed time
    bool Dragging = false;        // the user is moving the position bar

    // Playback.
    void StartPlaying();
    void StopPlaying();
    void PauseSong();
    void NextSong();      // the ">" button
    void PreviousSong();  // the "<" button
    // Checks the extension, stops playback, loads FileName and plays it.
    // After any failure to load nothing is loaded and the status bar keeps
    // the reason.
    void OpenAndPlay(const std::string& FileName);
    // Dropped files: the first one is played.
    void FormDropFiles(const std::vector<std::string>& FileNames);
    void SetLoop(bool Loop);      // "Loop"
    void SetYMMono(bool Mono);    // "YM-mono": takes effect at once

    // Pump.
    bool FillBuffers();
    void MakeBuffer();
    void CheckBuffers();
    void Timer1Timer();
    void ScrollBar1Scroll(TScrollCode ScrollCode, int32_t& ScrollPos);
    // Moves playback to vertical blank Frame: the machine runs there
    // silently, in steps of about SeekStepMs. The first step runs at once;
    // the window runs the others (SeekNeeded) between its events, so Stop,
    // another song, a start of the program and closing take effect at once
    // (a seek cut short by them leaves the player stopped). A new seek while
    // one runs takes over its target; Pause holds it.
    void SeekToFrame(int32_t Frame);
    // The next step of the seek that runs; nothing when none runs or while
    // paused. The status bar shows how far the seek has come.
    void SeekStep();
    bool SeekRunning() const { return SeekActive; }

    // Command line and messages of a second instance.
    void CommandLineInterpreter(const std::string& S);
    // Feeds "?", each argument and "" to the interpreter when Args is not empty.
    void CheckCommandLine(const std::vector<std::string>& Args);
    void IPCMessage(const std::string& Message);

    // Song table views.
    void ClearInfo();
    void ExtractTextInfo();
    bool LoadSNDHFile(const std::string& FileName);
    void LoadMUSFile(const std::string& FileName);
    void InitAtariST();

    // Every message of the player and the machine comes here.
    void ShowStatus(const std::string& Text)
    {
        StatusText = Text;
        View.ShowStatus(Text);
    }

private:
    TPlayerView& View;
    // What the status bar shows now.
    std::string StatusText;
    // Why names of the list being received were skipped, "; " between them;
    // shown again once the list has ended, after its file has started.
    std::string SkippedNames;
    void SkipName(const std::string& Why);
    // The last frames of a finished song are written and the device has
    // been told so (digsound_finish): from then on the pump only waits.
    bool Finishing = false;
    void FinishSong();
    // The seek that runs in steps: the frame it started from and its target,
    // the slices the engine runs between two looks at the clock, and the
    // percentage last shown.
    bool SeekActive = false;
    int32_t SeekFrom = 0;
    int32_t SeekTarget = 0;
    uint32_t SeekChunk = 0;
    int32_t SeekShownPercent = -1;
    void EndSeek(bool ClearProgress);
};
