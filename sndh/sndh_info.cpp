// SNDH header tags and Atari ST text.
//
// Every tag is found by its own linear search from offset 0; the first
// occurrence of its bytes decides, wherever it lies (also inside another
// tag's text). All reads are bounded by the data; tables are bounded by the
// end of the header.
#include "sndh/sndh.h"

#include <algorithm>
#include <limits>

namespace {

// UTF-8 for the Atari ST characters 127..255 (127 first).
constexpr char16_t AtariHigh[129] = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x00DF, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3,
    0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,
    0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5,
    0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,
    0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,
    0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x00B3, 0x00AF,
};

void AppendUTF8(std::string& Out, char16_t C)
{
    if (C < 0x80) {
        Out += static_cast<char>(C);
    } else if (C < 0x800) {
        Out += static_cast<char>(0xC0 | (C >> 6));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
        Out += static_cast<char>(0xE0 | (C >> 12));
        Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
        Out += static_cast<char>(0x80 | (C & 0x3F));
    }
}

// One scan of ReadSNDHInfo: the data and the end of the tag area.
class TTagScan {
public:
    explicit TTagScan(std::span<const std::uint8_t> Data)
        : Data_(Data), Len_(static_cast<std::int64_t>(Data.size())), HeaderEnd_(Len_)
    {
    }

    std::int64_t Len() const { return Len_; }
    std::int64_t HeaderEnd() const { return HeaderEnd_; }
    void SetHeaderEnd(std::int64_t End) { HeaderEnd_ = std::min(End, Len_); }

    std::uint8_t At(std::int64_t i) const { return Data_[static_cast<std::size_t>(i)]; }
    unsigned WordAt(std::int64_t i) const { return (static_cast<unsigned>(At(i)) << 8) | At(i + 1); }

    // First offset of the 4-byte tag at positions below HeaderEnd - 4 and
    // Len - 4, or -1.
    std::int64_t FindTag4(const char* Tag) const { return Find(Tag, 4, HeaderEnd_ - 4); }

    // The text after the first "Tag", up to its NUL or the end of the data.
    std::string FindTagString(const char* Tag) const
    {
        std::int64_t i = FindTag4(Tag);
        if (i < 0)
            return std::string();
        return AtariToUTF8(TextAt(i + 4, Len_));
    }

    // The two decimal digits after the first "Tag" (positions as FindTag4),
    // or -1 when they are not two digits or are "00".
    std::int32_t FindTag2Digits(const char* Tag) const
    {
        std::int64_t i = Find(Tag, 2, HeaderEnd_ - 4);
        if (i < 0)
            return -1;
        std::uint8_t a = At(i + 2), b = At(i + 3);
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return -1;
        std::int32_t V = (a - '0') * 10 + (b - '0');
        return V == 0 ? -1 : V;
    }

    // The number after the first "Tag" at positions below HeaderEnd - 2 and
    // Len - 4: at most 8 bytes up to a NUL or the end of the data, converted
    // as a whole; -1 when that fails.
    std::int32_t FindTagNumber(const char* Tag) const
    {
        std::int64_t i = Find(Tag, 2, HeaderEnd_ - 2);
        if (i < 0)
            return -1;
        std::string_view Text = TextAt(i + 2, std::min(Len_, i + 2 + 8));
        std::int32_t V;
        return StrToInt(Text, V) ? V : -1;
    }

    // Bytes from Start up to the first NUL before Limit (exclusive).
    std::string_view TextAt(std::int64_t Start, std::int64_t Limit) const
    {
        Limit = std::min(Limit, Len_);
        if (Start >= Limit)
            return std::string_view();
        const char* Begin = reinterpret_cast<const char*>(Data_.data()) + Start;
        std::string_view Text(Begin, static_cast<std::size_t>(Limit - Start));
        return Text.substr(0, Text.find('\0'));
    }

private:
    // First i with i < Bound and i < Len - 4 where the Size bytes of Tag match.
    std::int64_t Find(const char* Tag, int Size, std::int64_t Bound) const
    {
        const std::int64_t End = std::min(Bound, Len_ - 4);
        for (std::int64_t i = 0; i < End; ++i) {
            int n = 0;
            while (n < Size && At(i + n) == static_cast<std::uint8_t>(Tag[n]))
                ++n;
            if (n == Size)
                return i;
        }
        return -1;
    }

