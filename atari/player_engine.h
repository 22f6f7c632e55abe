// The player's engine without any window: the song table, loading of SNDH
// and MUS files, the start of a song on the emulated machine, the filling of
// one output buffer and the silent seek.
//
// The window's buffer filling, the command-line render tool and the
// benchmarks all drive the machine through RenderBuffer, so they produce the
// same frames. The caller owns the output buffer: it sets OutBuffer and
// BufferFrames (ay/ay.h) before each RenderBuffer and finds the number of
// frames written in FramesFilled afterwards.
//
// This is the one header through which the player (app/) and the render
// tool reach the engine. It brings along the machine's state they read and
// set (atari/atari.h: the clocks, the halt, the message channel), the
// sound renderer's (ay/ay.h: the output buffer, loop and end of the song,
// the filter, the volume tables and YM-mono) and the music file readers'
// types (sndh/sndh.h: the song table's arrays, the replay source in
// TSongInfo, EInOutError, which the loaders throw).
#pragma once

#include <cstdint>
#include <string>

#include "atari/atari.h"
#include "ay/ay.h"
#include "sndh/sndh.h"

// ---------------------------------------------------------------------------
// Song table and metadata of the loaded file
// ---------------------------------------------------------------------------

enum : int32_t { FileTypeSNDH = 0, FileTypeMUS = 1, FileTypeNone = 2 };

extern int32_t LoadedFileType;      // FileTypeNone until a file is loaded
extern int32_t SongCount;           // subsongs of the loaded file
extern TArrayOfInteger SongLengths; // length of each subsong in vertical blanks
extern TArrayOfString SongNames;    // name of each subsong (may be empty)
// CurrentSong (atari.h) and ReplayRate (ay.h) complete the table.

struct TSongInfo {
    bool HasTags = false;  // the file holds the "SNDH" tag
    std::string Composer, Title, Ripper, Conversion, Year, Method;
    TPlayGen PlayGen = GenVBL;
    bool MuMo = false;
};
extern TSongInfo SongInfo;

inline constexpr const char* DamagedFileMessage = "Error: damaged file - SNDH ICE depacking";

// Output and pump constants.
inline constexpr int32_t OutputRate = 44100;
inline constexpr int32_t PeriodMilliseconds = 370;
inline constexpr int32_t PeriodFrames = OutputRate * PeriodMilliseconds / 1000;  // 16317
inline constexpr uint32_t CatchUpThreshold = 150000;  // CPU cycles

// The machine a song starts on until the user chooses another: the STe
// (false: the ST). The window and the render tool start with it.
inline constexpr bool DefaultSTE = true;

// The 68000 core's dispatch table (built once), clocks and filter to their
// start-up state (SetDefaultClocks, DesignFIR).
void InitPlayerEngine();

// Song table defaults: one subsong of 15000 vertical blanks, no name,
// current subsong 1, replay rate 50 Hz; metadata cleared.
void ClearSongTable();

// Loads a ".snd"/".sndh" file into FileData (unpacking ICE!) and reads its
// tags into the song table. Returns false for a damaged packed file: FileData
// and the song table defaults are then as ClearSongTable left them, except
// that FileData keeps its previous contents; the caller shows
// DamagedFileMessage. Throws EInOutError when the file cannot be read.
bool LoadSNDHFile(const std::string& FileName);

// Loads a ".mus" file (raw 68000 code) into FileData; the song table keeps
// its defaults. Throws EInOutError when the file cannot be read or is empty
// (FileData is then unchanged).
void LoadMUSFile(const std::string& FileName);

// The extension of a music file name as the player compares it: from the
// last "." of the name part, dot included, lower-cased (ASCII); empty when
// the name part has no dot.
std::string LowerCaseExtension(const std::string& FileName);

// Starts CurrentSong on a fresh ST or STE: PlayOffset from the file type,
// InitMachine, SongLength from SongLengths, Seeking cleared.
void InitAtariST(bool STE);

// Fills OutBuffer (BufferFrames frames) by running the machine: owed ticks
// from the previous buffer first, then the queued sound-chip writes, then
// slices until the buffer is full or the song has ended. Returns false when
// the machine halted (the message went through AtariLog); the caller stops
// playback and writes nothing. FramesFilled = 0 after a true result means the
// song had already ended.
bool RenderBuffer();

// Silent seek to vertical blank Frame, as the position bar does: restarts
// the song when Frame lies behind. False when the machine halted on the way.
// On success the filter history is cleared and the caller's output position
// is FramesAtVBL(VBLCount).
bool SeekMachine(int32_t Frame);

// The same seek in steps, for the window, which must not wait for a long
// one: StartSeekMachine sets it up, and each ContinueSeekMachine runs at most
// MaxSlices execution slices of it, until it answers Done (SeekMachine's
// true) or Halted (its false). However it is cut, the seek ends exactly as
// SeekMachine. Between the steps nothing else may run the machine; a new
// StartSeekMachine replaces the frame of a seek that runs, and a seek left
// unfinished is over with the next InitAtariST.
void StartSeekMachine(int32_t Frame);
TSeekState ContinueSeekMachine(uint32_t MaxSlices);

// Output frames that correspond to vertical blank VBL at the current VBClock.
int64_t FramesAtVBL(int32_t VBL);
