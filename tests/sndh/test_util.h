// Helpers shared by the sndh tests.
#pragma once

#include "sndh/sndh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace sndhtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes FromString(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A file in a per-process scratch directory, removed when it goes.
class TTempFile {
public:
    explicit TTempFile(const Bytes& Content)
    {
        static std::atomic<int> Counter{0};
        std::string DirName = "sndh_tests_", FileName = "f";
        DirName += std::to_string(::getpid());
        FileName += std::to_string(Counter++);
        FileName += ".sndh";
        const auto Dir = std::filesystem::temp_directory_path() / DirName;
        std::filesystem::create_directories(Dir);
        Path_ = (Dir / FileName).string();
        std::ofstream f(Path_, std::ios::binary);
        f.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
    }
    ~TTempFile()
    {
        std::error_code e;
        std::filesystem::remove(Path_, e);
        std::filesystem::remove(std::filesystem::path(Path_).parent_path(), e);  // once empty
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Path() const { return Path_; }

private:
    std::string Path_;
};

// Everything ReadSNDHInfo reports, with the caller's defaults of the player.
struct TInfo {
    bool Ok = false;
    std::string Composer, Title, Ripper, Conversion, Year, Method;
    std::int32_t SongCount = 1, DefaultSong = 1, Rate = 50;
    TPlayGen PlayGen = GenVBL;
    TArrayOfInteger Lengths{15000};
    TArrayOfString Names{""};
    bool MuMo = false;
};

inline TInfo ReadInfo(const Bytes& Data, TInfo In = {})
{
    In.Ok = ReadSNDHInfo(Data, In.Composer, In.Title, In.Ripper, In.Conversion, In.Year, In.Method, In.SongCount,
                         In.DefaultSong, In.Rate, In.PlayGen, In.Lengths, In.Names, In.MuMo);
    return In;
}

// UTF-8 of ASCII text as AtariToUTF8 gives it: spaces become no-break spaces.
inline std::string Atari(const std::string& Ascii)
{
    std::string Out;
    for (char c : Ascii) {
        if (c == ' ')
            Out += "\xC2\xA0";
        else
            Out += c;
    }
    return Out;
}

}  // namespace sndhtest
