// Upper-case hexadecimal numbers for the machine's log texts.
#pragma once

#include <cstdint>
#include <string>

// Value in upper-case hexadecimal with at least Digits digits, zero-padded (what printf's "%0*X"
// gives), without the formatting machinery: the DMA sound registers log a text at every access.
inline std::string Hex(uint32_t Value, int Digits)
{
    char buf[8];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[Value & 15];
        Value >>= 4;
    } while (Value != 0);
    std::string text(Digits > n ? static_cast<size_t>(Digits - n) : 0, '0');
    while (n > 0)
        text += buf[--n];
    return text;
}
