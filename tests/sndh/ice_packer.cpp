/*
 * Packs a byte array into an ICE file for tests. ICEPack walks the data from its end to its start,
 * asks TMatchFinder for back-references into bytes it has already covered, and passes each literal
 * run and match to TICEStreamWriter. The writer keeps a reversed buffer in which prefix-coded bit
 * fields, packed into bit bytes added only when needed, are interleaved with raw literal bytes;
 * Finish turns the buffer around. ICEFile then adds a header with both sizes. In picture mode the
 * tail of the data first goes through PictureInverse; an optional TCodeStats counts each code
 * used.
 */
#include "ice_packer.h"

#include <algorithm>
#include <stdexcept>

namespace icetest {

// Counters are summed, except MaxLiteral, which keeps the larger of the two values.
void TCodeStats::Add(const TCodeStats& o)
{
    NoLiteral += o.NoLiteral;
    LiteralOne += o.LiteralOne;
    for (int i = 0; i < 5; ++i) {
        LiteralEntry[i] += o.LiteralEntry[i];
        LengthClass[i] += o.LengthClass[i];
    }
    Offset2Short += o.Offset2Short;
    Offset2Long += o.Offset2Long;
    for (int i = 0; i < 3; ++i)
        OffsetClass[i] += o.OffsetClass[i];
    OffsetMinusOne += o.OffsetMinusOne;
    MaxLiteral = std::max(MaxLiteral, o.MaxLiteral);
    OverlapCopies += o.OverlapCopies;
}

TICEStreamWriter::TICEStreamWriter(int FirstByteBits, TCodeStats* Stats) : Stats_(Stats)
{
    if (FirstByteBits < 0 || FirstByteBits > 7)
        throw std::invalid_argument("FirstByteBits");
    // The marker bit sits just below the FirstByteBits free bits of the first bit byte. For
    // example, 3 gives 0x10, so bits land at positions 7, 6 and 5, and the byte is full when Pos_
    // reaches 4.
    Rev_.push_back(static_cast<std::uint8_t>(1u << (7 - FirstByteBits)));  // the marker
    Cur_ = 0;
    Pos_ = 7;
    Stop_ = 7 - FirstByteBits;
}

void TICEStreamWriter::Bit(unsigned b)
{
    // Literal bytes may have been pushed since Cur_ was set, so the new bit byte goes after them
    // in Rev_. Cur_ is an index, so later literal pushes never move the place where bits are
    // written.
    if (Pos_ == Stop_) {
        // The depacker loads the next byte below only when it needs this bit.
        Rev_.push_back(0);
        Cur_ = Rev_.size() - 1;
        Pos_ = 7;
        Stop_ = -1;
    }
    if (b & 1)
        Rev_[Cur_] = static_cast<std::uint8_t>(Rev_[Cur_] | (1u << Pos_));
    --Pos_;
}

void TICEStreamWriter::Bits(unsigned Value, int n)
{
    for (int i = n - 1; i >= 0; --i)
        Bit((Value >> i) & 1);
}

void TICEStreamWriter::NoLiteral()
{
    Bit(0);
    if (Stats_)
        ++Stats_->NoLiteral;
}

// 33037 is the largest length the 15-bit entry can reach: 270 + 32767.
void TICEStreamWriter::LiteralCode(std::size_t Length)
{
    if (Length < 1 || Length > 33037)
        throw std::invalid_argument("literal length");
    Bit(1);
    if (Length == 1) {
        Bit(0);
        if (Stats_)
            ++Stats_->LiteralOne;
        return;
    }
    Bit(1);
    struct E {
        int Bits;
        unsigned Escape;
        unsigned Base;
    };
    // Tried from entry 4 to entry 0: lengths 2..4, 5..7, 8..14, 15..269 and 270..33037. Each
    // earlier entry's all-ones value is the escape to the next. For example, length 10 is written
    // as 11, 11, 11, then 010 in 3 bits.
    static const E Table[5] = {{15, 32767, 270}, {8, 255, 15}, {3, 7, 8}, {2, 3, 5}, {2, 3, 2}};
    for (int e = 4; e >= 0; --e) {
        const unsigned v = static_cast<unsigned>(Length) - Table[e].Base;
        // Entry 0 has no escape; the range check in the caller keeps v within 15 bits.
        if (e == 0 || v < Table[e].Escape) {
            Bits(v, Table[e].Bits);
            if (Stats_)
                ++Stats_->LiteralEntry[e];
            return;
        }
        Bits(Table[e].Escape, Table[e].Bits);
    }
}

void TICEStreamWriter::Literal(const std::uint8_t* Run, std::size_t Length)
{
    LiteralCode(Length);
    // The run is pushed last byte first, so Finish puts it back in order.
    for (std::size_t i = Length; i-- > 0;)
        Rev_.push_back(Run[i]);
    if (Stats_)
        Stats_->MaxLiteral = std::max<long>(Stats_->MaxLiteral, static_cast<long>(Length));
}

void TICEStreamWriter::RawBytes(const Bytes& b)
{
    for (std::size_t i = b.size(); i-- > 0;)
        Rev_.push_back(b[i]);
}

// Prefix codes 0, 10, 110+1 bit, 1110+2 bits and 1111+10 bits cover lengths 2, 3, 4..5, 6..9 and
// 10..1033.
void TICEStreamWriter::LengthCode(int Length)
{
    if (Length == 2) {
        Bit(0);
    } else if (Length == 3) {
        Bits(0b10, 2);
    } else if (Length <= 5) {
        Bits(0b110, 3);
        Bits(static_cast<unsigned>(Length - 4), 1);
    } else if (Length <= 9) {
        Bits(0b1110, 4);
        Bits(static_cast<unsigned>(Length - 6), 2);
    } else if (Length <= 1033) {
        Bits(0b1111, 4);
        Bits(static_cast<unsigned>(Length - 10), 10);
    } else {
        throw std::invalid_argument("match length");
    }
    if (Stats_) {
        // Class indices count down from length 2 (index 4) to the 10-bit class (index 0).
        const int k = Length == 2 ? 4 : Length == 3 ? 3 : Length <= 5 ? 2 : Length <= 9 ? 1 : 0;
        ++Stats_->LengthClass[k];
    }
}

void TICEStreamWriter::MatchCode(int Length, int Offset)
{
    LengthCode(Length);
    if (Length == 2) {
        // Length 2 has its own offset codes: 1 followed by 9 bits for 63..574, or 0 followed by 6
        // bits for -1..62.
        if (Offset >= 63 && Offset <= 574) {
            Bit(1);
            Bits(static_cast<unsigned>(Offset - 63), 9);
            if (Stats_)
                ++Stats_->Offset2Long;
        } else if (Offset >= -1 && Offset <= 62) {
            Bit(0);
            Bits(static_cast<unsigned>(Offset + 1), 6);
            if (Stats_)
                ++Stats_->Offset2Short;
        } else {
            throw std::invalid_argument("offset for length 2");
        }
        return;
    }
    int j;
    // Longer matches use 10+5 bits, 0+8 bits or 11+12 bits, covering offsets -1..4382 in total. j
    // is the stats index of the class that was used.
    if (Offset >= -1 && Offset <= 30) {
        Bits(0b10, 2);
        Bits(static_cast<unsigned>(Offset + 1), 5);
        j = 1;
    } else if (Offset >= 31 && Offset <= 286) {
        Bit(0);
        Bits(static_cast<unsigned>(Offset - 31), 8);
        j = 2;
    } else if (Offset >= 287 && Offset <= 4382) {
        Bits(0b11, 2);
        Bits(static_cast<unsigned>(Offset - 287), 12);
        j = 0;
    } else {
        throw std::invalid_argument("offset");
    }
    if (Stats_) {
        ++Stats_->OffsetClass[j];
        if (Offset == -1)
            ++Stats_->OffsetMinusOne;
    }
}

void TICEStreamWriter::Match(int Length, int Distance)
{
    // Source start = destination start + Distance = Dst + Offset.
    if (Stats_ && Distance < Length)
        ++Stats_->OverlapCopies;
    // With distance 1 and length 3 or more, Distance - Length is -2 or lower, which no offset
    // class can encode, so offset -1 is written instead. With length 2, Distance - Length already
    // equals -1.
    if (Length > 2 && Distance == 1)
        MatchCode(Length, -1);
    else
        MatchCode(Length, Distance - Length);
}

void TICEStreamWriter::Picture(bool On, int Count)
{
    Bit(On ? 1 : 0);
    if (!On)
        return;
    if (Count < 0) {
        Bit(0);
    } else {
        Bit(1);
        Bits(static_cast<unsigned>(Count), 16);
    }
}

// Rev_ was built back to front, so reversing it gives the stream in file order.
Bytes TICEStreamWriter::Finish() const
{
    return Bytes(Rev_.rbegin(), Rev_.rend());
}

// Data is taken by value, and the caller's bytes are left untouched. Groups are 8-byte blocks
// counted back from the end of the data.
Bytes PictureInverse(Bytes Data, std::size_t Groups)
{
    if (Groups * 8 > Data.size())
        throw std::invalid_argument("picture groups");
    for (std::size_t g = 0; g < Groups; ++g) {
        // Group g covers the 8 bytes ending 8*g bytes before the end.
        const std::size_t Base = Data.size() - 8 * (g + 1);
        unsigned P[4], W[4] = {0, 0, 0, 0};
        for (int p = 0; p < 4; ++p)
            P[p] = (static_cast<unsigned>(Data[Base + 2 * p]) << 8) | Data[Base + 2 * p + 1];
        // Word w is read w-th from the top; bit t of a plane (from the top)
        // came from word t / 4, bit 15 - 4 * (t % 4) - plane.
        for (int w = 0; w < 4; ++w)
            for (int n = 0; n < 4; ++n)
                for (int p = 0; p < 4; ++p)
                    if ((P[p] >> (15 - (4 * w + n))) & 1)
                        W[w] |= 1u << (15 - 4 * n - p);
        for (int w = 0; w < 4; ++w) {
            // Words are written back in reverse order: W[0] goes to the last word of the group.
            const std::size_t a = Base + 6 - 2 * static_cast<std::size_t>(w);
            Data[a] = static_cast<std::uint8_t>(W[w] >> 8);
            Data[a + 1] = static_cast<std::uint8_t>(W[w]);
        }
    }
    return Data;
}

namespace {

constexpr int MaxLength = 1033;
constexpr int MaxDistance = 4382 + MaxLength;
constexpr std::size_t MaxLiteralRun = 33037;

struct TMatch {
    int Length = 0;
    int Distance = 0;
};

// Matches at position P (everything at P and above is done) by distance,
// found through chains of the 2-byte key ending at each position.
class TMatchFinder {
public:
    // Head_ maps each 2-byte key to the lowest inserted end position with that key, and Prev_
    // links each position to the next higher one. A walk along a chain therefore visits distances
    // in increasing order.
    explicit TMatchFinder(const Bytes& Data)
        : Data_(Data), Head_(65536, -1), Prev_(Data.size() + 1, -1), Inserted_(static_cast<long>(Data.size()) + 1)
    {
    }

