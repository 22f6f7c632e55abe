// Music file readers: SNDH file loading, ICE! 2.4 depacking, SNDH header tags
// and Atari ST text.
//
// LoadSNDHData reads a music file and, when it starts with "ICE!", unpacks it.
// ReadSNDHInfo scans the plain bytes for the SNDH header tags. AtariToUTF8
// turns Atari ST text into UTF-8.
//
// Nothing here owns player state: the caller passes its own file buffer, song
// table and metadata fields by reference. Everything is reentrant; there is no
// module-level mutable state.
//
// Files come from the internet, so every input is treated as hostile: a damaged
// file is refused (LoadSNDHData returns false) and the tag reader never reads
// outside the data it is given.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Shared types
// ---------------------------------------------------------------------------

// Growable byte array: a loaded music file (the machine's FileData).
using TArrayOfByte = std::vector<std::uint8_t>;
// Growable array of signed 32-bit integers: subsong lengths in vertical blanks.
using TArrayOfInteger = std::vector<std::int32_t>;
// Growable array of strings: subsong names (UTF-8).
using TArrayOfString = std::vector<std::string>;

// The replay interrupt source an SNDH header declares: the vertical blank
// ("!V") or one of the MFP timers A to D ("TA".."TD").
enum TPlayGen : std::uint8_t {
    GenVBL = 0,
    GenTA = 1,
    GenTB = 2,
    GenTC = 3,
    GenTD = 4,
};

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// The largest file the machine can place in its RAM: 4 MiB less the $5000
// bytes below the music. An ICE! header that announces more is refused.
inline constexpr std::int32_t MaxUnpackedLength = 0x400000 - 0x5000;

// Files larger than this are not read at all (EInOutError). It is far above
// anything the machine can use and only keeps a stray huge file from being
// pulled into memory whole.
inline constexpr std::int64_t MaxMusicFileSize = 64 * 1024 * 1024;

// The highest replay rate (Hz) a timer tag ("TA".."TD") may declare. Higher
// values are treated like a rate of 0 (the tag is skipped and the next timer
// tag is tried). With it every subsong length (a 16-bit number of seconds
// times the rate) fits in 32 bits.
inline constexpr std::int32_t MaxReplayRate = 32767;

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------

// Input/output error while a music file is read: the file cannot be opened, is
// not a regular file (a directory, a device), is larger than MaxMusicFileSize,
// is shorter than 4 bytes, is an "ICE!" file cut inside its 12-byte header, or
// a read fails. The header's packed length (bytes 4-7) is checked as soon as
// it is there: an "ICE!" file of 8 to 11 bytes that announces more bytes than
// it has is refused as damaged (LoadSNDHData returns false), not raised.
// what() holds the file name and the reason. The caller reports it; nothing
// else is changed when it is raised.
class EInOutError : public std::runtime_error {
public:
    EInOutError(const std::string& FileName, const std::string& Reason);
    const std::string& FileName() const noexcept { return FileName_; }
    const std::string& Reason() const noexcept { return Reason_; }

private:
    std::string FileName_;
    std::string Reason_;
};

// ---------------------------------------------------------------------------
// Loading and depacking
// ---------------------------------------------------------------------------

// Reads the file FileName completely into Data.
//
// A file that does not start with "ICE!" is returned byte for byte. An "ICE!"
// file (big-endian header: magic, packed length including the 12-byte header,
// unpacked length; bytes after the packed length are ignored) is unpacked, its
// bit-plane picture pass included, and Data gets exactly the unpacked length.
//
// Returns false for a damaged "ICE!" file; Data is then left unchanged. The
// caller shows "Error: damaged file - SNDH ICE depacking". Damaged means: a
// packed length larger than the file (even one shorter than the header), or,
// in a whole header, a packed length below 13 (the header plus at least one
// stream byte), a negative unpacked length or one above MaxUnpackedLength,
// or a stream whose bit reads, literal runs, back-references or picture pass
// would reach outside the packed stream or the output.
//
// Throws EInOutError when the file cannot be read (see there); Data is then
// left unchanged too.
bool LoadSNDHData(const std::string& FileName, TArrayOfByte& Data);

// LoadSNDHData for file contents already in memory: the same results, the
// same refusals and the same EInOutError for a file that is too short
// (its FileName is empty).
bool DepackSNDHData(std::span<const std::uint8_t> FileBytes, TArrayOfByte& Data);

// ---------------------------------------------------------------------------
// SNDH header tags
// ---------------------------------------------------------------------------

// Reads the SNDH header tags of Data (the plain file bytes).
//
// Returns false, touching no output, when Data holds no "SNDH" tag. Otherwise
// returns true and sets:
// - Composer, Title, Ripper, Conversion: the texts after "COMM", "TITL",
//   "RIPP", "CONV"; Year: after "YEAR" (only with "HDNS"). Each text runs to
//   its NUL or to the end of Data and is converted with AtariToUTF8; an
//   absent tag gives an empty text.
// - SongCount: the two digits after "##", 1 when absent, invalid or 0.
// - Rate and PlayGen: from "!V" (two digits, GenVBL), then overridden by the
//   first of "TA", "TB", "TC", "TD" whose number is 1..MaxReplayRate. When
//   neither gives a rate they keep the values passed in.
// - Method: the replay tags found ("!V50", "TC200", both as "!V50 TC200"),
//   with " MuMo" / "MuMo" appended for the "MuMo" marker.
// - Lengths, Names: SongCount entries each; every length is Rate * 300 (five
//   minutes), every name empty, unless the "TIME" table (seconds, 0 keeps the
//   default) or the "!#SN" / "#!SN" / "!#ST" name table say otherwise (both
//   only with "HDNS" and only when the whole table lies before "HDNS").
// - DefaultSong: the number after "!#" (else "#!") when it is 1..SongCount
//   (only with "HDNS"), else 1.
// - MuMo: whether the "MuMo" marker is in the header.
//
// Tags are searched by raw bytes from offset 0; the first occurrence of a tag
// decides, wherever it lies. "SNDH" and "HDNS" are sought in the whole data;
// the others before "HDNS", or within the first 200 bytes without it.
bool ReadSNDHInfo(std::span<const std::uint8_t> Data,
                  std::string& Composer, std::string& Title, std::string& Ripper,
                  std::string& Conversion, std::string& Year, std::string& Method,
                  std::int32_t& SongCount, std::int32_t& DefaultSong, std::int32_t& Rate,
                  TPlayGen& PlayGen, TArrayOfInteger& Lengths, TArrayOfString& Names,
                  bool& MuMo);

// ---------------------------------------------------------------------------
// Atari ST text
// ---------------------------------------------------------------------------

// Converts Atari ST 8-bit text to UTF-8: bytes below 32 become "_", 32 becomes
// a no-break space (U+00A0), 33..126 stay ASCII, 127 and 128..255 map to the
// Atari ST character set (accented Latin, Hebrew, Greek, mathematical signs).
// The result is always valid UTF-8.
std::string AtariToUTF8(std::string_view S);
