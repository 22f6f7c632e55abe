// SNDH header tags and Atari ST text.
#include "test_util.h"

#include <limits>
#include <set>

using namespace sndhtest;
using namespace std::string_literals;

namespace {

// 12 bytes of branch instructions, as real files start, then the header.
Bytes Sndh(const std::string& Tags, std::size_t PadTo = 0)
{
    // Tags begin at data offset 16, after the 12 lead bytes and the 4 of "SNDH"; offsets in the
    // tests count from there.
    Bytes b = FromString("\x60\x00\x00\x7e\x60\x00\x00\x80\x4e\x75\x4e\x75SNDH"s + Tags);
    // Padding only grows the data, so when PadTo is 0 or already reached the data ends right after
    // the tags, which the end-of-data tests rely on.
    if (b.size() < PadTo)
        b.resize(PadTo, 0x4e);
    return b;
}

// Decodes UTF-8 (valid input assumed) into code points.
std::vector<char32_t> CodePoints(const std::string& s)
{
    std::vector<char32_t> Out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t v = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        // Each continuation byte adds six bits: for "\xC3\x87" the lead keeps 0x03, then (0x03 <<
        // 6) | 0x07 gives 0xC7.
        for (int k = 1; k < n; ++k)
            v = (v << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
        Out.push_back(v);
        i += static_cast<std::size_t>(n);
    }
    return Out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole headers
// ---------------------------------------------------------------------------

TEST(ReadSNDHInfo, ReadsEveryTagOfAFullHeader)
{
    // The "!#SN" words 10, 12 and 14 count from the start of the tag: 4 tag bytes and 6 table
    // bytes put the first name at 10, and "A\0" and "B\0" take two bytes each; the "TIME" words
    // are big-endian seconds.
    const Bytes Data = Sndh("COMMRob Hubbard\0TITLGold Runner\0RIPPGrazey\0CONVHand, 1990\0"s
                            "YEAR1987\0##03\0TC200\0!#02\0"s
                            "TIME\0\xb4\0\0\xff\xff"s
                            "!#SN\0\x0a\0\x0c\0\x0e" "A\0B\0\x80t\xe9\0"s
                            "MuMo\0HDNS\0\0"s,
                            400);
    TInfo In;
    // The caller's timer A is replaced by the timer C of "TC200".
    In.PlayGen = GenTA;
    const TInfo I = ReadInfo(Data, In);
    ASSERT_TRUE(I.Ok);
    EXPECT_EQ(I.Composer, Atari("Rob Hubbard"));
    EXPECT_EQ(I.Title, Atari("Gold Runner"));
    EXPECT_EQ(I.Ripper, "Grazey");
    EXPECT_EQ(I.Conversion, Atari("Hand, 1990"));
    EXPECT_EQ(I.Year, "1987");
    EXPECT_EQ(I.SongCount, 3);
    EXPECT_EQ(I.DefaultSong, 2);
    EXPECT_EQ(I.Rate, 200);
    EXPECT_EQ(I.PlayGen, GenTC);
    // Method joins the rate tag and "MuMo" with a space.
    EXPECT_EQ(I.Method, "TC200 MuMo");
    EXPECT_TRUE(I.MuMo);
    // 180 s at 200 Hz; a 0 word keeps five minutes; 65535 s is still exact.
    EXPECT_EQ(I.Lengths, TArrayOfInteger({36000, 60000, 65535 * 200}));
    EXPECT_EQ(I.Names, TArrayOfString({"A", "B", "\xC3\x87t\xCE\x98"}));
}

TEST(ReadSNDHInfo, WithoutHDNSOnlyTheFirst200BytesAndNoTablesAreRead)
{
    // Every tag is there, but without "HDNS" the year, the durations, the
    // names and the default subsong are not read, and "RIPP" lies beyond 200.
    std::string Tags = "COMMx\0TITLy\0YEAR1999\0##02\0!V50\0!#02\0TIME\0\x10\0\x20!#SN\0\x08\0\x0aP\0Q\0"s;
    // Pads the tags so that "RIPP" starts at data offset 200 (16 + 184), just past the searched
    // range.
    Tags.resize(200 - 16, ' ');
    Tags += "RIPPlate\0"s;
    const TInfo I = ReadInfo(Sndh(Tags, 300));
    ASSERT_TRUE(I.Ok);
    EXPECT_EQ(I.Composer, "x");
    EXPECT_EQ(I.Title, "y");
    EXPECT_EQ(I.Ripper, "");
    EXPECT_EQ(I.Year, "");
    EXPECT_EQ(I.SongCount, 2);
    EXPECT_EQ(I.DefaultSong, 1);
    EXPECT_EQ(I.Method, "!V50");
    // With "TIME" ignored, each subsong gets five minutes at the 50 Hz of "!V50": 300 × 50 =
    // 15000.
    EXPECT_EQ(I.Lengths, TArrayOfInteger({15000, 15000}));
    EXPECT_EQ(I.Names, TArrayOfString({"", ""}));
}

TEST(ReadSNDHInfo, NoSNDHTagTouchesNoOutput)
{
    // Each case lacks a usable "SNDH": nothing follows it, it is in lower case (the search is
    // case-sensitive), or it is absent.
    const std::vector<std::pair<const char*, Bytes>> Cases = {
        {"empty", {}},
        {"4 bytes SNDH", FromString("SNDH")},
        {"SNDH ending at the end of the data", FromString("\x60\0\0\0SNDH"s)},
        {"lower case", FromString("\x60\0\0\0sndhCOMMx\0HDNS\0\0"s)},
        {"plain program", Bytes(5000, 0x4e)},
    };
    for (const auto& [Name, Data] : Cases) {
        SCOPED_TRACE(Name);
        TInfo In;
        In.Composer = "keep";
        In.Method = "keep";
        In.SongCount = 7;
        In.Rate = 77;
        In.MuMo = true;
        const TInfo I = ReadInfo(Data, In);
        EXPECT_FALSE(I.Ok);
        EXPECT_EQ(I.Composer, "keep");
        EXPECT_EQ(I.Method, "keep");
        EXPECT_EQ(I.SongCount, 7);
        EXPECT_EQ(I.Rate, 77);
        EXPECT_TRUE(I.MuMo);
        // The caller's single default entry stays as given.
        EXPECT_EQ(I.Lengths, TArrayOfInteger({15000}));
    }
}

TEST(ReadSNDHInfo, TagSearchBounds)
{
    // Which "TITL" is found, by where it lies against the header end.
    auto At = [](std::size_t Pos, std::size_t Size, bool WithHDNS) {
        // The 0x4e filler matches no tag, so only the planted bytes count.
        Bytes b = Sndh("", Size);
        // Cuts "TITLt" where the data ends: at Pos 91 of 95 only "TITL" remains, with no text
        // byte.
        const std::string T = std::string("TITLt").substr(0, Size - Pos);
        std::copy(T.begin(), T.end(), b.begin() + static_cast<long>(Pos));
        if (WithHDNS) {
            const std::string H = "HDNS";
            std::copy(H.begin(), H.end(), b.begin() + 900);
        }
        return b;
    };
    struct TCase {
        const char* Name;
        Bytes Data;
        bool Found;
    };
    // A 4-byte tag at Pos counts only when Pos + 4 is below the limit: 195 + 4 = 199 < 200 is
    // found, 196 + 4 = 200 is not. The limit is 200 without "HDNS", the "HDNS" offset with it, and
    // with short data the data's size.
    const std::vector<TCase> Cases = {
        {"no HDNS: ends before 200", At(195, 400, false), true},
        {"no HDNS: ends exactly at 200", At(196, 400, false), false},
        {"HDNS at 900: ends before it", At(895, 1000, true), true},
        {"HDNS at 900: ends exactly at it", At(896, 1000, true), false},
        {"HDNS at 900: far beyond 200", At(600, 1000, true), true},
        {"short data: ends one byte before the end", At(90, 95, false), true},
        {"short data: ends exactly at the end", At(91, 95, false), false},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TInfo I = ReadInfo(c.Data);
        ASSERT_TRUE(I.Ok);
        // A found tag always has "t" after it, so an empty title means it was not found.
        EXPECT_EQ(!I.Title.empty(), c.Found);
    }

    // "SNDH" and "HDNS" are found anywhere, also far from the start.
    Bytes Far(100000, 0x4e);
    const std::string S = "SNDH", H = "HDNS", Y = "YEAR2000\0"s;
    std::copy(S.begin(), S.end(), Far.begin() + 50000);
    // "YEAR" at offset 10 lies before "SNDH" at 50000 and is still read, so the tag search starts
    // at the beginning of the data and runs to "HDNS" at 99000.
    std::copy(Y.begin(), Y.end(), Far.begin() + 10);
    std::copy(H.begin(), H.end(), Far.begin() + 99000);
    const TInfo I = ReadInfo(Far);
    ASSERT_TRUE(I.Ok);
    EXPECT_EQ(I.Year, "2000");
}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------

TEST(ReadSNDHInfo, SubsongCount)
{
    // The count takes exactly two decimal digits giving 1 to 99; zero, a single digit, a sign, a
    // letter or no tag leave it at 1.
    const std::vector<std::pair<std::string, int>> Cases = {
        {"##05\0"s, 5}, {"##00\0"s, 1}, {"##99\0"s, 99}, {"##12\0"s, 12}, {"##5x\0"s, 1},
        {"##7\0"s, 1},  {"##-1\0"s, 1}, {""s, 1},
        // The first "##" decides even when a later one is well formed.
        {"##xx\0##04\0"s, 1},
    };
    for (const auto& [Tags, Count] : Cases) {
        SCOPED_TRACE(Tags);
        const TInfo I = ReadInfo(Sndh(Tags + "HDNS\0\0"s));
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.SongCount, Count);
        // Both tables are sized to the count even when the header holds neither a "TIME" nor a
        // name table.
        EXPECT_EQ(I.Lengths.size(), static_cast<std::size_t>(Count));
        EXPECT_EQ(I.Names.size(), static_cast<std::size_t>(Count));
    }
}

// A valid timer tag overrides "!V", which takes exactly two digits, and "TA" wins over "TC". A
// timer value may carry a blank, a plus sign or a "$" hex prefix ("$32" gives 50) and must lie in
// 1..32767. A rejected tag counts as absent, and Method shows numbers as parsed, so "!V05" becomes
// "!V5".
TEST(ReadSNDHInfo, ReplayRateAndInterruptSource)
{
    struct TCase {
        std::string Tags;
        std::int32_t Rate;
        TPlayGen PlayGen;
        const char* Method;
    };
    // The caller passes 60 Hz on timer D; absent tags keep them.
    const std::vector<TCase> Cases = {
        {"!V50\0"s, 50, GenVBL, "!V50"},
        {"!V05\0"s, 5, GenVBL, "!V5"},
        {"TC200\0"s, 200, GenTC, "TC200"},
        {"!V50\0TC200\0"s, 200, GenTC, "!V50 TC200"},
        {"TA50\0"s, 50, GenTA, "TA50"},
        {"TB1\0"s, 1, GenTB, "TB1"},
        {"TA0\0TB100\0"s, 100, GenTB, "TB100"},
        {"TA-5\0TD75\0"s, 75, GenTD, "TD75"},
        {"TAxy\0TC60\0"s, 60, GenTC, "TC60"},
        {"TC50\0TA80\0"s, 80, GenTA, "TA80"},
        {"TC 50\0"s, 50, GenTC, "TC50"},
        {"TC+50\0"s, 50, GenTC, "TC50"},
        {"TC$32\0"s, 50, GenTC, "TC50"},
        {"TC32767\0"s, 32767, GenTC, "TC32767"},
        {"!V50\0TC32768\0"s, 50, GenVBL, "!V50"},
        {"TC99999999\0"s, 60, GenTD, ""},
        {"TC123456789\0"s, 60, GenTD, ""},
        {"TC50x\0"s, 60, GenTD, ""},
        {"TC\0"s, 60, GenTD, ""},
        {"!V00\0"s, 60, GenTD, ""},
        {"!V5\0"s, 60, GenTD, ""},
        {""s, 60, GenTD, ""},
        {"MuMo\0"s, 60, GenTD, "MuMo"},
        {"!V50\0MuMo\0"s, 50, GenVBL, "!V50 MuMo"},
        // The first "TC" is inside the title ("WATCH"), followed by "H":
        // the timer C tag counts as absent.
        {"TITLWATCH\0TC50\0"s, 60, GenTD, ""},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Tags);
        TInfo In;
        // When these survive, every rate tag of the case was rejected or absent.
        In.Rate = 60;
        In.PlayGen = GenTD;
        const TInfo I = ReadInfo(Sndh(c.Tags + "HDNS\0\0"s), In);
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.Rate, c.Rate);
        EXPECT_EQ(I.PlayGen, c.PlayGen);
        EXPECT_EQ(I.Method, c.Method);
        // Five minutes at whatever rate is kept: 60 × 300 = 18000 when no tag applies.
        EXPECT_EQ(I.Lengths, TArrayOfInteger({c.Rate * 300}));
    }
}

