// Two real quillet processes offscreen, each test with a channel directory and
// an ALSA file device of its own: later starts hand their command lines to the
// running player and end; the player plays what they name.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/core/player.h"
#include "app/ipc.h"
#include "player_test_util.h"

using namespace player_test;

namespace {

constexpr char kSong1[] = "Hubbard_Rob__Goldrunner.sndh";
constexpr char kSong2[] = "Dma-Sc__Superstar.sndh";

// Canonical, as a process started there finds its current directory.
std::string CorpusDir()
{
    return QDir(QUILLET_SHARED_DIR "/corpus/sndh").canonicalPath().toStdString();
}

// The frames the render tool makes for the first Seconds of Song.
QByteArray Reference(const std::string& Song, int Seconds, const std::string& Dir)
{
    QProcess render;
    const QString wav = QString::fromStdString(Dir + "/ref.wav");
    render.start(QUILLET_RENDER, {"--seconds", QString::number(Seconds), QString::fromStdString(Song), wav});
    EXPECT_TRUE(render.waitForFinished(60000));
    QFile f(wav);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll().mid(44);
}

class Instances : public ::testing::Test {
protected:
    std::string Dir = alsa_test::make_temp_dir();
    QString Runtime = QString::fromStdString(Dir + "/run");
    QString Socket = Runtime + "/" + QString::fromLatin1(kIPCServerId);
    std::string Out = Dir + "/out.raw";
    QProcess Player;
    QByteArray Trace;  // the player's standard error

    void SetUp() override
    {
        ASSERT_EQ(mkdir(QFile::encodeName(Runtime).constData(), 0700), 0);
        if (!std::filesystem::exists(CorpusDir() + "/" + kSong1) ||
            !std::filesystem::exists(CorpusDir() + "/" + kSong2))
            GTEST_SKIP() << "corpus missing";
        alsa_test::use_file_device(Out);
    }
    void TearDown() override
    {
        if (Player.state() != QProcess::NotRunning) {
            Player.kill();
            Player.waitForFinished(10000);
        }
        alsa_test::release_alsa_config();
        std::filesystem::remove_all(Dir);
    }