    // Whole-text conversion to a signed 32-bit integer: optional leading
    // blanks, an optional sign, then decimal digits, or hexadecimal ones after
    // "$" or "0x"; nothing may follow and the value must fit.
    static bool StrToInt(std::string_view S, std::int32_t& Value)
    {
        std::size_t p = 0;
        while (p < S.size() && (S[p] == ' ' || S[p] == '\t'))
            ++p;
        bool Negative = false;
        if (p < S.size() && (S[p] == '+' || S[p] == '-'))
            Negative = S[p++] == '-';
        unsigned Base = 10;
        if (p < S.size() && S[p] == '$') {
            Base = 16;
            ++p;
        } else if (p + 1 < S.size() && S[p] == '0' && (S[p + 1] == 'x' || S[p + 1] == 'X')) {
            Base = 16;
            p += 2;
        }
        if (p == S.size())
            return false;
        std::int64_t V = 0;
        for (; p < S.size(); ++p) {
            char c = S[p];
            unsigned d;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (Base == 16 && c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else if (Base == 16 && c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
            V = V * Base + d;  // at most 8 characters: no 64-bit overflow
        }
        if (Negative)
            V = -V;
        if (V < std::numeric_limits<std::int32_t>::min() || V > std::numeric_limits<std::int32_t>::max())
            return false;
        Value = static_cast<std::int32_t>(V);
        return true;
    }

    std::span<const std::uint8_t> Data_;
    std::int64_t Len_;
    std::int64_t HeaderEnd_;
};

std::int32_t SaturatedProduct(std::int64_t a, std::int64_t b)
{
    std::int64_t p = a * b;  // both operands fit in 32 bits
    p = std::clamp<std::int64_t>(p, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(p);
}

// Appends Tag and, unless it is negative, the decimal Value to the method
// text, one blank before them when the text is not empty.
void AppendMethod(std::string& Method, const char* Tag, std::int32_t Value)
{
    if (!Method.empty())
        Method += ' ';
    Method += Tag;
    if (Value >= 0)
        Method += std::to_string(Value);
}

}  // namespace

std::string AtariToUTF8(std::string_view S)
{
    std::string Out;
    Out.reserve(S.size());
    for (char c : S) {
        auto b = static_cast<std::uint8_t>(c);
        if (b < 32)
            Out += '_';
        else if (b == 32)
            AppendUTF8(Out, 0x00A0);
        else if (b < 127)
            Out += c;
        else
            AppendUTF8(Out, AtariHigh[b - 127]);
    }
    return Out;
}

bool ReadSNDHInfo(std::span<const std::uint8_t> Data,
                  std::string& Composer, std::string& Title, std::string& Ripper,
                  std::string& Conversion, std::string& Year, std::string& Method,
                  std::int32_t& SongCount, std::int32_t& DefaultSong, std::int32_t& Rate,
                  TPlayGen& PlayGen, TArrayOfInteger& Lengths, TArrayOfString& Names,
                  bool& MuMo)
{
    TTagScan Scan(Data);
    if (Scan.FindTag4("SNDH") < 0)
        return false;

    const std::int64_t HDNS = Scan.FindTag4("HDNS");
    const bool HasHDNS = HDNS >= 0;
    Scan.SetHeaderEnd(HasHDNS ? HDNS : 200);
    const std::int64_t HeaderEnd = Scan.HeaderEnd();

    Composer = Scan.FindTagString("COMM");
    Title = Scan.FindTagString("TITL");
    Ripper = Scan.FindTagString("RIPP");
    Conversion = Scan.FindTagString("CONV");
    Year = HasHDNS ? Scan.FindTagString("YEAR") : std::string();

    SongCount = std::max<std::int32_t>(Scan.FindTag2Digits("##"), 1);

    Method.clear();
    const std::int32_t V = Scan.FindTag2Digits("!V");
    if (V > 0) {
        Rate = V;
        PlayGen = GenVBL;
        AppendMethod(Method, "!V", V);
    }
    static const char* const TimerTags[4] = {"TA", "TB", "TC", "TD"};
    for (int t = 0; t < 4; ++t) {
        const std::int32_t N = Scan.FindTagNumber(TimerTags[t]);
        if (N > 0 && N <= MaxReplayRate) {
            Rate = N;
            PlayGen = static_cast<TPlayGen>(GenTA + t);
            AppendMethod(Method, TimerTags[t], N);
            break;
        }
    }

    const std::size_t Count = static_cast<std::size_t>(SongCount);
    Lengths.assign(Count, SaturatedProduct(Rate, 300));
    Names.assign(Count, std::string());
    DefaultSong = 1;

    if (HasHDNS) {
        // A table starts 4 bytes after its tag and must end before "HDNS".
        const std::int64_t TableBytes = 4 + 2 * static_cast<std::int64_t>(SongCount);

        const std::int64_t T = Scan.FindTag4("TIME");
        if (T >= 0 && T + TableBytes <= HeaderEnd) {
            for (std::size_t i = 0; i < Count; ++i) {
                const unsigned W = Scan.WordAt(T + 4 + 2 * static_cast<std::int64_t>(i));
                if (W != 0)
                    Lengths[i] = SaturatedProduct(W, Rate);
            }
        }

        std::int64_t P = Scan.FindTag4("!#SN");
        if (P < 0)
            P = Scan.FindTag4("#!SN");
        if (P < 0)
            P = Scan.FindTag4("!#ST");
        if (P >= 0 && P + TableBytes <= HeaderEnd) {
            for (std::size_t i = 0; i < Count; ++i) {
                const std::int64_t S = P + Scan.WordAt(P + 4 + 2 * static_cast<std::int64_t>(i));
                // A name ends at its NUL, at the latest where "HDNS" starts.
                const std::string_view Text = Scan.TextAt(S, HeaderEnd);
                if (!Text.empty())
                    Names[i] = AtariToUTF8(Text);
            }
        }

        std::int32_t D = Scan.FindTagNumber("!#");
        if (D == -1)
            D = Scan.FindTagNumber("#!");
        if (D >= 1 && D <= SongCount)
            DefaultSong = D;
    }

    MuMo = Scan.FindTag4("MuMo") >= 0;
    if (MuMo)
        AppendMethod(Method, "MuMo", -1);
    return true;
}
