// The single-instance channel in one process: framing, the sender's messages,
// the channel directory, the peer check, and a listener serving real senders.
#include "app/ipc.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

QByteArrayList Decode(const QByteArray& stream, qsizetype chunk) {
  MessageFrames frames;
  QByteArrayList out;
  for (qsizetype at = 0; at < stream.size(); at += chunk) {
    frames.Append(stream.mid(at, chunk));
    QByteArray message;
    while (frames.Next(&message)) out << message;
  }
  EXPECT_FALSE(frames.Partial());
  return out;
}

TEST(MessageFrames, AnyStringArrivesWholeAndInOrderWhateverTheChunks) {
  // Names are bytes: UTF-8 or not (a Latin-1 name from an old archive).
  const QByteArrayList messages{QByteArray(),
                                "?",
                                "/music/a b/Tune.sndh",
                                QByteArray(),
                                QStringLiteral("caf\u00e9 \u266a.mus").toUtf8(),
                                "/music/caf\xe9.sndh",
                                QByteArray("nul\0inside", 10),
                                QByteArray(70000, 'x'),
                                "-v",
                                QByteArray()};
  QByteArray stream;
  for (const QByteArray& m : messages) stream += FrameMessage(m);
  for (qsizetype chunk : {1, 2, 3, 5, 4096, 1 << 20}) EXPECT_EQ(Decode(stream, chunk), messages) << chunk;
}

TEST(MessageFrames, IncompleteAndOversizedFrames) {
  MessageFrames frames;
  QByteArray message;
  frames.Append(FrameMessage("abc").left(5));
  EXPECT_FALSE(frames.Next(&message));
  EXPECT_TRUE(frames.Partial());
  EXPECT_FALSE(frames.Broken());

  MessageFrames huge;
  huge.Append(QByteArray("\x7f\xff\xff\xff", 4) + QByteArray(64, 'x'));
  EXPECT_FALSE(huge.Next(&message));
  EXPECT_TRUE(huge.Broken());
}

TEST(ForwardedMessages, ListsAndRelativeNames) {
  const QByteArray cwd = "/home/u/music";
  struct Case {
    QByteArrayList args;
    QByteArrayList expected;
  };
  const std::vector<Case> cases = {
      {{}, {"-v"}},
      {{"a.sndh"}, {"?", "/home/u/music/a.sndh", ""}},
      {{"sub/b.mus", "../c.snd", "/abs/d.sndh"},
       {"?", "/home/u/music/sub/b.mus", "/home/u/music/../c.snd", "/abs/d.sndh", ""}},
      // Options stay options; "-" alone is a file name of this directory.
      {{"-v", "-verbose", "-x", "-"}, {"?", "-v", "-verbose", "-x", "/home/u/music/-", ""}},
      // The list markers keep their meaning, as on the player's own command line.
      {{"", "?"}, {"?", "", "?", ""}},
      // Names that are not UTF-8 keep their bytes.
      {{"caf\xe9.sndh", "/x/\xff.mus"}, {"?", "/home/u/music/caf\xe9.sndh", "/x/\xff.mus", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(ForwardedMessages(c.args, cwd), c.expected) << c.args.join('|').toStdString();
  EXPECT_EQ(ForwardedMessages({"a"}, "/"), (QByteArrayList{"?", "/a", ""}));
}

TEST(ChannelDirectory, PrivateRuntimeDirOrOwnFallback) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const uid_t me = geteuid();
  const QString runtime = tmp.filePath("runtime");
  ASSERT_TRUE(QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QString error;
  EXPECT_EQ(ChannelDirectory(runtime, tmp.path(), me, &error), runtime);

  // Without a usable runtime directory: tmp/quillet-<uid>, created private.
  const QString fallback = tmp.filePath(QStringLiteral("quillet-%1").arg(me));
  for (const QString& bad : {QString(), QStringLiteral("relative/dir"), tmp.filePath("missing")}) {
    EXPECT_EQ(ChannelDirectory(bad, tmp.path(), me, &error), fallback) << bad.toStdString();
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(fallback).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // A runtime directory open to others is not used.
  chmod(QFile::encodeName(runtime).constData(), 0755);
  EXPECT_EQ(ChannelDirectory(runtime, tmp.path(), me, &error), fallback);

  // A fallback that others may enter, that is a link, or that belongs to
  // somebody else is refused: no channel rather than an open one.
  chmod(QFile::encodeName(fallback).constData(), 0755);
  error.clear();
  EXPECT_EQ(ChannelDirectory(QString(), tmp.path(), me, &error), QString());
  EXPECT_TRUE(error.contains("open to other users")) << error.toStdString();
  ASSERT_TRUE(QDir(fallback).removeRecursively());
  ASSERT_TRUE(QFile::link(runtime, fallback));
  EXPECT_EQ(ChannelDirectory(QString(), tmp.path(), me, &error), QString());
  EXPECT_EQ(ChannelDirectory(QString(), tmp.path(), me + 1, &error), QString());
}

TEST(PeerIsUser, ComparesTheConnectingProcessUser) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_TRUE(PeerIsUser(fds[0], geteuid()));
  EXPECT_FALSE(PeerIsUser(fds[0], geteuid() + 1));
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(PeerIsUser(-1, geteuid()));
}

// Processes the GUI thread's events until `done` or the generous limit.
template <class Pred>
bool WaitFor(Pred done, int ms = 5000) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

void SettleEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class Channel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QString::fromLatin1(kIPCServerId));
    hook_ = std::make_unique<TMessageHook>(path_, geteuid());
    QString error;
    ASSERT_TRUE(hook_->Listen(&error)) << error.toStdString();
    hook_->SetOnMessage([this](const QByteArray& m) { received_ << m; });
  }
  void Send(const QByteArrayList& messages) {
    ASSERT_EQ(SendMessages(path_, messages), SendResult::Sent);
  }

  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<TMessageHook> hook_;
  QByteArrayList received_;
};