TEST(ReadSNDHInfo, NumbersCutByTheEndOfTheData)
{
    // Tags in the last bytes of the data (no "HDNS"): the reads stop at the end.
    struct TCase {
        std::string Tail;
        std::int32_t SongCount, Rate;
    };
    // Each tail is the last thing in the data: "TC777" is read although its digits run to the
    // final byte, while "TC77x" fails on its trailing letter.
    const std::vector<TCase> Cases = {
        {"##12"s, 1, 50},  // a 2-byte tag is sought only below Len - 4
        {"##12x"s, 12, 50},
        {"TC7"s, 1, 50},
        {"TC77x"s, 1, 50},
        {"TC777"s, 1, 777},
        {"xTC777"s, 1, 777},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Tail);
        const TInfo I = ReadInfo(Sndh(c.Tail));
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.SongCount, c.SongCount);
        EXPECT_EQ(I.Rate, c.Rate);
    }
}

TEST(ReadSNDHInfo, DefaultSubsong)
{
    // A "!#" value outside 1..5, such as 6 or 0, is not taken.
    const std::vector<std::pair<std::string, int>> Cases = {
        {"##05\0!#03\0HDNS"s, 3},
        {"##05\0!#05\0HDNS"s, 5},
        {"##05\0!#06\0HDNS"s, 1},
        {"##05\0!#00\0HDNS"s, 1},
        {"##05\0!#-2\0#!02\0HDNS"s, 1},  // only a missing or malformed "!#" falls back
        {"##05\0#!02\0HDNS"s, 2},
        {"##05\0!#\0#!04\0HDNS"s, 4},
        // A name table tag before "!#" hides it: its "!#" is followed by "SN".
        {"##05\0!#SN\0\x0e\0\x0e\0\x0e\0\x0e\0\x0e\0!#03\0#!04\0HDNS"s, 4},
        {"##05\0!#ST\0\x0e\0\x0e\0\x0e\0\x0e\0\x0e\0!#03\0HDNS"s, 1},
        // Without "HDNS" the default subsong is not read.
        {"##05\0!#03\0"s, 1},
    };
    for (const auto& [Tags, Default] : Cases) {
        SCOPED_TRACE(Tags);
        TInfo In;
        // Every fallback in these cases gives 1, not this caller's 4.
        In.DefaultSong = 4;
        const TInfo I = ReadInfo(Sndh(Tags + "\0\0\0\0"s), In);
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.DefaultSong, Default);
    }
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(ReadSNDHInfo, Durations)
{
    struct TCase {
        const char* Name;
        std::string Tags;
        TArrayOfInteger Lengths;
    };
    // Lengths are seconds times rate, so 180 s at 50 Hz gives 9000. The largest case is 65535 ×
    // 32767 = 2147385345, just under the int32 maximum 2147483647. A "##99" table needs 198 bytes
    // past its tag, so it runs into "HDNS" and every entry keeps 15000.
    const std::vector<TCase> Cases = {
        {"180 s at 50 Hz; 0 keeps five minutes", "##02\0!V50\0TIME\0\xb4\0\0HDNS"s, {9000, 15000}},
        {"table ending exactly at HDNS", "##02\0TC100\0TIME\0\x01\0\x02HDNS"s, {100, 200}},
        // The table starts 4 bytes after its tag: a table that runs into
        // "HDNS" is not part of the header and is ignored.
        {"table running 2 bytes into HDNS", "##02\0TC100\0TIME\0\x01HDNS"s, {30000, 30000}},
        {"table far longer than the header", "##99\0TIME\0\x01\0\x02HDNS"s, TArrayOfInteger(99, 15000)},
        {"largest rate and duration", "TC32767\0TIME\xff\xffHDNS"s, {65535 * 32767}},
        {"without HDNS the table is ignored", "##02\0TIME\0\x01\0\x02"s, {15000, 15000}},
        {"TIME ending exactly at HDNS is not found", "##01\0!V50\0\0\0TIMEHDNS"s, {15000}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TInfo I = ReadInfo(Sndh(c.Tags + "\0\0\0\0"s));
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.Lengths, c.Lengths);
    }
}

