// Loading and ICE! 2.4 depacking: round trips through the test packer, the
// format's edge cases, damaged streams and unreadable files.
#include "ice_packer.h"
#include "test_util.h"

#include <filesystem>
#include <random>

using namespace sndhtest;
using icetest::ICEFile;
using icetest::ICEPack;
using icetest::TCodeStats;
using icetest::TICEStreamWriter;
using icetest::TPackOptions;

namespace {

// Bytes come from a seeded mt19937, so each seed always gives the same data and a failing case can
// be rerun exactly; each byte keeps the low 8 bits of one 32-bit draw.
Bytes RandomBytes(std::size_t n, std::uint32_t Seed)
{
    std::mt19937 Rng(Seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(Rng());
    return b;
}

// Text-like data: words from a small dictionary at random, so matches of
// every length and distance occur.
Bytes Words(std::size_t n, std::uint32_t Seed)
{
    // The modulus 13 in the loop below must equal the number of entries here; adding a word
    // without changing it leaves the new word unused. The long run of 'a' gives long and
    // self-overlapping matches, while single characters give short ones.
    static const char* const Dict[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "a ", "lazy ",
                                       "dog ", "zx", "\n", "aaaaaaaaaaaaaaaaaaaa", "0123456789abcdef"};
    std::mt19937 Rng(Seed);
    Bytes b;
    // The inner loop also checks the size, so the last word is cut off and the result is exactly n
    // bytes.
    while (b.size() < n)
        for (const char* c = Dict[Rng() % 13]; *c && b.size() < n; ++c)
            b.push_back(static_cast<std::uint8_t>(*c));
    return b;
}

// Random blocks repeated at distances spread over the whole offset range.
Bytes Repeats(std::size_t n, std::uint32_t Seed)
{
    std::mt19937 Rng(Seed);
    // The 600 random seed bytes give the first copies a source, and they also give the packer data
    // that does not match.
    Bytes b = RandomBytes(600, Seed);
    while (b.size() < n) {
        // Lengths 2..1101 go past the 1033-byte maximum of one match, so the packer must split
        // some repeats into several codes.
        const std::size_t Len = 2 + Rng() % 1100;
        // The distance never exceeds the bytes already present, so b[b.size() - Dist] below is
        // always in range; a distance below Len makes the copy read bytes it has just written.
        const std::size_t Dist = 1 + Rng() % std::min<std::size_t>(b.size(), 5400);
        if (Rng() % 4 == 0) {
            // Rng() % 40 is drawn again on each pass, so the number of random bytes inserted
            // varies rather than being a fixed bound.
            for (std::size_t i = 0; i < Rng() % 40; ++i)
                b.push_back(static_cast<std::uint8_t>(Rng()));
        }
        for (std::size_t i = 0; i < Len && b.size() < n; ++i)
            b.push_back(b[b.size() - Dist]);
    }
    return b;
}

// EXPECT_TRUE, not ASSERT, lets the caller's comparison run as well, so a refused file shows up as
// two failures rather than stopping the test.
Bytes Depacked(const Bytes& File)
{
    TArrayOfByte Out;
    EXPECT_TRUE(DepackSNDHData(File, Out));
    return Out;
}

// A file holding one literal run of Raw followed by the given picture flag.
Bytes LiteralThenPicture(const Bytes& Raw, int Count)
{
    // The literal run holds the whole output, so the picture flag that follows applies to exactly
    // Raw.
    TICEStreamWriter W;
    W.Literal(Raw.data(), Raw.size());
    W.Picture(true, Count);
    return ICEFile(W.Finish(), static_cast<std::int32_t>(Raw.size()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Round trips
// ---------------------------------------------------------------------------

struct TRoundTrip {
    const char* Name;
    Bytes Data;
    TPackOptions Options;
    // When set, the loop gives the packer a random generator so that it takes random valid matches
    // instead of the longest ones.
    bool Random = false;
};

TEST(ICEDepack, RoundTripsGiveTheInputBackAndReachEveryCode)
{
    // Returns a default TPackOptions changed by Set, so each case below names only the option it
    // varies.
    auto Opt = [](auto Set) {
        TPackOptions o;
        Set(o);
        return o;
    };
    // A long run of one byte is packed with offset -1 fills; the first byte differs, so the run
    // does not reach the start of the data.
    Bytes Fill(100000, 0x55);
    Fill[0] = 1;
    std::vector<TRoundTrip> Cases = {
        {"empty", {}, {}},
        {"one byte", {0x42}, {}},
        {"two bytes", {1, 2}, {}},
        {"small random", RandomBytes(37, 1), {}},
        {"random 5000", RandomBytes(5000, 2), {}},
        {"long literal runs", RandomBytes(70000, 3), Opt([](TPackOptions& o) { o.MinMatch = 2000; })},
        {"run-length fill", Fill, {}},
        {"words greedy", Words(60000, 4), {}},
        {"words random choices", Words(60000, 5), {}, true},
        {"repeats greedy", Repeats(80000, 6), {}},
        {"repeats random choices", Repeats(80000, 7), {}, true},
        {"marker alone in last byte", Words(3000, 8), Opt([](TPackOptions& o) { o.FirstByteBits = 0; })},
        {"3 bits in last byte", Words(3000, 9), Opt([](TPackOptions& o) { o.FirstByteBits = 3; })},
        {"trailing bytes", Words(3000, 10), Opt([](TPackOptions& o) { o.Trailing = 100; })},
        {"picture, default 4000 groups", Words(40000, 11), Opt([](TPackOptions& o) { o.Picture = true; })},
        {"picture, whole output", RandomBytes(32000, 12), Opt([](TPackOptions& o) { o.Picture = true; })},
        {"picture, count 0", RandomBytes(100, 13), Opt([](TPackOptions& o) { o.Picture = true; o.PictureCount = 0; })},
        {"picture, count 1000", Repeats(9000, 14), Opt([](TPackOptions& o) { o.Picture = true; o.PictureCount = 1000; })},
        {"picture, count 65535", Bytes(524288, 0), Opt([](TPackOptions& o) { o.Picture = true; o.PictureCount = 65535; })},
    };
    TCodeStats Total;
    for (TRoundTrip& c : Cases) {
        SCOPED_TRACE(c.Name);
        // The generator is seeded again for every case, so a case's random choices do not depend
        // on the cases before it.
        std::mt19937 Rng(99);
        if (c.Random)
            c.Options.Random = &Rng;
        TCodeStats Stats;
        const Bytes File = ICEPack(c.Data, c.Options, &Stats);
        Total.Add(Stats);
        // Out starts with contents so that the size check shows depacking replaces it instead of
        // appending to it.
        TArrayOfByte Out{9, 9};
        ASSERT_TRUE(DepackSNDHData(File, Out));
        // The sizes are checked first, so a length error stops the case before the content
        // comparison.
        ASSERT_EQ(Out.size(), c.Data.size());
        EXPECT_TRUE(Out == c.Data);
    }
    // The set reaches every literal, length and offset code of the format.
    EXPECT_GT(Total.NoLiteral, 0);
    EXPECT_GT(Total.LiteralOne, 0);
    for (int e = 0; e < 5; ++e)
        EXPECT_GT(Total.LiteralEntry[e], 0) << "literal table entry " << e;
    // At least one literal run above 32767 bytes must have been written; the 70000 random bytes
    // with MinMatch 2000 give the packer no matches to take.
    EXPECT_GT(Total.MaxLiteral, 32767);
    for (int k = 0; k < 5; ++k)
        EXPECT_GT(Total.LengthClass[k], 0) << "length class " << k;
    EXPECT_GT(Total.Offset2Short, 0);
    EXPECT_GT(Total.Offset2Long, 0);
    for (int j = 0; j < 3; ++j)
        EXPECT_GT(Total.OffsetClass[j], 0) << "offset class " << j;
    EXPECT_GT(Total.OffsetMinusOne, 0);
    EXPECT_GT(Total.OverlapCopies, 0);
}

TEST(ICEDepack, LoadsPackedAndPlainFilesByteForByte)
{
    const Bytes Data = Words(20000, 21);
    const std::vector<std::pair<const char*, Bytes>> Files = {
        {"packed", ICEPack(Data)},
        {"packed with trailing bytes", ICEPack(Data, [] { TPackOptions o; o.Trailing = 37; return o; }())},
        {"plain", Data},
        {"plain, 4 bytes", FromString("SNDH")},
        {"plain, nearly the magic", FromString("ICE?\0\0\0\x20\0\0\0\x10 and more")},
        {"plain, lower-case magic", FromString("ice!\0\0\0\x0d\0\0\0\x01\x80")},
    };
    for (const auto& [Name, Content] : Files) {
        SCOPED_TRACE(Name);
        TTempFile F(Content);
        TArrayOfByte Out;
        ASSERT_TRUE(LoadSNDHData(F.Path(), Out));
        // Only contents beginning with 'I' and ending the first four bytes with '!' count as
        // packed and must load as Data; "ICE?" and "ice!" fail this test and must come back
        // unchanged. Every file here has at least four bytes, so the indexing stays in range.
        EXPECT_TRUE(Out == (Content[0] == 'I' && Content[3] == '!' ? Data : Content));
    }
}

// ---------------------------------------------------------------------------
// Format edge cases, streams written code by code
// ---------------------------------------------------------------------------

TEST(ICEDepack, LiteralRunsUpToTheLongestCodeAreCopiedWhole)
{
    // Adjacent lengths such as 14/15, 269/270 and 32767/32768 sit on either side of points where
    // the literal length code changes form. Seeding with Len gives each length different data.
    for (std::size_t Len : {1u, 2u, 4u, 5u, 7u, 8u, 14u, 15u, 269u, 270u, 32767u, 32768u, 33037u}) {
        SCOPED_TRACE(Len);
        const Bytes Raw = RandomBytes(Len, static_cast<std::uint32_t>(Len));
        TICEStreamWriter W;
        W.Literal(Raw.data(), Raw.size());
        // Every stream here ends with the picture flag; the "no bits left for the picture flag"
        // case below shows that the depacker refuses a stream that lacks it.
        W.Picture(false);
        EXPECT_TRUE(Depacked(ICEFile(W.Finish(), static_cast<std::int32_t>(Len))) == Raw);
    }
}

TEST(ICEDepack, OffsetMinusOneRepeatsTheByteAbove)
{
    // Top byte 'A' as a literal, then a back-reference of offset -1 below it:
    // each length class, including the 2-byte form.
    for (int Len : {2, 3, 4, 5, 6, 9, 10, 1033}) {
        SCOPED_TRACE(Len);
        TICEStreamWriter W;
        const std::uint8_t A = 'A';
        W.Literal(&A, 1);
        W.MatchCode(Len, -1);
        W.Picture(false);
        // The unpacked length is one literal byte plus Len copies, so each length gives Len + 1
        // bytes of 'A'.
        EXPECT_TRUE(Depacked(ICEFile(W.Finish(), Len + 1)) == Bytes(static_cast<std::size_t>(Len) + 1, 'A'));
    }
}

TEST(ICEDepack, BackReferencesCopyFromTheirDistance)
{
    // 16 random top bytes, then a 3-byte match from each distance reachable
    // with them, then a literal so the match is not the last token.
    const Bytes Top = RandomBytes(16, 5);
    // Every distance is at least the match length 3, as Match requires for lengths above 2.
    // Distance 3 copies from the three lowest Top bytes and 16 from the three highest.
    for (int Dist : {3, 4, 10, 16}) {
        SCOPED_TRACE(Dist);
        TICEStreamWriter W;
        W.Literal(Top.data(), Top.size());
        W.Match(3, Dist);
        const std::uint8_t Z = 0x77;
        W.Literal(&Z, 1);
        W.Picture(false);
        // The output is filled from its end downwards. The first literal therefore takes indices
        // 4..19, the match takes 1..3 and the last literal takes index 0; for Dist 16 the source
        // is Expected[17..19].
        Bytes Expected(20);
        std::copy(Top.begin(), Top.end(), Expected.begin() + 4);
        for (int i = 0; i < 3; ++i)
            Expected[static_cast<std::size_t>(1 + i)] = Expected[static_cast<std::size_t>(1 + i + Dist)];
        Expected[0] = Z;
        EXPECT_TRUE(Depacked(ICEFile(W.Finish(), 20)) == Expected);
    }
}

TEST(ICEDepack, PicturePassTurnsWordsIntoPlanes)
{
    // Input group: four 68000 words, the one at the top read first.
    // Output: P0..P3, P0 taking bits 15, 11, 7, 3 of each word in turn.
    struct TCase {
        Bytes In, Out;
    };
    // For example, the first case has the top word 0x8000; its bit 15 goes first into P0, so
    // Out[0] is 0x80. In the last case the top word 0x8888 sets bits 15, 11, 7 and 3, which fill
    // P0's top nibble, so Out[0] is 0xF0.
    const std::vector<TCase> Cases = {
        {{0, 0, 0, 0, 0, 0, 0x80, 0x00}, {0x80, 0x00, 0, 0, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0, 0, 0x00, 0x01}, {0, 0, 0, 0, 0, 0, 0x10, 0x00}},
        {{0x10, 0x00, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0x00, 0x08}},
        {{0, 0, 0x40, 0x00, 0, 0, 0, 0}, {0, 0, 0x00, 0x80, 0, 0, 0, 0}},
        {{0, 0, 0, 0, 0x00, 0x10, 0, 0}, {0, 0, 0, 0, 0, 0, 0x02, 0x00}},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x88, 0x88}, {0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (std::size_t i = 0; i < Cases.size(); ++i) {
        SCOPED_TRACE(i);
        // A count of 0 means one group, so the picture pass covers exactly these 8 bytes.
        EXPECT_TRUE(Depacked(LiteralThenPicture(Cases[i].In, 0)) == Cases[i].Out);
    }
}

TEST(ICEDepack, PictureGroupCounts)
{
    // Count 3999 by default means 4000 groups (32000 bytes), a 16-bit count
    // of 0 one group; bytes below the groups stay as they are.
    const Bytes Raw = RandomBytes(32016, 17);
    struct TCase {
        int Count;
        std::size_t Groups;
    } Cases[] = {{-1, 4000}, {0, 1}, {1, 2}, {3999, 4000}, {4000, 4001}};
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Count);
        const Bytes Out = Depacked(LiteralThenPicture(Raw, c.Count));
        ASSERT_EQ(Out.size(), Raw.size());
        // Despite its name, Changed is the number of bytes below the groups, which must come
        // through untouched; for the default count it is 32016 - 32000 = 16.
        const std::size_t Changed = Raw.size() - 8 * c.Groups;
        EXPECT_TRUE(std::equal(Raw.begin(), Raw.begin() + static_cast<long>(Changed), Out.begin()));
        // Each group is the plane form of the raw group: check it against the
        // packer's inverse.
        EXPECT_TRUE(icetest::PictureInverse(Out, c.Groups) == Raw);
    }
}

TEST(ICEDepack, LargestSizeTheMachineHoldsLoads)
{
    // The first and last bytes differ from the zeros, so a lost or shifted byte at either end
    // changes the result.
    Bytes Data(static_cast<std::size_t>(MaxUnpackedLength), 0);
    Data[0] = 0xAB;
    Data.back() = 0xCD;
    EXPECT_TRUE(Depacked(ICEPack(Data)) == Data);
}

// ---------------------------------------------------------------------------
// Damaged files
// ---------------------------------------------------------------------------

namespace {

// The stream builders are lambdas without captures so that they convert to Stream's function
// pointer, which is why their shared literal bytes live at namespace scope.
const std::uint8_t Ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// Writes v big-endian at At. File is taken by value and the changed copy is returned, so every
// case starts from an unchanged Good.
Bytes SetBE32(Bytes File, std::size_t At, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        File[At + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return File;
}

Bytes Stream(void (*Build)(TICEStreamWriter&), int FirstByteBits = 7)
{
    TICEStreamWriter W(FirstByteBits);
    Build(W);
    return W.Finish();
}

}  // namespace

TEST(ICEDepack, DamagedFilesAreRefusedAndLeaveDataUnchanged)
{
    // Good has no trailing bytes, so its packed length field equals the file size, 12 header bytes
    // included, and its unpacked length is 5000.
    const Bytes Good = ICEPack(Words(5000, 31));
    const std::uint32_t GoodPacked = static_cast<std::uint32_t>(Good.size());
    struct TCase {
        const char* Name;
        Bytes File;
    };
    const std::vector<TCase> Cases = {
        {"packed length above the file size", SetBE32(Good, 4, GoodPacked + 1)},
        {"packed length 0x7FFFFFFF", SetBE32(Good, 4, 0x7FFFFFFF)},
        {"packed length 0", SetBE32(Good, 4, 0)},
        {"packed length 11", SetBE32(Good, 4, 11)},
        {"packed length 12: no stream", SetBE32(Good, 4, 12)},
        {"packed length negative", SetBE32(Good, 4, 0xFFFFFFF0)},
        {"unpacked length -1", SetBE32(Good, 8, 0xFFFFFFFF)},
        {"unpacked length INT32_MIN", SetBE32(Good, 8, 0x80000000)},
        {"unpacked length above the machine", SetBE32(Good, 8, MaxUnpackedLength + 1)},
        {"unpacked length 2 GiB", SetBE32(Good, 8, 0x7FFFFFFF)},
        {"unpacked length larger than the stream gives", SetBE32(Good, 8, 5001)},
        {"packed stream cut short", SetBE32(Good, 4, GoodPacked - 40)},
        {"literal run longer than the packed stream",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     // The code promises 100 literal bytes, but only 10 bytes follow it in the
                     // stream.
                     W.LiteralCode(100);
                     W.RawBytes(Bytes(10, 1));
                 }),
                 200)},
        {"literal run longer than the output",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     // Ten literal bytes cannot fit into an unpacked length of 5.
                     W.Literal(Bytes(10, 1).data(), 10);
                     W.Picture(false);
                 }),
                 5)},
        {"back-reference above the output", ICEFile(Stream([](TICEStreamWriter& W) {
                                                         W.NoLiteral();
                                                         // Offset 0 with nothing written yet points above the
                                                         // top of the output.
                                                         W.MatchCode(3, 0);
                                                         W.Picture(false);
                                                     }),
                                                     10)},
        {"back-reference reaching one byte above the output",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     const std::uint8_t Top[4] = {1, 2, 3, 4};
                     W.Literal(Top, 4);
                     W.MatchCode(3, 2);  // source starts 2 above the 3-byte run: its top is 1 too far
                     W.Picture(false);
                 }),
                 7)},
        {"2-byte back-reference far above the output",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     W.Literal(Ten, 10);
                     // Ten bytes are written, so this 2-byte match reaches well above the output.
                     W.MatchCode(2, 574);
                     W.Picture(false);
                 }),
                 12)},
        {"back-reference longer than the output left",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     W.Literal(Ten, 1);
                     // One literal byte plus a 10-byte fill gives 11 bytes against an unpacked
                     // length of 5.
                     W.MatchCode(10, -1);
                     W.Picture(false);
                 }),
                 5)},
        {"bits run out before the output is full", ICEFile(Stream([](TICEStreamWriter& W) {
                                                              // The stream ends after 3 bytes without a picture
                                                              // flag, so the remaining 97 bytes cannot be read.
                                                              W.Literal(Ten, 3);
                                                          }),
                                                          100)},
        {"no bits left for the picture flag", ICEFile(Stream([](TICEStreamWriter& W) { W.Literal(Ten, 3); }, 4), 3)},
        {"picture pass of 4000 groups on 31999 bytes",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     W.Literal(Ten, 1);  // 1 + 30 * 1033 + 1008 = 31999 bytes
                     W.MatchCode(1033, -1);
                     for (int i = 0; i < 29; ++i) {
                         W.NoLiteral();
                         W.MatchCode(1033, -1);
                     }
                     W.NoLiteral();
                     W.MatchCode(1008, -1);
                     // The default count needs 4000 groups of 8 bytes, 32000 in all, which is one
                     // byte more than the output holds.
                     W.Picture(true);
                 }),
                 31999)},
        {"picture pass of 3 groups on 16 bytes",
         ICEFile(Stream([](TICEStreamWriter& W) {
                     W.Literal(Bytes(16, 3).data(), 16);
                     // A count of 2 means 3 groups, which is 24 bytes against 16.
                     W.Picture(true, 2);
                 }),
                 16)},
        {"picture pass on an empty output", ICEFile(Stream([](TICEStreamWriter& W) { W.Picture(true, 0); }), 0)},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        // The same non-empty contents before and after show that a refused file writes nothing to
        // Out.
        TArrayOfByte Out{7, 7, 7};
        EXPECT_FALSE(DepackSNDHData(c.File, Out));
        EXPECT_EQ(Out, TArrayOfByte({7, 7, 7}));
    }
}

