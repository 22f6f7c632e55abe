// The real SNDH files of the shared corpus: every file loads (packed ones to
// the size the index gives) and its tags read as the index expects.
#include "test_util.h"

#include <fstream>
#include <map>
#include <sstream>

using namespace sndhtest;

namespace {

const std::string CorpusDir = QUILLET_SNDH_CORPUS;

struct TEntry {
    std::string File, Group, Packing, UnpackedSize, Title, Composer, Year, Subsongs, DefaultSubsong, ReplayRate,
        Time;
};

std::vector<TEntry> ReadIndex()
{
    std::vector<TEntry> Out;
    std::ifstream f(CorpusDir + "/INDEX.tsv");
    std::string Line;
    std::getline(f, Line);  // column names
    while (std::getline(f, Line)) {
        std::vector<std::string> Col;
        std::stringstream ss(Line);
        std::string c;
        while (std::getline(ss, c, '\t'))
            Col.push_back(c);
        Col.resize(13);
        Out.push_back({Col[0], Col[1], Col[2], Col[3], Col[5], Col[6], Col[7], Col[8], Col[9], Col[10], Col[11]});
    }
    return Out;
}

Bytes ReadRaw(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<int> SplitNumbers(const std::string& s)
{
    std::vector<int> Out;
    std::stringstream ss(s);
    std::string n;
    while (std::getline(ss, n, ','))
        Out.push_back(std::stoi(n));
    return Out;
}

// Where the player's tag rules give another answer than the index (which is
// a plain reading of each header), the expected values are set here.
struct TOverride {
    const char* Why;
    void (*Apply)(TEntry&);
};
const std::map<std::string, TOverride>& Overrides()
{
    // These two titles are stored with their quotes ("1" and "2" in
    // quotation marks, then NUL); the index lost the quotes to TSV quoting.
    static const std::map<std::string, TOverride> Map = {
        {"Mad_Max__1.sndh", {"quoted title", [](TEntry& e) { e.Title = "\"1\""; }}},
        {"Mad_Max__2.sndh", {"quoted title", [](TEntry& e) { e.Title = "\"2\""; }}},
    };
    return Map;
}

}  // namespace

TEST(SNDHCorpus, EveryFileLoadsAndReadsAsIndexed)
{
    const std::vector<TEntry> Index = ReadIndex();
    ASSERT_EQ(Index.size(), 120u) << "corpus index not found under " << CorpusDir;
    int Packed = 0;
    for (TEntry E : Index) {
        SCOPED_TRACE(E.File);
        if (auto o = Overrides().find(E.File); o != Overrides().end())
            o->second.Apply(E);
        const std::string Path = CorpusDir + "/" + E.File;
        const Bytes Raw = ReadRaw(Path);
        TArrayOfByte Data;
        ASSERT_TRUE(LoadSNDHData(Path, Data));
        if (E.Packing == "ICE") {
            ++Packed;
            ASSERT_TRUE(Raw.size() >= 4 && Raw[0] == 'I' && Raw[3] == '!');
            EXPECT_EQ(Data.size(), std::stoul(E.UnpackedSize));
        } else {
            EXPECT_TRUE(Data == Raw);
        }

        const TInfo I = ReadInfo(Data);
        ASSERT_TRUE(I.Ok);
        EXPECT_EQ(I.Title, Atari(E.Title));
        EXPECT_EQ(I.Composer, Atari(E.Composer));
        EXPECT_EQ(I.Year, Atari(E.Year));
        const int Count = E.Subsongs.empty() ? 1 : std::stoi(E.Subsongs);
        EXPECT_EQ(I.SongCount, Count);
        EXPECT_EQ(I.DefaultSong, E.DefaultSubsong.empty() ? 1 : std::stoi(E.DefaultSubsong));

        int Rate = 50;
        TPlayGen Gen = GenVBL;
        if (E.ReplayRate == "none") {
            EXPECT_EQ(I.Method.find_first_of("!T"), std::string::npos) << I.Method;
        } else {
            const std::string Tag = E.ReplayRate.substr(0, 2);
            Rate = std::stoi(E.ReplayRate.substr(2));
            Gen = Tag == "!V" ? GenVBL : static_cast<TPlayGen>(GenTA + (Tag[1] - 'A'));
            EXPECT_NE(I.Method.find(E.ReplayRate), std::string::npos) << I.Method;
        }
        EXPECT_EQ(I.Rate, Rate);
        EXPECT_EQ(I.PlayGen, Gen);

        TArrayOfInteger Lengths(static_cast<std::size_t>(Count), Rate * 300);
        const std::vector<int> Seconds = SplitNumbers(E.Time);
        for (std::size_t i = 0; i < Seconds.size() && i < Lengths.size(); ++i)
            if (Seconds[i] != 0)
                Lengths[i] = Seconds[i] * Rate;
        EXPECT_EQ(I.Lengths, Lengths);
    }
    EXPECT_EQ(Packed, 42);
}
