// Cost of the single-instance channel, whole-process figures:
//  - how long a second start takes from exec to exit when it hands a song to
//    the running player (median and worst of N starts);
//  - what an idle player (window open, nothing playing) costs: CPU time and
//    wake-ups of each of its threads over S seconds (from /proc).
//
//   instance_bench [starts] [idle-seconds]
//
// The player runs offscreen with a channel directory and an ALSA file device
// of its own (tests/support), so it can run beside a real player.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/ipc.h"
#include "tests/support/alsa_test_env.h"

namespace {

struct ThreadUse {
    std::string Name;
    double CpuSeconds = 0;
    long Switches = 0;
};

std::map<std::string, ThreadUse> Threads(qint64 Pid)
{
    std::map<std::string, ThreadUse> out;
    const std::string base = "/proc/" + std::to_string(Pid) + "/task";
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(base, ec)) {
        const std::string dir = task.path().string();
        ThreadUse use;
        std::ifstream(dir + "/comm") >> use.Name;
        long long ns = 0;
        std::ifstream(dir + "/schedstat") >> ns;
        use.CpuSeconds = static_cast<double>(ns) / 1e9;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                use.Switches += std::stol(line.substr(line.find(':') + 1));
        out[task.path().filename().string()] = use;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const std::string song = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/Hubbard_Rob__Goldrunner.sndh";

    const std::string dir = alsa_test::make_temp_dir();
    alsa_test::use_file_device(dir + "/out.raw");
    const QString runtime = QString::fromStdString(dir + "/run");
    mkdir(QFile::encodeName(runtime).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QUILLET_BIN, {});
    const QString socket = runtime + "/" + QString::fromLatin1(kIPCServerId);
    QElapsedTimer wait;
    wait.start();
    while (SendMessages(socket, {}, 1000) != SendResult::Sent) {
        if (wait.elapsed() > 30000 || player.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "the player did not start\n");
            return 1;
        }
        QThread::msleep(5);
    }

    // Second starts: each names the song (the player starts it, then the
    // next one stops and starts it again).
    std::vector<double> ms;
    for (int i = 0; i < starts; ++i) {
        QProcess second;
        second.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        second.start(QUILLET_BIN, {QString::fromStdString(song)});
        second.waitForFinished(30000);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        if (second.exitCode() != 0)
            std::fprintf(stderr, "second start %d ended with %d\n", i, second.exitCode());
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty())
        std::printf("second start, exec to exit: median %.1f ms, best %.1f ms, worst %.1f ms (%d starts)\n",
                    ms[ms.size() / 2], ms.front(), ms.back(), starts);

    // Idle: an existing file of another type stops the song and plays
    // nothing; let the player settle, then watch it.
    QFile none(QString::fromStdString(dir + "/none.txt"));
    none.open(QIODevice::WriteOnly);
    none.close();
    SendMessages(socket, {"?", QFile::encodeName(none.fileName()), ""});
    QThread::msleep(1000);
    const auto before = Threads(player.processId());
    QElapsedTimer idle;
    idle.start();
    QThread::msleep(static_cast<unsigned long>(idleSeconds * 1000));
    const double seconds = static_cast<double>(idle.nsecsElapsed()) / 1e9;
    const auto after = Threads(player.processId());
    double total = 0;
    for (const auto& [tid, use] : after) {
        const auto it = before.find(tid);
        if (it == before.end())
            continue;
        const double cpu = use.CpuSeconds - it->second.CpuSeconds;
        total += cpu;
        std::printf("idle thread %-16s %.4f %% of one core, %.2f wake-ups/s\n", use.Name.c_str(),
                    cpu / seconds * 100, static_cast<double>(use.Switches - it->second.Switches) / seconds);
    }
    std::printf("idle player: %.4f %% of one core over %.0f s\n", total / seconds * 100, seconds);

    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    player.waitForFinished(10000);
    alsa_test::release_alsa_config();
    std::filesystem::remove_all(dir);
    return 0;
}
