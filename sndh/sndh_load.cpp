// Music file loading and ICE! 2.4 depacking.
//
// The packed stream is read backwards from its last byte with a one-byte bit
// buffer (most significant bit first, a marker 1 bit below the last data bit)
// and the output is written backwards from its end: optional literal runs
// copied straight from the stream, back-references into the output already
// written, then an optional bit-plane pass over the top of the output.
//
// Every index is checked before it is used; a stream that would reach outside
// the packed bytes or the output is a damaged file.
#include "sndh/sndh.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

EInOutError::EInOutError(const std::string& FileName, const std::string& Reason)
    : std::runtime_error(FileName.empty() ? Reason : FileName + ": " + Reason),
      FileName_(FileName), Reason_(Reason)
{
}

namespace {

// Literal run lengths, tried from the last entry to the first.
struct TICELiteralCode {
    std::uint8_t Bits;
    std::int32_t Escape;
    std::int16_t Base;
};
constexpr TICELiteralCode ICELiteralTable[5] = {
    {15, 32767, 270}, {8, 255, 15}, {3, 7, 8}, {2, 3, 5}, {2, 3, 2},
};

// Match lengths, indexed by 4 - (leading 1 bits, at most 4); -1: no extra bits.
struct TICELengthCode {
    std::int8_t Bits;
    std::int16_t Base;
};
constexpr TICELengthCode ICELengthTable[5] = {
    {10, 8}, {2, 4}, {1, 2}, {-1, 1}, {-1, 0},
};

// Offsets of matches longer than 2, indexed by 2 - (leading 1 bits, at most 2).
constexpr std::uint8_t ICEOffsetBits[3] = {12, 5, 8};
constexpr std::int16_t ICEOffsetBase[3] = {287, -1, 31};

// Raised inside the depacker when the stream reaches outside its bounds.
struct TDamaged {};

class TICEDepacker {
public:
    TICEDepacker(std::span<const std::uint8_t> Packed, std::span<std::uint8_t> Data)
        : Packed_(Packed), Data_(Data)
    {
        Src_ = static_cast<std::int64_t>(Packed_.size()) - 1;
        BitBuffer_ = Packed_[static_cast<std::size_t>(Src_)];
        Dst_ = static_cast<std::int64_t>(Data_.size());
    }

    void Run()
    {
        ICEDepack();
        PicturePass();
    }

private:
    unsigned ICEGetBit()
    {
        unsigned Bit = BitBuffer_ >> 7;
        BitBuffer_ = static_cast<std::uint8_t>(BitBuffer_ << 1);
        if (BitBuffer_ == 0) {
            // Only the marker was left: load the next byte below.
            if (Src_ <= 0)
                throw TDamaged{};
            --Src_;
            std::uint8_t Byte = Packed_[static_cast<std::size_t>(Src_)];
            BitBuffer_ = static_cast<std::uint8_t>((Byte << 1) + Bit);
            Bit = Byte >> 7;
        }
        return Bit;
    }

    unsigned ICEGetBits(unsigned N)
    {
        unsigned Value = 0;
        for (unsigned i = 0; i < N; ++i)
            Value = ((Value << 1) | ICEGetBit()) & 0xFFFF;
        return Value;
    }

    void ICEDepack()
    {
        while (Dst_ > 0) {
            if (ICEGetBit() == 1)
                CopyLiteral(LiteralLength());
            if (Dst_ > 0)
                CopyMatch();
        }
    }

    std::int64_t LiteralLength()
    {
        if (ICEGetBit() == 0)
            return 1;
        unsigned Value = 0;
        int Entry = 4;
        for (; Entry >= 0; --Entry) {
            Value = ICEGetBits(ICELiteralTable[Entry].Bits);
            if (static_cast<std::int32_t>(Value) != ICELiteralTable[Entry].Escape)
                break;
        }
        if (Entry < 0)
            Entry = 0;
        return static_cast<std::int64_t>(Value) + ICELiteralTable[Entry].Base;
    }

    void CopyLiteral(std::int64_t Length)
    {
        if (Length > Src_ || Length > Dst_)
            throw TDamaged{};
        Src_ -= Length;
        Dst_ -= Length;
        std::memcpy(Data_.data() + Dst_, Packed_.data() + Src_, static_cast<std::size_t>(Length));
    }

    void CopyMatch()
    {
        int k = 4;
        while (k > 0 && ICEGetBit() == 1)
            --k;
        const TICELengthCode& Code = ICELengthTable[k];
        std::int64_t Extra = (Code.Bits < 0 ? 0 : ICEGetBits(static_cast<unsigned>(Code.Bits))) + Code.Base;

        std::int64_t Offset;
        if (Extra != 0) {
            int j = 2;
            while (j > 0 && ICEGetBit() == 1)
                --j;
            Offset = static_cast<std::int64_t>(ICEGetBits(ICEOffsetBits[j])) + ICEOffsetBase[j];
            if (Offset < 0)
                Offset -= Extra;
        } else if (ICEGetBit() == 1) {
            Offset = static_cast<std::int64_t>(ICEGetBits(9)) + 63;
        } else {
            Offset = static_cast<std::int64_t>(ICEGetBits(6)) - 1;
        }

        // Destination Data[Dst - Extra - 2 .. Dst - 1], source Data[S - Extra - 1 .. S].
        // By construction S >= Dst, so the source is output already written
        // (or, when S == Dst, being written just above: a run-length fill).
        const std::int64_t Length = Extra + 2;
        const std::int64_t S = Dst_ + Extra + Offset + 1;
        if (Length > Dst_ || S >= static_cast<std::int64_t>(Data_.size()) || S < Dst_)
            throw TDamaged{};
        std::uint8_t* Out = Data_.data();
        for (std::int64_t i = 0; i < Length; ++i)
            Out[Dst_ - 1 - i] = Out[S - i];
        Dst_ -= Length;
    }

