// The status bar's texts as lines on a stream, for a window that nobody can
// see (Qt's offscreen and minimal platforms): there the window prints every
// text it shows as one line "quillet: <text>" on standard error.
//
// A text printed once is not printed again. The machine's trace messages
// repeat a few texts many times a second (a DMA song writes its sound
// registers on every vertical blank), so each of them prints one line instead
// of flooding the terminal. A clear ("") prints nothing. Control characters
// (a line break in a file name, an escape sequence) print as "?", so a text
// stays one line and cannot steer the terminal.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_set>

class TStatusEcho {
public:
    explicit TStatusEcho(std::FILE* Out) : Out(Out) {}

    void Print(const std::string& Text);

    // Beyond this many different texts the ones printed are forgotten (and
    // may print again): memory stays flat on a song whose traces never repeat.
    static constexpr size_t MaxRemembered = 4096;

private:
    std::FILE* Out;
    std::unordered_set<std::string> Printed;
};
