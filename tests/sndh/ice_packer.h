// A small ICE! 2.4 packer for the tests.
//
// The depacker reads its stream backwards, so the packer works in the
// depacker's order: it walks the data from its end to its start, chooses
// literal runs and back-references, and lays the stream out from its last
// byte towards its first. Two layers:
// - TICEStreamWriter emits raw codes (literal runs, matches with a given
//   length and offset, the picture-pass flag) without judging them, so tests
//   can also build damaged streams;
// - ICEPack parses real data into valid codes and gives a complete file.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace icetest {

using Bytes = std::vector<std::uint8_t>;

// How often each code was written (to show that a test set reaches them all).
struct TCodeStats {
    long NoLiteral = 0;
    long LiteralOne = 0;
    std::array<long, 5> LiteralEntry{};  // literal-table entry that ended the code
    std::array<long, 5> LengthClass{};   // k of the length table (4: length 2)
    long Offset2Short = 0;               // length 2, 6-bit offset
    long Offset2Long = 0;                // length 2, 9-bit offset
    std::array<long, 3> OffsetClass{};   // j of the offset tables (length > 2)
    long OffsetMinusOne = 0;             // length > 2 with offset -1 (run-length fill)
    long MaxLiteral = 0;                 // longest literal run written
    long OverlapCopies = 0;              // matches whose source overlaps the destination

    void Add(const TCodeStats& o);
};

class TICEStreamWriter {
public:
    // FirstByteBits: data bits held by the stream's last byte (0..7); the
    // marker bit sits right below them.
    explicit TICEStreamWriter(int FirstByteBits = 7, TCodeStats* Stats = nullptr);

    void Bit(unsigned b);
    void Bits(unsigned Value, int n);  // most significant first

    // No literal run before the next match.
    void NoLiteral();
    // A literal run: Run holds the output bytes in address order.
    void Literal(const std::uint8_t* Run, std::size_t Length);
    // Literal flag and length code only (no bytes), for damaged streams.
    void LiteralCode(std::size_t Length);
    // A back-reference with the raw offset value the depacker computes
    // (before its -1 special case); Length 2..1033.
    void MatchCode(int Length, int Offset);
    // A back-reference by distance: the source starts Distance bytes above
    // the destination. Distance 1 (or >= Length) for lengths above 2.
    void Match(int Length, int Distance);
    // Picture pass flag; Count < 0: the default 4000 groups.
    void Picture(bool On, int Count = -1);
    // Raw bytes placed below the current bit byte (damaged streams).
    void RawBytes(const Bytes& b);

    Bytes Finish() const;  // the packed stream in file order

private:
    void LengthCode(int Length);

    Bytes Rev_;  // Rev_[i] is the stream's byte i places from its end
    std::size_t Cur_ = 0;
    int Pos_ = 7;
    int Stop_ = 0;  // Pos_ value at which the current bit byte is full
    TCodeStats* Stats_;
};

struct TPackOptions {
    bool Picture = false;
    int PictureCount = -1;    // -1: the default count (4000 groups)
    int FirstByteBits = 7;
    int MinMatch = 2;         // shortest match the parser takes by choice
    std::mt19937* Random = nullptr;  // pick random valid matches instead of the longest
    std::size_t Trailing = 0; // bytes appended after the packed length
};

// The bit-plane transform the picture pass undoes, applied to the top
// 8 * Groups bytes.
Bytes PictureInverse(Bytes Data, std::size_t Groups);

// Packs Data into a complete ICE! file.
Bytes ICEPack(const Bytes& Data, const TPackOptions& Options = {}, TCodeStats* Stats = nullptr);

// An ICE! file around a packed stream.
Bytes ICEFile(const Bytes& Stream, std::int32_t UnpackedLength, std::size_t Trailing = 0);

}  // namespace icetest
