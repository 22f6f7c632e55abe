// Cost of the single-instance channel, whole-process figures:
//  - how long a second start takes from exec to exit when it hands a song to
//    the running player (median and worst of N starts);
//  - what an idle player (window open, nothing playing) costs: CPU time and
//    wake-ups of each of its threads over S seconds (from /proc);
//  - with "attacks": what other programs of the user can make the channel
//    hold: for each attack on a fresh player (its file limit 1,024), the
//    player's peak memory, its memory once what they sent is read, and the
//    time until a normal start (one song) is served, that is plays;
//  - how long closing takes (SIGTERM to the end of the process, median and
//    worst of C closes) while a song plays on the paced test device (it
//    consumes at the real rate, like a sound card) and later starts keep
//    handing the player songs.
//
//   instance_bench [starts] [idle-seconds] [closes]
//   instance_bench attacks
//
// The player runs offscreen with a channel directory and an ALSA test device
// of its own (tests/support), so it can run beside a real player.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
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

// A field of /proc/<pid>/status in MB ("VmRSS", "VmHWM").
double StatusMB(qint64 Pid, const std::string& Field)
{
    std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(Field + ":", 0) == 0)
            return std::stod(line.substr(Field.size() + 1)) / 1024.0;
    return 0;
}

int Connect(const std::string& Path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval wait{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, Path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        return fd;
    close(fd);
    return -1;
}

void SendAll(int Fd, const QByteArray& Data)
{
    for (qsizetype at = 0; at < Data.size();) {
        const ssize_t n = send(Fd, Data.constData() + at, static_cast<size_t>(Data.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        at += n;
    }
}

// Waits until the player listening at Socket accepts connections.
bool WaitForChannel(QProcess& Player, const QString& Socket)
{
    QElapsedTimer wait;
    wait.start();
    while (SendMessages(Socket, {}, 1000) != SendResult::Sent) {
        if (wait.elapsed() > 30000 || Player.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The environment of a player whose channel lives in Runtime (made here,
// private to the user), offscreen.
QProcessEnvironment PlayerEnvironment(const QString& Runtime)
{
    mkdir(QFile::encodeName(Runtime).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", Runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// One attack on a fresh player: Attack sends (and returns the connections it
// keeps open); then a normal start names the song.
void RunAttack(const char* Name, const std::function<std::vector<int>(const std::string&)>& Attack,
               const std::string& Song)
{
    const std::string dir = alsa_test::make_temp_dir();
    const std::string out = dir + "/out.raw";
    alsa_test::use_file_device(out);
    const QString runtime = QString::fromStdString(dir + "/run");
    const QProcessEnvironment env = PlayerEnvironment(runtime);
    const std::string socket = (runtime + "/" + QString::fromLatin1(kIPCServerId)).toStdString();

    // The player gets the usual limit of open files; this process needs more.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    rlimit usual = limit;
    usual.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &usual);
    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QUILLET_BIN, {});
    player.waitForStarted(10000);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (!WaitForChannel(player, QString::fromStdString(socket))) {
        std::fprintf(stderr, "%s: the player did not start\n", Name);
        player.kill();
        player.waitForFinished(10000);
        alsa_test::release_alsa_config();
        std::filesystem::remove_all(dir);
        return;
    }
    QThread::msleep(300);
    const double before = StatusMB(player.processId(), "VmRSS");

    QElapsedTimer t;
    t.start();
    std::vector<int> held = Attack(socket);
    const double attackMs = static_cast<double>(t.nsecsElapsed()) / 1e6;

    // The normal start, and the time until the song plays.
    t.restart();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QUILLET_BIN, {QString::fromStdString(Song)});
    second.waitForFinished(60000);
    const bool sentAlone = second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0;
    double servedMs = -1;
    while (t.elapsed() < 120000) {
        if (std::filesystem::exists(out) && std::filesystem::file_size(out) > 0) {
            servedMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(2);
    }
    QThread::msleep(500);
    const double peak = StatusMB(player.processId(), "VmHWM");
    const double after = StatusMB(player.processId(), "VmRSS");
    for (const int fd : held)
        close(fd);
    QThread::msleep(500);
    const double afterClose = StatusMB(player.processId(), "VmRSS");
    std::printf("%-34s sent in %7.0f ms; normal start %s, served after %7.1f ms; player memory %.1f MB "
                "before, peak %.1f MB, %.1f MB once read, %.1f MB once they closed\n",
                Name, attackMs, sentAlone ? "handed over" : "NOT handed over", servedMs, before, peak,
                after, afterClose);
    std::fflush(stdout);
    ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
    player.waitForFinished(10000);
    alsa_test::release_alsa_config();
    std::filesystem::remove_all(dir);
}

QByteArray EmptyMessages(qsizetype Count)
{
    QByteArray data;
    data.reserve(Count * 4);
    const QByteArray empty = FrameMessage(QByteArray());
    for (qsizetype i = 0; i < Count; ++i)
        data += empty;
    return data;
}

int Attacks()
{
    const std::string song = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/Hubbard_Rob__Goldrunner.sndh";
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(4096, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);

    const QByteArray flood = EmptyMessages(4 << 20);
    RunAttack("none", [](const std::string&) { return std::vector<int>(); }, song);
    RunAttack("1 connection, 4 M empty messages", [&](const std::string& Socket) {
        const int fd = Connect(Socket);
        SendAll(fd, flood);
        close(fd);
        return std::vector<int>();
    }, song);
    RunAttack("8 such connections", [&](const std::string& Socket) {
        std::vector<std::thread> senders;
        for (int i = 0; i < 8; ++i)
            senders.emplace_back([&] {
                const int fd = Connect(Socket);
                SendAll(fd, flood);
                close(fd);
            });
        for (auto& s : senders)
            s.join();
        return std::vector<int>();
    }, song);
    RunAttack("20 x 15 x 1 MiB, kept open", [&](const std::string& Socket) {
        QByteArray list;
        for (int i = 0; i < 15; ++i)
            list += FrameMessage(QByteArray(1 << 20, 'x'));
        std::vector<int> held(20);
        std::vector<std::thread> senders;
        for (int i = 0; i < 20; ++i)
            senders.emplace_back([&, i] {
                held[i] = Connect(Socket);
                SendAll(held[i], list);
            });
        for (auto& s : senders)
            s.join();
        return held;
    }, song);
    RunAttack("1,100 connections held", [&](const std::string& Socket) {
        std::vector<int> held;
        for (int i = 0; i < 1100; ++i)
            if (const int fd = Connect(Socket); fd >= 0)
                held.push_back(fd);
        return held;
    }, song);
    return 0;
}

// Close times in ms: each player plays Songs[0] for PlayMs on the paced
// device, then two senders hand it the songs in turn, as later starts do,
// and SIGTERM ends it while they send.
std::vector<double> CloseTimes(int Closes, const std::vector<std::string>& Songs, const std::string& Dir,
                               int PlayMs)
{
    alsa_test::paced_options device;
    device.output = "/dev/null";
    alsa_test::use_paced_device(device);
    const QString runtime = QString::fromStdString(Dir + "/close-run");
    const QProcessEnvironment env = PlayerEnvironment(runtime);
    const QString socket = runtime + "/" + QString::fromLatin1(kIPCServerId);

    std::vector<double> ms;
    for (int i = 0; i < Closes; ++i) {
        QProcess player;
        player.setProcessEnvironment(env);
        player.start(QUILLET_BIN, {QString::fromStdString(Songs.front())});
        if (!WaitForChannel(player, socket)) {
            std::fprintf(stderr, "close %d: the player did not start\n", i);
            continue;
        }
        QThread::msleep(static_cast<unsigned long>(PlayMs));
        std::atomic<bool> stop{false};
        std::vector<std::unique_ptr<QThread>> senders;
        for (size_t s = 0; s < 2; ++s) {
            senders.emplace_back(QThread::create([&, s] {
                for (size_t n = s; !stop; ++n) {
                    const QByteArray song = QFile::encodeName(QString::fromStdString(Songs[n % Songs.size()]));
                    if (SendMessages(socket, {"?", song, ""}, 1000) != SendResult::Sent)
                        QThread::msleep(5);
                }
            }));
            senders.back()->start();
        }
        QThread::msleep(400);
        QElapsedTimer t;
        t.start();
        ::kill(static_cast<pid_t>(player.processId()), SIGTERM);
        if (!player.waitForFinished(30000))
            std::fprintf(stderr, "close %d: the player did not end\n", i);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        stop = true;
        for (auto& s : senders)
            s->wait();
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "attacks")
        return Attacks();
    const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const int closes = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string corpus = std::string(QUILLET_SHARED_DIR) + "/corpus/sndh/";
    const std::string song = corpus + "Hubbard_Rob__Goldrunner.sndh";

    const std::string dir = alsa_test::make_temp_dir();
    alsa_test::use_file_device(dir + "/out.raw");
    const QString runtime = QString::fromStdString(dir + "/run");
    const QProcessEnvironment env = PlayerEnvironment(runtime);

    QProcess player;
    player.setProcessEnvironment(env);
    player.start(QUILLET_BIN, {});
    const QString socket = runtime + "/" + QString::fromLatin1(kIPCServerId);
    if (!WaitForChannel(player, socket)) {
        std::fprintf(stderr, "the player did not start\n");
        return 1;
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

    std::vector<double> close = CloseTimes(closes, {corpus + "Frequent__DMA__Zero_Person.sndh", song}, dir, 2000);
    std::sort(close.begin(), close.end());
    if (!close.empty())
        std::printf("close while playing and later starts send, SIGTERM to exit: median %.1f ms, best %.1f ms, "
                    "worst %.1f ms (%zu closes)\n",
                    close[close.size() / 2], close.front(), close.back(), close.size());
    alsa_test::release_alsa_config();
    std::filesystem::remove_all(dir);
    return 0;
}