    QProcessEnvironment Environment(const char* Platform = "offscreen") const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", Runtime);
        env.insert("QT_QPA_PLATFORM", Platform);
        env.insert("QT_LOGGING_RULES", "quillet.ipc.debug=true");
        return env;
    }
    void StartPlayer(const QStringList& Args)
    {
        Player.setProcessEnvironment(Environment());
        Player.setWorkingDirectory(QString::fromStdString(Dir));
        Player.start(QUILLET_BIN, Args);
        ASSERT_TRUE(Player.waitForStarted(60000));
    }
    // Waits until the player accepts connections.
    void WaitForChannel()
    {
        QElapsedTimer t;
        t.start();
        while (SendMessages(Socket, {}, 1000) != SendResult::Sent) {
            ASSERT_EQ(Player.state(), QProcess::Running) << Player.readAllStandardError().toStdString();
            ASSERT_LT(t.elapsed(), 30000) << "the player never listened";
            QThread::msleep(5);
        }
    }
    // Runs a later start; it must not need a display: any attempt to open a
    // window would fail on the missing platform and abort the process.
    struct Run {
        int Status;
        qint64 Ms;
        QByteArray Err;
    };
    Run Second(const QStringList& Args, const QString& Cwd)
    {
        QProcess second;
        second.setProcessEnvironment(Environment("no-such-platform"));
        second.setWorkingDirectory(Cwd);
        QElapsedTimer t;
        t.start();
        second.start(QUILLET_BIN, Args);
        EXPECT_TRUE(second.waitForFinished(30000));
        const qint64 ms = t.elapsed();
        return {second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1, ms,
                second.readAllStandardError()};
    }
    // The trace lines of messages the player read, in order.
    QStringList Read()
    {
        Trace += Player.readAllStandardError();
        QStringList read;
        for (const QByteArray& line : Trace.split('\n'))
            if (line.startsWith("quillet.ipc: read "))
                read << QString::fromUtf8(line.mid(18));
        return read;
    }
    bool WaitForRead(int Count, int Ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while (Read().size() < Count) {
            if (t.elapsed() > Ms || Player.state() != QProcess::Running)
                return false;
            Player.waitForReadyRead(50);
        }
        return true;
    }
    // Waits until the device received Frames; true when it did.
    bool WaitForSound(const QByteArray& Frames, int Ms = 60000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < Ms) {
            const QByteArray heard = Heard();
            const qsizetype at = heard.indexOf(Frames);
            if (at >= 0 && at % 4 == 0)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QByteArray Heard() const
    {
        QFile f(QString::fromStdString(Out));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The limit only ends a player that never ends.
    void Quit()
    {
        ::kill(pid_t(Player.processId()), SIGTERM);
        ASSERT_TRUE(Player.waitForFinished(60000));
        EXPECT_EQ(Player.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(Player.exitCode(), 0);
        Trace += Player.readAllStandardError();
        // The listener's event loop ran: no toolkit complaint about it.
        EXPECT_FALSE(Trace.contains("QEventLoop")) << Trace.toStdString();
    }
};

QString Quoted(const QString& S)
{
    return u'"' + S + u'"';
}

TEST_F(Instances, ASecondStartHandsOverItsRelativeNamesAndEnds)
{
    const std::string song1 = CorpusDir() + "/" + kSong1;
    const std::string song2 = CorpusDir() + "/" + kSong2;
    StartPlayer({QString::fromStdString(song1)});
    WaitForChannel();
    ASSERT_TRUE(WaitForSound(Reference(song1, 1, Dir)));

    // From the corpus directory, which the player's names are not relative to;
    // the last existing name wins.
    const Run r = Second({kSong1, "missing.sndh", kSong2}, QString::fromStdString(CorpusDir()));
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    std::printf("second start ended after %lld ms\n", static_cast<long long>(r.Ms));
    RecordProperty("second_start_ms", static_cast<int>(r.Ms));

    ASSERT_TRUE(WaitForRead(5)) << Trace.toStdString();
    const QString dir = QString::fromStdString(CorpusDir());
    EXPECT_EQ(Read().join(u'|').toStdString(),
              QStringList({Quoted("?"), Quoted(dir + "/" + kSong1), Quoted(dir + "/missing.sndh"),
                           Quoted(dir + "/" + kSong2), Quoted("")})
                  .join(u'|')
                  .toStdString());
    EXPECT_TRUE(WaitForSound(Reference(song2, 2, Dir))) << "the player did not play the second song";
    Quit();
    EXPECT_FALSE(QFile::exists(Socket));
}

// A name that is not UTF-8 (as old archives' names in Latin-1 are) reaches the
// running player byte for byte and plays.
TEST_F(Instances, ANameThatIsNotUTF8IsHandedOverAsItIs)
{
    const std::string song2 = CorpusDir() + "/" + kSong2;
    const std::string odd = Dir + "/caf\xe9.sndh";
    std::filesystem::copy_file(song2, odd);
    StartPlayer({});
    WaitForChannel();
    // Started with the raw bytes (a QProcess argument is text).
    const QByteArray runtime = QFile::encodeName(Runtime);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("XDG_RUNTIME_DIR", runtime.constData(), 1);
        setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
        char* const args[] = {const_cast<char*>(QUILLET_BIN), const_cast<char*>(odd.c_str()), nullptr};
        execv(QUILLET_BIN, args);
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(WaitForSound(Reference(song2, 2, Dir))) << Trace.toStdString();
    Quit();
}

TEST_F(Instances, OwnArgumentsAreReadAsGivenEvenWhenTheToolkitKnowsThem)
{
    // "-style" is an option like any other to the player and is skipped; the
    // name after it is a file to play, not the toolkit's style.
    const std::string song1 = CorpusDir() + "/" + kSong1;
    StartPlayer({"-style", QString::fromStdString(song1)});
    WaitForChannel();
    EXPECT_TRUE(WaitForSound(Reference(song1, 1, Dir))) << "the named song did not play";
    Quit();
}

TEST_F(Instances, ASecondStartWithoutArgumentsSendsV)
{
    StartPlayer({});
    WaitForChannel();
    const Run r = Second({}, QDir::tempPath());
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    ASSERT_TRUE(WaitForRead(1)) << Trace.toStdString();
    EXPECT_EQ(Read().join(u'|').toStdString(), Quoted("-v").toStdString());
    Quit();
}

TEST_F(Instances, MessagesOfStartUpWaitForTheEventLoop)
{
    // Sent the moment the socket appears, while the player is still building
    // its window and reading its own command line: the list is kept until
    // the event loop runs, after the player's own list.
    const std::string song1 = CorpusDir() + "/" + kSong1;
    const std::string song2 = CorpusDir() + "/" + kSong2;
    StartPlayer({QString::fromStdString(song1)});
    QElapsedTimer t;
    t.start();
    SendResult sent;
    while ((sent = SendMessages(Socket, {"?", QByteArray::fromStdString(song2), ""}, 1000)) != SendResult::Sent) {
        ASSERT_LT(t.elapsed(), 30000);
        ASSERT_EQ(Player.state(), QProcess::Running);
        QThread::usleep(200);
    }
    ASSERT_TRUE(WaitForRead(3)) << Trace.toStdString();
    // The song sent last plays last: nothing of the player's own song comes
    // after it.
    const QByteArray second = Reference(song2, 2, Dir);
    ASSERT_TRUE(WaitForSound(second));
    const QByteArray first = Reference(song1, 1, Dir).mid(OutputRate / 10 * 4);
    const QByteArray heard = Heard();
    EXPECT_EQ(heard.indexOf(first, heard.indexOf(second)), -1);
    Quit();
}

TEST_F(Instances, OfStartsAtTheSameMomentOneBecomesThePlayer)
{
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 4; ++i) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(Environment());
        starts.back()->start(QUILLET_BIN, {});
    }
    // The later starts end once the first to listen has taken their "-v";
    // that one plays on. How long the starts take is the machine's business
    // (a loaded one takes seconds): the limit only ends a test whose starts
    // never settle, as when two become players and both stay.
    const auto stillRunning = [&starts] {
        return std::count_if(starts.begin(), starts.end(),
                             [](const auto& p) { return p->state() != QProcess::NotRunning; });
    };
    QElapsedTimer t;
    t.start();
    while (stillRunning() > 1 && t.elapsed() < 90000)
        for (auto& p : starts)
            p->waitForFinished(20);
    ASSERT_EQ(stillRunning(), 1) << "not one player";
    for (auto& p : starts) {
        if (p->state() == QProcess::NotRunning) {
            EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            continue;
        }
        // The player read the three later starts' messages, and nothing else.
        QByteArray trace;
        while (trace.count("quillet.ipc: read ") < 3 && t.elapsed() < 90000 && p->state() == QProcess::Running) {
            p->waitForReadyRead(100);
            trace += p->readAllStandardError();
        }
        ::kill(pid_t(p->processId()), SIGTERM);
        EXPECT_TRUE(p->waitForFinished(30000));
        trace += p->readAllStandardError();
        EXPECT_EQ(trace.count("quillet.ipc: read "), 3) << trace.toStdString();
        EXPECT_EQ(trace.count("quillet.ipc: read \"-v\""), 3) << trace.toStdString();
    }
}

TEST_F(Instances, AStaleSocketDoesNotStopAStart)
{
    // What a player that crashed leaves: a socket file nobody listens on.
    const QByteArray name = QFile::encodeName(Socket);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, name.constData());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);

    StartPlayer({});
    WaitForChannel();
    const Run r = Second({}, QDir::tempPath());
    EXPECT_EQ(r.Status, 0) << r.Err.toStdString();
    ASSERT_TRUE(WaitForRead(1)) << Trace.toStdString();
    Quit();
}