TEST(ReadSNDHInfo, SaturatesLengthsOfAnAbsurdCallerRate)
{
    TInfo In;
    In.Rate = std::numeric_limits<std::int32_t>::max();
    const TInfo I = ReadInfo(Sndh("##02\0TIME\0\x02\0\0HDNS\0\0\0\0"s), In);
    ASSERT_TRUE(I.Ok);
    // Both 2 s and the five minutes of the zero word overflow int32 at this rate and are clamped
    // to its maximum.
    EXPECT_EQ(I.Lengths, TArrayOfInteger(2, std::numeric_limits<std::int32_t>::max()));
}

TEST(ReadSNDHInfo, SubsongNames)
{
    struct TCase {
        const char* Name;
        std::string Tags;
        TArrayOfString Names;
    };
    // Offsets count from the tag: after its 4 bytes, two words take 4 more, so "ab\0" sits at 8
    // and "cd\0" at 11. In the three-name case the table ends at 10, two entries share "ab", and
    // 13 is an empty name. The word 0x0100 points 256 bytes on, beyond "HDNS".
    const std::vector<TCase> Cases = {
        {"!#SN", "##02\0!#SN\0\x08\0\x0b" "ab\0cd\0HDNS"s, {"ab", "cd"}},
        {"#!SN", "##02\0#!SN\0\x08\0\x0b" "ab\0cd\0HDNS"s, {"ab", "cd"}},
        {"!#ST", "##02\0!#ST\0\x08\0\x0b" "ab\0cd\0HDNS"s, {"ab", "cd"}},
        {"!#SN wins over a later #!SN", "##01\0!#SN\0\x06x\0#!SN\0\x06y\0HDNS"s, {"x"}},
        {"shared and empty names", "##03\0!#SN\0\x0a\0\x0a\0\x0d" "ab\0\0HDNS"s, {"ab", "ab", ""}},
        {"Atari text", "##01\0!#SN\0\x06\x9e\x01 \0HDNS"s, {"\xC3\x9F_\xC2\xA0"}},
        // A name without its NUL ends where "HDNS" begins.
        {"name cut by HDNS", "##01\0!#SN\0\x06" "abcHDNS"s, {"abc"}},
        {"name starting at HDNS", "##01\0!#SN\0\x06HDNS"s, {""}},
        {"name starting beyond HDNS", "##01\0!#SN\x01\0HDNS"s, {""}},
        {"table running into HDNS", "##02\0!#SN\0\x08HDNS"s, {"", ""}},
        {"without HDNS", "##01\0!#SN\0\x06x\0"s, {""}},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TInfo I = ReadInfo(Sndh(c.Tags + "\0\0\0\0"s));
        ASSERT_TRUE(I.Ok);
        // Unlike the texts below, a name never reads past "HDNS".
        EXPECT_EQ(I.Names, c.Names);
    }
}

