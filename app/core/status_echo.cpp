// Status texts on a stream (see status_echo.h).
#include "app/core/status_echo.h"

void TStatusEcho::Print(const std::string& Text)
{
    if (Text.empty() || Printed.count(Text) != 0)
        return;
    if (Printed.size() >= MaxRemembered)
        Printed.clear();
    Printed.insert(Text);
    std::string line = "quillet: ";
    for (const char c : Text) {
        const auto u = static_cast<unsigned char>(c);
        line += u < 0x20 || u == 0x7F ? '?' : c;
    }
    line += '\n';
    // One write a line, so lines of other writers do not cut into it.
    std::fwrite(line.data(), 1, line.size(), Out);
    std::fflush(Out);
}
