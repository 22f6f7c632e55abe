// libFuzzer target for the music file readers: every input is a music file.
// It goes through LoadSNDHData (from a memory-backed file, so the whole path
// with its size checks runs) and ReadSNDHInfo reads both the raw input and
// the loaded bytes. Besides the sanitizers, the results' invariants are
// checked; a violation aborts.
#include "sndh/sndh.h"
#include "tests/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool ValidUTF8(const std::string& s)
{
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        // Only sequences of one to three bytes pass: a four-byte lead gives n = 0, so every
        // character the readers produce must lie below U+10000.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

void CheckInfo(std::span<const std::uint8_t> Data)
{
    // These sentinels lie outside every valid range, so a call that returns false yet writes any
    // of the checked outputs is caught.
    std::string Composer = "c", Title = "t", Ripper = "r", Conversion = "v", Year = "y", Method = "m";
    std::int32_t SongCount = -7, DefaultSong = -7, Rate = 50;
    TPlayGen PlayGen = GenVBL;
    TArrayOfInteger Lengths{1};
    TArrayOfString Names{"n"};
    bool MuMo = false;
    if (!ReadSNDHInfo(Data, Composer, Title, Ripper, Conversion, Year, Method, SongCount, DefaultSong, Rate,
                      PlayGen, Lengths, Names, MuMo)) {
        Check(Composer == "c" && Title == "t" && SongCount == -7 && Lengths.size() == 1 && Names.size() == 1,
              "outputs touched on false");
        return;
    }
    // A successful read must leave counts and tables consistent whatever the input: the song count
    // in 1..99, the default within it, and one length and one name per subsong.
    Check(SongCount >= 1 && SongCount <= 99, "song count");
    Check(DefaultSong >= 1 && DefaultSong <= SongCount, "default song");
    Check(Rate >= 1 && Rate <= MaxReplayRate, "rate");
    Check(PlayGen <= GenTD, "play gen");
    Check(Lengths.size() == static_cast<std::size_t>(SongCount), "lengths");
    Check(Names.size() == static_cast<std::size_t>(SongCount), "names");
    for (std::int32_t L : Lengths)
        Check(L > 0, "length");
    for (const std::string* s : {&Composer, &Title, &Ripper, &Conversion, &Year, &Method})
        Check(ValidUTF8(*s) && s->size() <= 3 * Data.size() + 64, "text");
    for (const std::string& s : Names)
        Check(ValidUTF8(s) && s.size() <= 3 * Data.size(), "name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* In, std::size_t Size)
{
    // LoadSNDHData reads from a path, so the input is first given one in memory.
    const char* MemPath = WriteMemFile(In, Size);

    const std::span<const std::uint8_t> Input(In, Size);
    const bool IsICE = Size >= 4 && std::memcmp(In, "ICE!", 4) == 0;
    // This non-empty sentinel makes any write by a failing load show.
    TArrayOfByte Data{1, 2, 3};
    bool Loaded = false;
    bool Raised = false;
    try {
        Loaded = LoadSNDHData(MemPath, Data);
    } catch (const EInOutError&) {
        Raised = true;
    }
    if (Raised) {
        Check(Size < 12, "EInOutError only for short files");
        Check(Data == TArrayOfByte({1, 2, 3}), "data touched on error");
    } else if (!Loaded) {
        Check(IsICE, "only ICE! files are refused");
        Check(Data == TArrayOfByte({1, 2, 3}), "data touched on refusal");
    } else if (IsICE) {
        // Bytes 8 to 11 hold the big-endian unpacked size; casting through int32 makes a size with
        // its top bit set negative, so it can never equal the loaded size.
        const std::int64_t Unpacked = static_cast<std::int32_t>((std::uint32_t(In[8]) << 24) | (std::uint32_t(In[9]) << 16) |
                                                                (std::uint32_t(In[10]) << 8) | In[11]);
        Check(static_cast<std::int64_t>(Data.size()) == Unpacked && Unpacked <= MaxUnpackedLength, "unpacked size");
    } else {
        Check(Data.size() == Size && std::equal(Data.begin(), Data.end(), In), "plain copy");
    }

    CheckInfo(Input);
    // The unpacked bytes are read too; for plain input they equal In and were just checked.
    if (Loaded && IsICE)
        CheckInfo(Data);
    return 0;
}