// ---------------------------------------------------------------------------
// Texts
// ---------------------------------------------------------------------------

TEST(ReadSNDHInfo, Texts)
{
    struct TCase {
        const char* Name;
        Bytes Data;
        std::string Title;
    };
    // A text runs to its NUL or the end of the data, even past "HDNS". The tag is found by a plain
    // byte search, so a "TITL" inside the composer's text comes first, and only the first
    // occurrence is used even when empty.
    const std::vector<TCase> Cases = {
        {"plain", Sndh("TITLabc\0HDNS\0\0"s), "abc"},
        {"control bytes, blank, comma", Sndh("TITL\x01\x1f ,\0HDNS\0\0"s), "__\xC2\xA0,"},
        {"empty first occurrence hides a later one", Sndh("TITL\0TITLreal\0HDNS\0\0"s), ""},
        {"text running past HDNS to its NUL", Sndh("TITLabHDNS\0\0"s), "abHDNS"},
        {"text without NUL runs to the end of the data", Sndh("TITLxyz"s), "xyz"},
        {"text of one byte before the end", Sndh("TITL!"s), "!"},
        {"tag ending exactly at the end of the data", Sndh("TITL"s), ""},
        {"found inside another text", Sndh("COMMaTITLb\0TITLc\0HDNS\0\0"s), "b"},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const TInfo I = ReadInfo(c.Data);
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.Title, c.Title);
    }
}