TEST_F(Channel, DeliversEachSenderInOrderOneAtATime) {
  struct stat st;
  ASSERT_EQ(stat(QFile::encodeName(path_).constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A handler that runs a nested event loop (as a dialog would) still gets
  // the next message only after it has returned.
  int depth = 0, deepest = 0;
  hook_->SetOnMessage([&](const QByteArray& m) {
    deepest = std::max(deepest, ++depth);
    received_ << m;
    if (m == "nested") SettleEvents(100);
    --depth;
  });
  const QByteArrayList list{"?", "nested", "", "/x y/z.sndh", "/caf\xe9.sndh", ""};
  Send(list);
  ASSERT_TRUE(WaitFor([&] { return received_.size() == list.size(); }));
  EXPECT_EQ(received_, list);
  EXPECT_EQ(deepest, 1);

  // Senders running at the same time: each one's list stays together.
  received_.clear();
  constexpr int kSenders = 8;
  std::vector<std::thread> senders;
  std::atomic<int> sent{0};
  for (int i = 0; i < kSenders; ++i)
    senders.emplace_back([&, i] {
      QByteArrayList l{"?"};
      for (int k = 0; k < 50; ++k) l << QByteArray::number(i) + '-' + QByteArray::number(k);
      l << QByteArray();
      if (SendMessages(path_, l) == SendResult::Sent) ++sent;
    });
  for (auto& t : senders) t.join();
  ASSERT_EQ(sent, kSenders);
  ASSERT_TRUE(WaitFor([&] { return received_.size() == kSenders * 52; }));
  for (int at = 0; at < received_.size(); at += 52) {
    ASSERT_EQ(received_[at], "?");
    const QByteArray sender = received_[at + 1].left(received_[at + 1].indexOf('-'));
    for (int k = 0; k < 50; ++k) EXPECT_EQ(received_[at + 1 + k], sender + '-' + QByteArray::number(k));
    EXPECT_EQ(received_[at + 51], QByteArray());
  }
}

TEST_F(Channel, AFailingHandlerDoesNotStopTheChannel) {
  hook_->SetOnMessage([this](const QByteArray& m) {
    received_ << m;
    if (m == "bad") throw std::runtime_error("read error");
  });
  Send({"?", "bad", ""});
  Send({"?", "good", ""});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 6; }));
  EXPECT_EQ(received_, (QByteArrayList{"?", "bad", "", "?", "good", ""}));
}