TEST_F(Instances, WithoutAChannelThePlayerStillPlays)
{
    // The runtime directory is open to others, there is no cache directory
    // in the home and the fallback is not private: no channel, and the player
    // says so and plays.
    const QString open = QString::fromStdString(Dir + "/open");
    ASSERT_EQ(mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(mkdir(QFile::encodeName(open + "/quillet-" + QString::number(geteuid())).constData(), 0755), 0);
    const QString noCache = QString::fromStdString(Dir + "/not-a-directory");
    QFile(noCache).open(QIODevice::WriteOnly);
    QProcessEnvironment env = Environment();
    env.insert("XDG_RUNTIME_DIR", open);
    env.insert("XDG_CACHE_HOME", noCache);
    ASSERT_TRUE(QFile::link(noCache, env.value("HOME") + "/.cache"));
    env.insert("TMPDIR", open);
    Player.setProcessEnvironment(env);
    const std::string song1 = CorpusDir() + "/" + kSong1;
    Player.start(QUILLET_BIN, {QString::fromStdString(song1)});
    ASSERT_TRUE(Player.waitForStarted(60000));
    ASSERT_TRUE(WaitForSound(Reference(song1, 1, Dir)));
    Quit();
    EXPECT_TRUE(Trace.contains("single-instance channel unavailable")) << Trace.toStdString();
}

// Where nobody sees the window (offscreen, minimal) its status texts go to
// stderr too, each once: a name skipped from the command line, then, on a
// machine without a sound card, the device that did not open and where the
// README says what to do.
TEST_F(Instances, WhereTheWindowIsUnseenItsTextsGoToStderr)
{
    alsa_test::use_missing_device();
    const std::string missing = Dir + "/missing.sndh";
    const QByteArray skipped = QByteArray("quillet: ") + missing.c_str() + ": no such file\n";
    const QByteArray failed = "quillet: No such file or directory digsound_open\n";
    const QByteArray note = QByteArray("quillet: ") + NoDeviceNote + "\n";
    for (const char* platform : {"offscreen", "minimal"}) {
        SCOPED_TRACE(platform);
        Trace.clear();
        Player.setProcessEnvironment(Environment(platform));
        Player.start(QUILLET_BIN, {QString::fromStdString(missing),
                                   QString::fromStdString(CorpusDir() + "/" + kSong1)});
        ASSERT_TRUE(Player.waitForStarted(60000));
        QElapsedTimer t;
        t.start();
        while (!Trace.contains(note) && Player.state() == QProcess::Running && t.elapsed() < 60000) {
            Player.waitForReadyRead(50);
            Trace += Player.readAllStandardError();
        }
        Quit();
        const std::string trace = Trace.toStdString();
        EXPECT_EQ(Trace.count(skipped), 1) << trace;
        EXPECT_EQ(Trace.count(failed + note), 1) << trace;
        EXPECT_EQ(Trace.count(failed), 1) << trace;
        EXPECT_LT(Trace.indexOf(skipped), Trace.indexOf(failed)) << trace;
        EXPECT_TRUE(Heard().isEmpty());
    }
}

TEST_F(Instances, AnotherUsersStartRunsItsOwnPlayer)
{
    if (geteuid() != 0 || QStandardPaths::findExecutable("setpriv").isEmpty())
        GTEST_SKIP() << "needs root and setpriv to start a process as another user";
    StartPlayer({});
    WaitForChannel();
    // The other user is pointed at this user's channel on purpose.
    const QString theirs = QString::fromStdString(alsa_test::make_temp_dir());
    ASSERT_EQ(chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    QProcess other;
    QProcessEnvironment env = Environment();
    env.insert("TMPDIR", theirs);
    env.insert("HOME", theirs);
    other.setProcessEnvironment(env);
    other.setWorkingDirectory("/");
    other.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", QUILLET_BIN});
    ASSERT_TRUE(other.waitForStarted(60000));
    // It becomes a player of its own: its channel appears in its home.
    const QString otherSocket =
        theirs + "/.cache/quillet-" + QSysInfo::machineHostName() + "/" + QString::fromLatin1(kIPCServerId);
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(otherSocket) && t.elapsed() < 30000 && other.state() == QProcess::Running)
        QThread::msleep(20);
    EXPECT_TRUE(QFile::exists(otherSocket)) << other.readAllStandardError().toStdString();
    ::kill(pid_t(other.processId()), SIGTERM);
    EXPECT_TRUE(other.waitForFinished(60000));
    std::filesystem::remove_all(theirs.toStdString());
    Quit();
    EXPECT_TRUE(Read().isEmpty()) << Trace.toStdString();
}

TEST_F(Instances, ClosingWhileLaterStartsSendEndsCleanly)
{
    const std::string song2 = CorpusDir() + "/" + kSong2;
    StartPlayer({});
    WaitForChannel();
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&] {
            while (!stop && SendMessages(Socket, {"?", QByteArray::fromStdString(song2), ""}, 1000) == SendResult::Sent) {
            }
        });
    ASSERT_TRUE(WaitForRead(30)) << Trace.toStdString();
    // The senders go on until the player has ended: a close that waited for
    // their queue to empty would never come, and Quit would fail.
    QElapsedTimer t;
    t.start();
    Quit();
    const qint64 ms = t.elapsed();
    stop = true;
    for (auto& s : senders)
        s.join();
    std::printf("closed under load in %lld ms\n", static_cast<long long>(ms));
    // Nothing was interpreted once the window had gone.
    const qsizetype closed = Trace.indexOf("quillet.ipc: window closed");
    ASSERT_GE(closed, 0) << Trace.toStdString();
    EXPECT_EQ(Trace.indexOf("quillet.ipc: read ", closed), -1);
    EXPECT_FALSE(QFile::exists(Socket));
}

