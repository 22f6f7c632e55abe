/*
 * Builds ALSA configurations for tests. Each use_* call writes an .asoundrc into a fresh directory
 * from make_temp_dir, repoints HOME and XDG_CONFIG_HOME at it, and drops libasound's cached
 * configuration so that the next open reads the new file. Every directory made is recorded in one
 * process-wide list under a mutex and deleted when that static is destroyed in the process that
 * built it. quoted escapes the paths and module names placed in the configuration text.
 */
#include "tests/support/alsa_test_env.h"

#include <alsa/asoundlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace alsa_test {

namespace {

// Every directory made by make_temp_dir, removed when the process that made
// it ends (a forked child that calls exit leaves its parent's alone).
struct temp_dirs {
    std::mutex lock;
    std::vector<std::string> paths;
    // Holds the pid at the first call of made_dirs, since the static is built then.
    pid_t owner = getpid();
    ~temp_dirs()
    {
        if (getpid() != owner)
            return;
        std::error_code ec;
        for (const std::string& p : paths)
            std::filesystem::remove_all(p, ec);
    }
};

temp_dirs& made_dirs()
{
    static temp_dirs dirs;
    return dirs;
}

std::string use_config(const std::string& Asoundrc)
{
    const std::string home = make_temp_dir();
    std::ofstream(home + "/.asoundrc") << Asoundrc;
    setenv("HOME", home.c_str(), 1);
    // XDG_CONFIG_HOME is moved inside the new directory as well, away from the real user's.
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    // Read again on the next open, in case an earlier configuration was loaded.
    snd_config_update_free_global();
    return home;
}

std::string quoted(const std::string& Text)
{
    // Escapes quote and backslash for the configuration syntax, so a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : Text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

std::string make_temp_dir()
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place, so templ ends up
    // holding the created path.
    std::string templ = std::string(base && *base ? base : "/tmp") + "/quillet-alsa-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    temp_dirs& dirs = made_dirs();
    const std::lock_guard<std::mutex> hold(dirs.lock);
    dirs.paths.push_back(templ);
    return templ;
}

std::vector<uint8_t> read_file(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    // A missing file gives an empty vector, since the stream fails at once.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string use_file_device(const std::string& Output)
{
    return use_config("pcm.!default {\n"
                      "  type file\n"
                      "  slave.pcm null\n"
                      "  file " + quoted(Output) + "\n"
                      "  format raw\n"
                      "}\n");
}

std::string use_rate_locked_device(unsigned Rate)
{
    return use_config("pcm.!default {\n"
                      "  type plug\n"
                      "  slave { pcm null; rate " + std::to_string(Rate) + " }\n"
                      "}\n");
}

std::string use_paced_device(const paced_options& Options)
{
    std::string conf = "pcm_type.paced { lib " + quoted(QUILLET_PACED_PCM_MODULE) + " }\n"
                       "pcm.!default {\n"
                       "  type paced\n"
                       "  file " + quoted(Options.output) + "\n";
    if (Options.refuse_pause)
        conf += "  refuse_pause true\n";
    if (Options.only_rate)
        conf += "  rate " + std::to_string(Options.only_rate) + "\n";
    // Unlike the other options, 0 is written here, since only -1 means no limit.
    if (Options.accept_frames >= 0)
        conf += "  accept_frames " + std::to_string(Options.accept_frames) + "\n";
    if (Options.max_period_bytes > 0)
        conf += "  max_period_bytes " + std::to_string(Options.max_period_bytes) + "\n";
    if (Options.latency_frames > 0)
        conf += "  latency_frames " + std::to_string(Options.latency_frames) + "\n";
    return use_config(conf + "}\n");
}

std::string use_missing_device()
{
    return use_config("pcm.!default \"quillet_no_such_pcm\"\n");
}

void release_alsa_config()
{
    snd_config_update_free_global();
}

} // namespace alsa_test
