// Writes small fuzz seeds made by the test packer into the directory given as
// the only argument: packed files that use every code, the picture pass and
// damaged variants, and plain headers with every tag.
#include "ice_packer.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

using namespace icetest;
using namespace std::string_literals;

namespace {

void Write(const std::string& Dir, const std::string& Name, const Bytes& b)
{
    std::ofstream f(Dir + "/" + Name, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes FromString(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed dir>\n", argv[0]);
        return 2;
    }
    const std::string Dir = argv[1];
    // A fixed seed makes every run write the same seeds.
    std::mt19937 Rng(7);

    // One header carrying the tags the info tests use, a non-ASCII byte in the composer, and
    // name-table offsets that count from "!#SN".
    const std::string Header = "\x60\x00\x00\x10\x60\x00\x00\x12\x4e\x75\x4e\x75SNDHCOMMA\x82uthor\0TITLTitle\0"s +
                               "RIPPr\0CONVc\0YEAR1990\0##03\0!V50\0TC200\0!#02\0"s +
                               "TIME\0\x10\0\0\0\x05!#SN\0\x0a\0\x0c\0\x0e" "A\0B\0C\0MuMoHDNS\0\0"s;
    Bytes Plain = FromString(Header);
    // Adds bytes after the header, so the data does not end at the tags.
    for (int i = 0; i < 200; ++i)
        Plain.push_back(static_cast<std::uint8_t>(i * 7));
    Write(Dir, "seed_plain_header", Plain);

    TPackOptions Random;
    Random.Random = &Rng;
    Write(Dir, "seed_ice_header", ICEPack(Plain, Random));

    Bytes Words;
    const char* Dict[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta "};
    // Repeated dictionary words give the packer long matches to find.
    while (Words.size() < 6000)
        for (const char* c = Dict[Rng() % 6]; *c; ++c)
            Words.push_back(static_cast<std::uint8_t>(*c));
    Write(Dir, "seed_ice_words", ICEPack(Words, Random));

    TPackOptions Pic;
    Pic.Picture = true;
    Pic.PictureCount = 20;
    // The same text again, this time through the picture pass.
    Write(Dir, "seed_ice_picture", ICEPack(Words, Pic));

    Bytes Zeros(3000, 0);
    Zeros[0] = 1;
    Write(Dir, "seed_ice_fill", ICEPack(Zeros));

    Bytes Noise(1500);
    for (auto& b : Noise)
        b = static_cast<std::uint8_t>(Rng());
    TPackOptions NoMatch;
    // No match can reach 2000 bytes in 1500 bytes of input, so the packer emits only literals.
    NoMatch.MinMatch = 2000;
    NoMatch.FirstByteBits = 3;
    NoMatch.Trailing = 5;
    Write(Dir, "seed_ice_literal", ICEPack(Noise, NoMatch));
    return 0;
}