    // All valid (length, distance) choices at P, longest first per distance.
    std::vector<TMatch> Candidates(long P, int MinLength, bool StopAtLongest)
    {
        // Inserts every end position from the last one inserted down to P+1. Positions below 2
        // have no 2-byte key and are skipped.
        while (Inserted_ > P + 1) {
            --Inserted_;
            if (Inserted_ >= 2) {
                const unsigned k = Key(Inserted_);
                Prev_[static_cast<std::size_t>(Inserted_)] = Head_[k];
                Head_[k] = Inserted_;
            }
        }
        std::vector<TMatch> Out;
        if (P < 2)
            return Out;
        auto Consider = [&](int D) {
            const long Limit = std::min<long>(P, MaxLength);
            int M = 0;
            // Compares backwards from P-1 against the bytes D above, at most min(P, 1033) bytes,
            // so the match never runs below index 0.
            while (M < Limit && Data_[static_cast<std::size_t>(P - 1 - M)] == Data_[static_cast<std::size_t>(P - 1 - M + D)])
                ++M;
            // Apart from distance 1, the length is capped at D so that source and destination
            // never overlap. A length of 3 or more must also keep D - length within 4382.
            int Best = 0;
            if (D == 1)
                Best = M;
            else if (std::min(M, D) >= std::max(3, D - 4382))
                Best = std::min(M, D);
            // If no length of 3 or more fits, length 2 is still valid up to distance 576, which is
            // offset 574.
            if (Best < 3 && M >= 2 && D <= 576)
                Best = 2;
            if (Best >= 2 && Best >= MinLength)
                Out.push_back({Best, D});
            // Returns true when this distance already reaches the longest length possible at P, so
            // no other distance can do better.
            return Best == std::min<long>(P, MaxLength);
        };
        // Distance 1 reads the byte at index P, which must exist.
        if (P + 1 <= static_cast<long>(Data_.size()) && Consider(1) && StopAtLongest)
            return Out;
        int Steps = 0;
        for (long e = Head_[Key(P)]; e >= 0 && Steps < 128; e = Prev_[static_cast<std::size_t>(e)]) {
            // After ICEPack backs P up to Forced and then takes a match, the chains can hold
            // positions at or below the new P+1, and this test drops them.
            if (e <= P + 1)  // distance 1 is tried above; e <= P is not above P
                continue;
            const long D = e - P;
            if (D > MaxDistance)
                break;
            ++Steps;
            if (Consider(static_cast<int>(D)) && StopAtLongest)
                break;
        }
        return Out;
    }

private:
    unsigned Key(long e) const
    {
        return (static_cast<unsigned>(Data_[static_cast<std::size_t>(e - 2)]) << 8) | Data_[static_cast<std::size_t>(e - 1)];
    }