TEST(AtariToUTF8, ConvertsTheAtariCharacterSet)
{
    const std::vector<std::pair<std::string, std::string>> Cases = {
        {"", ""},
        {"\x01\x1f", "__"},
        {" ", "\xC2\xA0"},
        {"!,AZaz~", "!,AZaz~"},
        {"\x7f", "\xE2\x8C\x82"},        // U+2302
        {"\x80", "\xC3\x87"},            // U+00C7
        {"\x9e\x9f", "\xC3\x9F\xC6\x92"},  // U+00DF U+0192
        {"\xa9", "\xE2\x8C\x90"},        // U+2310
        {"\xb4\xbf", "\xC5\x93\xE2\x84\xA2"},  // U+0153 U+2122
        {"\xc2", "\xD7\x90"},            // U+05D0
        {"\xe1", "\xCE\xB2"},            // U+03B2
        {"\xfc\xff", "\xE2\x81\xBF\xC2\xAF"},  // U+207F U+00AF
    };
    for (const auto& [In, Out] : Cases) {
        SCOPED_TRACE(In);
        EXPECT_EQ(AtariToUTF8(In), Out);
    }

    // Every byte from 32 up is one character of its own; 33..126 stay ASCII.
    std::set<char32_t> Seen;
    // Bytes 1 to 31 are left out: they all become "_", as the table shows.
    for (int b = 32; b < 256; ++b) {
        SCOPED_TRACE(b);
        // Decoding back checks that each byte yields exactly one code point.
        const std::vector<char32_t> C = CodePoints(AtariToUTF8(std::string(1, static_cast<char>(b))));
        ASSERT_EQ(C.size(), 1u);
        // insert reports false on a repeat, so no two bytes share a character.
        EXPECT_TRUE(Seen.insert(C[0]).second);
        // Byte 32 and bytes 127 to 255 must land at U+00A0 or above, clear of ASCII and the C1
        // controls.
        if (b > 32 && b < 127)
            EXPECT_EQ(C[0], static_cast<char32_t>(b));
        else
            EXPECT_GE(C[0], 0xA0u);
    }
}
