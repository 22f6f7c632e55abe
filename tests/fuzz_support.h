// Shared by the libFuzzer targets: invariant checks and a memory-backed file
// that the loaders open by name, so their whole path runs.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant violated: %s\n", what);
        std::abort();
    }
}

// Replaces the memory file's contents with Size bytes from Data; answers its
// path.
inline const char* WriteMemFile(const std::uint8_t* Data, std::size_t Size)
{
    static int fd = -1;
    static char path[64];
    if (fd < 0) {
        fd = memfd_create("fuzz_input", 0);
        Check(fd >= 0, "memfd_create");
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    Check(ftruncate(fd, 0) == 0, "ftruncate");
    if (Size > 0)
        Check(pwrite(fd, Data, Size, 0) == static_cast<ssize_t>(Size), "pwrite");
    return path;
}