    void PicturePass()
    {
        if (ICEGetBit() == 0)
            return;
        unsigned Count = 3999;
        if (ICEGetBit() == 1)
            Count = ICEGetBits(16);
        const std::int64_t Groups = static_cast<std::int64_t>(Count) + 1;
        if (Groups * 8 > static_cast<std::int64_t>(Data_.size()))
            throw TDamaged{};

        std::uint8_t* Out = Data_.data();
        std::int64_t Dst = static_cast<std::int64_t>(Data_.size());
        for (std::int64_t g = 0; g < Groups; ++g) {
            unsigned P[4] = {0, 0, 0, 0};
            for (int w = 0; w < 4; ++w) {
                Dst -= 2;
                unsigned W = (static_cast<unsigned>(Out[Dst]) << 8) | Out[Dst + 1];
                for (int n = 0; n < 4; ++n)
                    for (int p = 0; p < 4; ++p) {
                        P[p] = ((P[p] << 1) | ((W >> 15) & 1)) & 0xFFFF;
                        W = (W << 1) & 0xFFFF;
                    }
            }
            for (int p = 0; p < 4; ++p) {
                Out[Dst + 2 * p] = static_cast<std::uint8_t>(P[p] >> 8);
                Out[Dst + 2 * p + 1] = static_cast<std::uint8_t>(P[p]);
            }
        }
    }

    std::span<const std::uint8_t> Packed_;
    std::span<std::uint8_t> Data_;
    std::int64_t Src_ = 0;  // index of the byte last loaded into BitBuffer_
    std::int64_t Dst_ = 0;  // everything at Dst_ and above is final
    std::uint8_t BitBuffer_ = 0;
};

std::int32_t ReadBE32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p[0]) << 24) |
                                     (static_cast<std::uint32_t>(p[1]) << 16) |
                                     (static_cast<std::uint32_t>(p[2]) << 8) | p[3]);
}

bool IsICE(std::span<const std::uint8_t> Bytes)
{
    return Bytes.size() >= 4 && Bytes[0] == 'I' && Bytes[1] == 'C' && Bytes[2] == 'E' && Bytes[3] == '!';
}

// The depacking core of LoadSNDHData; FileName only labels the errors.
bool Depack(std::span<const std::uint8_t> File, TArrayOfByte& Data, const std::string& FileName)
{
    if (File.size() < 4)
        throw EInOutError(FileName, "file shorter than 4 bytes");
    if (!IsICE(File)) {
        Data.assign(File.begin(), File.end());
        return true;
    }
    if (File.size() < 8)
        throw EInOutError(FileName, "ICE! header cut short");
    const std::int64_t PackedLength = ReadBE32(File.data() + 4);
    if (PackedLength > static_cast<std::int64_t>(File.size()))
        return false;
    if (File.size() < 12)
        throw EInOutError(FileName, "ICE! header cut short");
    const std::int64_t UnpackedLength = ReadBE32(File.data() + 8);
    if (PackedLength < 13 || UnpackedLength < 0 || UnpackedLength > MaxUnpackedLength)
        return false;

    TArrayOfByte Out(static_cast<std::size_t>(UnpackedLength));
    try {
        TICEDepacker(File.subspan(12, static_cast<std::size_t>(PackedLength - 12)), Out).Run();
    } catch (const TDamaged&) {
        return false;
    }
    Data.swap(Out);
    return true;
}

// Reads a whole regular file. Throws EInOutError on every failure.
TArrayOfByte ReadWholeFile(const std::string& FileName)
{
    struct TFd {
        int fd;
        ~TFd()
        {
            if (fd >= 0)
                ::close(fd);
        }
    };
    // O_NONBLOCK: opening a FIFO or a device returns at once instead of waiting
    // for the other side; fstat below refuses them. Regular files read as ever.
    TFd F{::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (F.fd < 0)
        throw EInOutError(FileName, std::strerror(errno));
    struct stat St {};
    if (::fstat(F.fd, &St) != 0)
        throw EInOutError(FileName, std::strerror(errno));
    if (S_ISDIR(St.st_mode))
        throw EInOutError(FileName, std::strerror(EISDIR));
    if (!S_ISREG(St.st_mode))
        throw EInOutError(FileName, "not a regular file");
    if (St.st_size > MaxMusicFileSize)
        throw EInOutError(FileName, "file too large");

    TArrayOfByte Bytes(static_cast<std::size_t>(St.st_size));
    std::size_t Done = 0;
    while (Done < Bytes.size()) {
        ssize_t n = ::read(F.fd, Bytes.data() + Done, Bytes.size() - Done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError(FileName, std::strerror(errno));
        }
        if (n == 0)
            throw EInOutError(FileName, "read past end of file");
        Done += static_cast<std::size_t>(n);
    }
    int fd = F.fd;
    F.fd = -1;
    if (::close(fd) != 0)
        throw EInOutError(FileName, std::strerror(errno));
    return Bytes;
}

}  // namespace

bool DepackSNDHData(std::span<const std::uint8_t> FileBytes, TArrayOfByte& Data)
{
    return Depack(FileBytes, Data, std::string());
}

bool LoadSNDHData(const std::string& FileName, TArrayOfByte& Data)
{
    const TArrayOfByte File = ReadWholeFile(FileName);
    return Depack(File, Data, FileName);
}
