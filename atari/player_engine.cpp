// The player's engine without any window (see player_engine.h).
#include "atari/player_engine.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>
#include <filesystem>

#include "atari/atari.h"
#include "ay/ay.h"

// Selects PlayOffset in InitAtariST: SNDH gets 8, and MUS or no file at all gets 6.
int32_t LoadedFileType = FileTypeNone;
int32_t SongCount = 1;
// Starts as ClearSongTable leaves it, one subsong of 15000 vertical blanks, so InitAtariST can
// index it before any file is loaded.
TArrayOfInteger SongLengths{15000};
TArrayOfString SongNames{""};
TSongInfo SongInfo;

void InitPlayerEngine()
{
    InitCPUUnit();
    SetDefaultClocks();
    DesignFIR();
}

void ClearSongTable()
{
    // Every loader calls this first, so a file without tags, or one whose load fails, leaves these
    // defaults rather than the previous file's table.
    SongCount = 1;
    CurrentSong = 1;
    ReplayRate = 50;
    SongLengths.assign(1, 15000);
    SongNames.assign(1, std::string());
    SongInfo = TSongInfo{};
}

bool LoadSNDHFile(const std::string& FileName)
{
    ClearSongTable();
    if (!LoadSNDHData(FileName, FileData))
        return false;

    // ReadSNDHInfo fills locals seeded with the defaults, and the globals take them only when it
    // returns true; a file without tags keeps the default table with HasTags false.
    TSongInfo info;
    int32_t count = SongCount, song = CurrentSong, rate = ReplayRate;
    TArrayOfInteger lengths = SongLengths;
    TArrayOfString names = SongNames;
    if (ReadSNDHInfo(FileData, info.Composer, info.Title, info.Ripper, info.Conversion, info.Year,
                     info.Method, count, song, rate, info.PlayGen, lengths, names, info.MuMo)) {
        info.HasTags = true;
        SongInfo = std::move(info);
        SongCount = count;
        CurrentSong = song;
        ReplayRate = rate;
        SongLengths = std::move(lengths);
        SongNames = std::move(names);
    }
    // A file without tags still counts as SNDH: only a failed LoadSNDHData returns false.
    LoadedFileType = FileTypeSNDH;
    return true;
}

void LoadMUSFile(const std::string& FileName)
{
    ClearSongTable();
    std::error_code ec;
    // The error_code overloads report failures through ec instead of throwing, and each one
    // becomes an EInOutError naming the file.
    const auto status = std::filesystem::status(FileName, ec);
    if (ec)
        throw EInOutError(FileName, ec.message());
    if (std::filesystem::is_directory(status))
        throw EInOutError(FileName, std::make_error_code(std::errc::is_a_directory).message());
    if (!std::filesystem::is_regular_file(status))
        throw EInOutError(FileName, "not a regular file");
    const auto size = std::filesystem::file_size(FileName, ec);
    if (ec)
        throw EInOutError(FileName, ec.message());
    // The size is checked before the buffer is allocated, so an oversized file is never read.
    if (size > static_cast<uintmax_t>(MaxMusicFileSize))
        throw EInOutError(FileName, "file too large");
    if (size == 0)
        throw EInOutError(FileName, "empty file: no code to run");
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        throw EInOutError(FileName, "cannot open");
    // The file is read into a local buffer that is moved into FileData only after the whole read
    // succeeds, so any throw leaves FileData unchanged.
    TArrayOfByte data(static_cast<size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size)))
        throw EInOutError(FileName, "read error");
    FileData = std::move(data);
    LoadedFileType = FileTypeMUS;
}

std::string LowerCaseExtension(const std::string& FileName)
{
    // Only '/' counts as a separator, and a dot before the last slash belongs to a directory:
    // "a.d/song" gives an empty string, "x/Tune.SNDH" gives ".sndh".
    const size_t slash = FileName.find_last_of('/');
    const size_t dot = FileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = FileName.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

void InitAtariST(bool STE)
{
    PlayOffset = LoadedFileType == FileTypeSNDH ? 8 : 6;
    if (SongLengths.empty())
        SongLengths.assign(1, 15000);
    // Keeps the index below in range: with three lengths, CurrentSong 5 becomes 3 and 0 becomes 1;
    // the empty check above guarantees at least one length.
    CurrentSong = std::clamp<int32_t>(CurrentSong, 1, static_cast<int32_t>(SongLengths.size()));
    Seeking = false;
    InitMachine(STE);
    SongLength = SongLengths[static_cast<size_t>(CurrentSong - 1)];
}

bool RenderBuffer()
{
    FramesFilled = 0;
    // Ticks owed by the previous buffer run first; if they fill this buffer and leave ticks owed
    // again, it returns at once and the next call carries on.
    if (TicksPending) {
        TicksPending = false;
        RenderTicks();
        if (TicksPending)
            return true;
    }
    FlushYMQueue();
    return RunSlicesToBufferEnd(CatchUpThreshold);
}

void StartSeekMachine(int32_t Frame)
{
    FramesFilled = 0;
    BeginSeek(Frame);
}

TSeekState ContinueSeekMachine(uint32_t MaxSlices)
{
    const TSeekState state = SeekSlices(MaxSlices);
    // The filter history is cleared only once the seek is Done, as SeekMachine does after
    // RunToFrame; Halted leaves it as it was.
    if (state == TSeekState::Done)
        ClearFilter();
    return state;
}

bool SeekMachine(int32_t Frame)
{
    FramesFilled = 0;
    if (!RunToFrame(Frame))
        return false;
    ClearFilter();
    return true;
}

int64_t FramesAtVBL(int32_t VBL)
{
    // VBClock is not range-checked: a negative or undefined position becomes
    // 0, an infinite or huge one (a zero or tiny rate) is held at 2^53.
    const double frames = std::trunc(VBL / VBClock * 44100.0 + 0.5);
    // The negated comparison also catches NaN, e.g. 0/0 when VBL and VBClock are both 0.
    if (!(frames > 0.0))
        return 0;
    // Above 2^53 a double no longer holds every integer, and converting an infinite or
    // out-of-range double to int64_t is undefined, so the value is capped first.
    constexpr double maxFrames = 9007199254740992.0;  // 2^53
    return static_cast<int64_t>(std::min(frames, maxFrames));
}
