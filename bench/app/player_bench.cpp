// What playing costs: the player's CPU use, memory and the time its GUI
// thread spends in one timer tick, on the paced test device (it consumes at
// the real rate, like a sound card, so the pump works as it does for a user).
//
//   player_bench [seconds] [song ...]
//
// For each song (default: one sound-chip song and one DMA-sound song of the
// corpus), two runs of Seconds each (default 60):
// - window: the main window offscreen in a child process of this program,
//   its timer replaced by one that calls the same handler and times it;
//   prints the longest, 99th-percentile and mean tick, the time of the
//   start (load and first fill), and CPU and peak RSS of that process;
// - program: build/app/quillet offscreen with the song on its command line,
//   ended after Seconds; prints its CPU use and peak RSS. It runs on a
//   single-instance channel of its own (a private runtime directory), so it
//   becomes a player itself and never hands the song to a player the user runs.
#include <QApplication>
#include <QSignalBlocker>
#include <QTimer>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "tests/support/alsa_test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const timeval& T)
{
    return static_cast<double>(T.tv_sec) + static_cast<double>(T.tv_usec) * 1e-6;
}

double CpuSeconds(const rusage& U)
{
    return Seconds(U.ru_utime) + Seconds(U.ru_stime);
}

// In a child process: the window plays Song for Length seconds.
int RunWindow(const std::string& Song, double Length)
{
    int argc = 1;
    char name[] = "player_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    // The first paint (fonts, style) is start-up, not playing.
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        usleep(10000);
    }

    // The bench's timer below calls the window's handler and times it; it
    // alone pumps. The window's own timer never reaches the player, though
    // every start runs it again.
    const QSignalBlocker timedTicksOnly(form.Timer1);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto startBegin = Clock::now();
    form.OpenAndPlay(Song);
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - startBegin).count();
    if (!form.Player().Playing) {
        std::fprintf(stderr, "%s: does not play: %s\n", Song.c_str(),
                     form.StatusBar1->currentMessage().toStdString().c_str());
        return 1;
    }

    form.Timer1->stop();  // nor does it wake the process for nothing
    std::vector<double> ticks;
    QTimer timer;
    timer.setInterval(PumpIntervalMs);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const auto t0 = Clock::now();
        form.Timer1Timer();
        ticks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    });
    timer.start();
    const auto wall0 = Clock::now();
    QTimer::singleShot(static_cast<int>(Length * 1000), &app, &QApplication::quit);
    app.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    const size_t longestAt = static_cast<size_t>(std::max_element(ticks.begin(), ticks.end()) - ticks.begin());
    std::vector<double> sorted = ticks;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : ticks)
        sum += t;
    const double cpu = CpuSeconds(after) - CpuSeconds(before);
    std::printf("  window : %zu ticks, longest %.2f ms (tick %zu), 99%% %.2f ms, mean %.3f ms; start %.1f ms; "
                "CPU %.2f %% of one core (%.2f s in %.1f s); peak RSS %.1f MB; %s\n",
                ticks.size(), sorted.empty() ? 0.0 : sorted.back(), longestAt,
                sorted.empty() ? 0.0 : sorted[sorted.size() * 99 / 100], ticks.empty() ? 0.0 : sum / ticks.size(),
                startMs, 100.0 * cpu / wall, cpu, wall, after.ru_maxrss / 1024.0,
                form.Player().Playing ? "playing" : "stopped");
    return 0;
}

// The program itself with Song on its command line, ended after Length
// seconds; RuntimeDir holds its single-instance channel.
void RunProgram(const std::string& Song, double Length, const std::string& RuntimeDir)
{
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("XDG_RUNTIME_DIR", RuntimeDir.c_str(), 1);
        execl(QUILLET_BIN, QUILLET_BIN, Song.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Sleeps the whole length unless the program ends before.
    int status = 0;
    rusage u{};
    const auto end = t0 + std::chrono::duration<double>(Length);
    pid_t ended = 0;
    while ((ended = wait4(pid, &status, WNOHANG, &u)) == 0 && Clock::now() < end)
        usleep(20000);
    if (ended == 0) {
        kill(pid, SIGTERM);
        wait4(pid, &status, 0, &u);
    } else {
        std::printf("  program: ended by itself after %.1f s (%s %d): the figures are not the player's\n",
                    std::chrono::duration<double>(Clock::now() - t0).count(),
                    WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("  program: CPU %.2f %% of one core (user %.2f s, sys %.2f s in %.1f s); peak RSS %.1f MB\n",
                100.0 * CpuSeconds(u) / wall, Seconds(u.ru_utime), Seconds(u.ru_stime), wall, u.ru_maxrss / 1024.0);
}

}  // namespace

int main(int argc, char** argv)
{
    double length = 60;
    std::vector<std::string> songs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i == 1 && a.find_first_not_of("0123456789.") == std::string::npos)
            length = std::atof(a.c_str());
        else
            songs.push_back(a);
    }
    if (songs.empty()) {
        const std::string dir = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/";
        songs = {dir + "Hubbard_Rob__Warhawk.sndh", dir + "Frequent__DMA__Glitre.sndh"};
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    alsa_test::paced_options device;
    device.output = "/dev/null";
    alsa_test::use_paced_device(device);
    const std::string runtime = alsa_test::make_temp_dir() + "/run";
    if (mkdir(runtime.c_str(), 0700) != 0) {
        std::perror(runtime.c_str());
        return 1;
    }

    for (const std::string& song : songs) {
        std::printf("%s (%.0f s on the paced device)\n", song.c_str(), length);
        const pid_t pid = fork();
        if (pid == 0)
            _exit(RunWindow(song, length));
        int status = 0;
        waitpid(pid, &status, 0);
        RunProgram(song, length, runtime);
    }
    return 0;
}