    const Bytes& Data_;
    std::vector<long> Head_;
    std::vector<long> Prev_;
    long Inserted_;
};

// A valid length for distance D no longer than Max, chosen at random.
int RandomLength(const TMatch& m, std::mt19937& Rng)
{
    std::vector<int> Choices;
    for (int L = 2; L <= m.Length; ++L) {
        // m.Length itself always passes this test when m came from Candidates, so Choices is never
        // empty.
        const bool Ok = m.Distance == 1 || (L == 2 ? m.Distance <= 576 : (L <= m.Distance && m.Distance - L <= 4382));
        if (Ok)
            Choices.push_back(L);
    }
    return Choices[std::uniform_int_distribution<std::size_t>(0, Choices.size() - 1)(Rng)];
}

}  // namespace

Bytes ICEPack(const Bytes& Input, const TPackOptions& Options, TCodeStats* Stats)
{
    std::size_t Groups = 0;
    // A negative PictureCount means 4000 groups, which is 32000 bytes; otherwise the count is
    // PictureCount+1.
    if (Options.Picture)
        Groups = Options.PictureCount < 0 ? 4000 : static_cast<std::size_t>(Options.PictureCount) + 1;
    const Bytes Data = Options.Picture ? PictureInverse(Input, Groups) : Input;

    TICEStreamWriter W(Options.FirstByteBits, Stats);
    TMatchFinder Finder(Data);
    // P marks the lowest position already encoded; everything from P to the end is done.
    long P = static_cast<long>(Data.size());
    while (P > 0) {
        // Collect a literal run until a match is taken.
        const long RunTop = P;
        long Forced = -1;  // lowest position of the run where any match exists
        TMatch ForcedMatch;
        TMatch Chosen;
        while (P > 0) {
            // Without a random source the search stops at the first distance that reaches the
            // longest possible length.
            const std::vector<TMatch> All = Finder.Candidates(P, 2, Options.Random == nullptr);
            if (!All.empty()) {
                Forced = P;
                ForcedMatch = *std::max_element(All.begin(), All.end(),
                                                [](const TMatch& a, const TMatch& b) { return a.Length < b.Length; });
                std::vector<TMatch> Wanted;
                for (const TMatch& m : All)
                    if (m.Length >= Options.MinMatch)
                        Wanted.push_back(m);
                if (!Wanted.empty()) {
                    if (Options.Random) {
                        TMatch m = Wanted[std::uniform_int_distribution<std::size_t>(0, Wanted.size() - 1)(*Options.Random)];
                        m.Length = RandomLength(m, *Options.Random);
                        Chosen = m;
                    } else {
                        Chosen = ForcedMatch;
                    }
                    break;
                }
            }
            // A run that has reached 33037 bytes cannot grow. It is cut back to the lowest
            // position where some match existed, using that position's longest match even if it is
            // shorter than MinMatch.
            if (static_cast<std::size_t>(RunTop - P) == MaxLiteralRun) {
                // A literal run must be followed by a match: end the run
                // where the last match was possible.
                if (Forced < 0)
                    throw std::runtime_error("test packer: no match within a maximal literal run");
                P = Forced;
                Chosen = ForcedMatch;
                break;
            }
            --P;
        }
        const std::size_t Run = static_cast<std::size_t>(RunTop - P);
        // An empty run is still written, as a single 0 bit, before the next match.
        if (Run == 0)
            W.NoLiteral();
        else
            W.Literal(Data.data() + P, Run);
        // Reaching position 0 ends the stream with a literal run, and no match follows it.
        if (P == 0)
            break;
        W.Match(Chosen.Length, Chosen.Distance);
        P -= Chosen.Length;
    }
    W.Picture(Options.Picture, Options.PictureCount);
    return ICEFile(W.Finish(), static_cast<std::int32_t>(Input.size()), Options.Trailing);
}

Bytes ICEFile(const Bytes& Stream, std::int32_t UnpackedLength, std::size_t Trailing)
{
    Bytes File = {'I', 'C', 'E', '!'};
    auto Put32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            File.push_back(static_cast<std::uint8_t>(v >> s));
    };
    // The size field counts the stream plus the 12 header bytes: magic, this field and the
    // unpacked length.
    Put32(static_cast<std::uint32_t>(Stream.size() + 12));
    Put32(static_cast<std::uint32_t>(UnpackedLength));
    File.insert(File.end(), Stream.begin(), Stream.end());
    // Trailing bytes follow a simple pattern of 0xA5 XOR the index, truncated to 8 bits.
    for (std::size_t i = 0; i < Trailing; ++i)
        File.push_back(static_cast<std::uint8_t>(0xA5 ^ i));
    return File;
}

}  // namespace icetest