TEST_F(Channel, ALiveChannelIsNeverTakenOver) {
  TMessageHook second(path_, geteuid());
  QString error;
  EXPECT_FALSE(second.Listen(&error));
  EXPECT_FALSE(error.isEmpty());
  Send({"-v"});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 1; }));
  EXPECT_EQ(received_.front(), "-v");
}

TEST(ChannelStart, StaleSocketIsReplacedOtherFilesAreNot) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QString::fromLatin1(kIPCServerId));
  const QByteArray name = QFile::encodeName(path);
  // What a player that crashed leaves behind: a bound socket nobody listens on.
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, name.constData());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  EXPECT_EQ(SendMessages(path, {"-v"}), SendResult::NoPlayer);
  {
    TMessageHook hook(path, geteuid());
    QString error;
    ASSERT_TRUE(hook.Listen(&error)) << error.toStdString();
    QByteArrayList got;
    hook.SetOnMessage([&](const QByteArray& m) { got << m; });
    ASSERT_EQ(SendMessages(path, {"-v"}), SendResult::Sent);
    ASSERT_TRUE(WaitFor([&] { return got.size() == 1; }));
  }
  EXPECT_FALSE(QFile::exists(path)) << "a stopped channel removes its socket";

  // A regular file in its place is nobody's channel: left alone, no channel.
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TMessageHook hook(path, geteuid());
  QString error;
  EXPECT_FALSE(hook.Listen(&error));
  EXPECT_TRUE(QFile::exists(path));
}

TEST_F(Channel, StopDropsWhatWasNotReadAndDoesNotWaitForSenders) {
  Send({"?", "/a.sndh", ""});
  // Let the listener hand the messages over, but do not run the GUI loop yet.
  QThread::msleep(200);

  // A sender that keeps its connection open and sends slowly until Stop has
  // returned; a Stop that waited for it would return only once the sender
  // gives up on its own, a minute later.
  std::atomic<bool> stop{false}, gaveUp{false};
  std::thread slow([&] {
    QLocalSocket s;
    s.connectToServer(path_);
    if (!s.waitForConnected(2000)) return;
    QElapsedTimer alive;
    alive.start();
    while (!stop && s.state() == QLocalSocket::ConnectedState) {
      if (alive.elapsed() > 60000) {
        gaveUp = true;
        break;
      }
      s.write(FrameMessage("/b.sndh"));
      s.waitForBytesWritten(100);
      QThread::msleep(5);
    }
  });
  QThread::msleep(100);
  hook_->SetOnMessage(nullptr);
  hook_->Stop();
  EXPECT_FALSE(gaveUp) << "Stop waited for the sender";
  stop = true;
  slow.join();
  SettleEvents(100);
  EXPECT_TRUE(received_.isEmpty());
  EXPECT_FALSE(QFile::exists(path_));
}

TEST_F(Channel, ConnectionsOfAnotherUserAreDropped) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  // Open the way through the file system so that only the peer check is left.
  chmod(QFile::encodeName(dir_.path()).constData(), 0711);
  chmod(QFile::encodeName(path_).constData(), 0666);
  // The child only makes system calls: this process has other threads.
  const QByteArray name = QFile::encodeName(path_);
  const QByteArray data = FrameMessage("?") + FrameMessage("/etc/passwd") + FrameMessage("");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, name.constData());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    // The player hangs up on us, before or after the write, without an answer.
    if (send(fd, data.constData(), size_t(data.size()), MSG_NOSIGNAL) != data.size()) _exit(0);
    char c;
    _exit(read(fd, &c, 1) <= 0 ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  SettleEvents(200);
  EXPECT_TRUE(received_.isEmpty());
  Send({"-v"});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 1; }));
}

// Context switches of every thread of this process so far.
long ContextSwitches() {
  long total = 0;
  for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    std::ifstream status(("/proc/self/task/" + task + "/status").toStdString());
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) total += std::stol(line.substr(line.find(':') + 1));
  }
  return total;
}

TEST_F(Channel, AWaitingListenerSleeps) {
  // A listener that polled would wake hundreds of times a second.
  QThread::msleep(50);
  const long before = ContextSwitches();
  QThread::msleep(500);
  EXPECT_LT(ContextSwitches() - before, 20);
  Send({"-v"});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 1; }));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