TEST(ICEDepack, DamagedFileFromDiskIsRefused)
{
    const Bytes Good = ICEPack(Words(5000, 32));
    // The packed length is one above the file size, as in the first damaged-file case, but here
    // the file is read from disk.
    TTempFile F(SetBE32(Good, 4, static_cast<std::uint32_t>(Good.size()) + 1));
    TArrayOfByte Out{1, 2};
    EXPECT_FALSE(LoadSNDHData(F.Path(), Out));
    EXPECT_EQ(Out, TArrayOfByte({1, 2}));
}

// ---------------------------------------------------------------------------
// Unreadable files
// ---------------------------------------------------------------------------

TEST(ICEDepack, UnreadableFilesRaiseEInOutErrorAndLeaveDataUnchanged)
{
    const auto Dir = std::filesystem::temp_directory_path();
    TTempFile Empty(Bytes{});
    TTempFile Three(FromString("SND"));
    TTempFile MagicOnly(FromString("ICE!"));
    // A length is given so that the embedded NUL bytes stay in the string; FromString gets exactly
    // 7 bytes.
    TTempFile SevenBytes(FromString(std::string("ICE!\0\0\0", 7)));
    // This header's packed length of 10 matches the file size, so loading passes the packed-length
    // check and fails only when it reads the unpacked length. This case raises an error, whereas
    // the similar file in the last test is refused.
    TTempFile HeaderCut(FromString(std::string("ICE!\0\0\0\x0a\0\0", 10)));
    TTempFile Huge(FromString("SNDH"));
    // Growing the file to one byte past the limit creates a sparse file, so the test does not
    // write that much data.
    std::filesystem::resize_file(Huge.Path(), static_cast<std::uintmax_t>(MaxMusicFileSize) + 1);  // sparse
    const std::vector<std::pair<const char*, std::string>> Cases = {
        {"missing file", (Dir / "no_such_dir_sndh" / "x.sndh").string()},
        {"directory", Dir.string()},
        {"device", "/dev/null"},
        {"empty file", Empty.Path()},
        {"3 bytes", Three.Path()},
        {"ICE! magic only", MagicOnly.Path()},
        {"ICE! with part of the packed length", SevenBytes.Path()},
        {"ICE! header cut inside the unpacked length", HeaderCut.Path()},
        {"larger than any music file", Huge.Path()},
    };
    for (const auto& [Name, Path] : Cases) {
        SCOPED_TRACE(Name);
        TArrayOfByte Out{4, 5};
        try {
            LoadSNDHData(Path, Out);
            ADD_FAILURE() << "no EInOutError";
        } catch (const EInOutError& e) {
            // Both the stored file name and the message must name the path that failed.
            EXPECT_EQ(e.FileName(), Path);
            EXPECT_NE(std::string(e.what()).find(Path), std::string::npos);
        }
        // Out is checked after the throw as well, so a load that fails partway must not have
        // changed it.
        EXPECT_EQ(Out, TArrayOfByte({4, 5}));
    }
}

TEST(ICEDepack, ShortICEFileWithTooLargePackedLengthIsRefusedNotRaised)
{
    // The packed length is checked before the rest of the header is read.
    TTempFile F(FromString(std::string("ICE!\0\0\0\x40\0\0", 10)));
    TArrayOfByte Out{1};
    EXPECT_FALSE(LoadSNDHData(F.Path(), Out));
    EXPECT_EQ(Out, TArrayOfByte({1}));
}