// The tools that start a player of their own (the screenshot script, the
// playing benchmark) run it on a channel of their own: the player the user
// already runs, on the user's channel, is left alone and keeps its song.
TEST_F(Instances, ToolsWithAPlayerOfTheirOwnLeaveTheUsersPlayerAlone)
{
    const std::string song1 = CorpusDir() + "/" + kSong1;
    const std::string song2 = CorpusDir() + "/" + kSong2;
    StartPlayer({QString::fromStdString(song1)});
    WaitForChannel();
    ASSERT_TRUE(WaitForSound(Reference(song1, 1, Dir)));
    // The tools see the user's environment: the same runtime directory.
    QProcessEnvironment env = Environment();
    int ran = 0;

    bool screenshotTools = true;
    for (const char* tool : {"Xvfb", "xauth", "xwininfo", "import"})
        screenshotTools = screenshotTools && !QStandardPaths::findExecutable(tool).isEmpty();
    if (screenshotTools) {
        // The script takes the player from the build directory of this test.
        env.insert("QUILLET_BUILD_DIR", QFileInfo(QFileInfo(QUILLET_BIN).path()).path());
        const QString png = QString::fromStdString(Dir + "/shot.png");
        QProcess shot;
        shot.setProcessEnvironment(env);
        shot.setProcessChannelMode(QProcess::MergedChannels);
        shot.start("bash", {SCREENSHOT_SCRIPT, QString::fromStdString(song2), png, "1"});
        // Only a hang ends the wait: the script's own limits (the display's start,
        // 60 s for the window, the picture, ending the player and the display)
        // add up to about 250 s.
        ASSERT_TRUE(shot.waitForFinished(400000)) << "the screenshot script did not end";
        EXPECT_EQ(shot.exitCode(), 0) << shot.readAll().toStdString();
        EXPECT_GT(QFileInfo(png).size(), 0);
        ++ran;
    }
#ifdef PLAYER_BENCH
    {
        QProcess bench;
        bench.setProcessEnvironment(env);
        bench.setProcessChannelMode(QProcess::MergedChannels);
        bench.start(PLAYER_BENCH, {"1", QString::fromStdString(song2)});
        ASSERT_TRUE(bench.waitForFinished(120000)) << "the benchmark did not end";
        const std::string out = bench.readAll().toStdString();
        EXPECT_EQ(bench.exitCode(), 0) << out;
        EXPECT_NE(out.find("program: CPU"), std::string::npos) << out;
        EXPECT_EQ(out.find("ended by itself"), std::string::npos) << out;
        ++ran;
    }
#endif
    if (ran == 0)
        GTEST_SKIP() << "neither the screenshot tools nor the benchmark are here";

    // Nothing reached the user's player: it read no message, still runs and
    // never played the tools' song.
    EXPECT_EQ(Player.state(), QProcess::Running);
    EXPECT_TRUE(Read().isEmpty()) << Trace.toStdString();
    EXPECT_EQ(Heard().indexOf(Reference(song2, 1, Dir)), -1) << "the user's player played the tools' song";
    Quit();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
