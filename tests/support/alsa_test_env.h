// Runs libasound against an ALSA configuration of the test's own; no sound
// card needed.
//
// Each use_* function writes a fresh temporary HOME whose .asoundrc makes the
// PCM "default" the named device, points HOME (and XDG_CONFIG_HOME) at it and
// makes libasound read its configuration again. Call it before the test opens
// a device. Use one configuration per process: ctest runs every GoogleTest case
// of a gtest_discover_tests executable in its own process, or fork().
//   use_file_device(out)      consumes instantly; every written frame lands in `out`,
//                             raw and in order, whether or not the stream ever started
//                             (libasound 1.2.8 writes it a period at a time, some periods
//                             behind; the file is complete once the device is closed)
//   use_rate_locked_device()  accepts only 48000 Hz without resampling
//   use_paced_device(opts)    consumes at the real rate (CLOCK_MONOTONIC) and appends
//                             what it consumed to opts.output; can refuse pause, a rate,
//                             writes, long periods, and report a latency beyond its queue
//   use_missing_device()      names a PCM that does not exist: opening fails as on a
//                             machine without a sound card ("No such file or directory")
// Link the target alsa_test_env. Call release_alsa_config() at the end of a test
// process so LeakSanitizer does not report libasound's configuration cache.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace alsa_test {

struct paced_options {
    std::string output;          // file the consumed frames are appended to
    bool refuse_pause = false;   // the device reports no pause support
    unsigned only_rate = 0;      // the only rate accepted; 0: any
    long accept_frames = -1;     // writes fail with EIO after this many frames; -1: never
    long max_period_bytes = 0;   // the longest period granted, in bytes; 0: 4 MiB
    long latency_frames = 0;     // the delay counts this many frames beyond the queue
};

// Each returns the new HOME directory.
std::string use_file_device(const std::string& Output);
std::string use_rate_locked_device(unsigned Rate = 48000);
std::string use_paced_device(const paced_options& Options);
std::string use_missing_device();

// A new empty directory under the system's temporary directory, removed with
// everything in it when the process ends.
std::string make_temp_dir();
// The whole content of a file (empty when it does not exist).
std::vector<uint8_t> read_file(const std::string& Path);
// Frees libasound's global configuration cache.
void release_alsa_config();

} // namespace alsa_test
