// Upper-case hexadecimal numbers for the machine's log texts.
#pragma once

#include <cstdint>
#include <string>

// Appends Value in upper-case hexadecimal with at least Digits digits, zero-padded (what
// printf's "%0*X" gives), without the formatting machinery: the DMA sound registers log a text
// at every access.
inline void AppendHex(std::string& Text, uint32_t Value, int Digits)
{
    char buf[8];
    int n = 0;
    do {
        buf[n++] = "0123456789ABCDEF"[Value & 15];
        Value >>= 4;
    } while (Value != 0);
    if (Digits > n)
        Text.append(static_cast<size_t>(Digits - n), '0');
    while (n > 0)
        Text += buf[--n];
}

inline std::string Hex(uint32_t Value, int Digits)
{
    std::string text;
    AppendHex(text, Value, Digits);
    return text;
}
