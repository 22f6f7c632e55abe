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
#include <QSysInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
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

QString CacheName() { return QStringLiteral("quillet-") + QSysInfo::machineHostName(); }

mode_t Mode(const QString& path) {
  struct stat st;
  return lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode : 0;
}

TEST(ChannelDirectory, RuntimeDirThenUnderTheHomeThenTmp) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const uid_t me = geteuid();
  const QString runtime = tmp.filePath("runtime");
  ASSERT_TRUE(QDir().mkdir(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString cacheHome = tmp.filePath("cache");  // made when missing
  const QString home = tmp.filePath("home");
  ASSERT_TRUE(QDir().mkdir(home));
  const QString tmpDir = tmp.filePath("tmp");
  ASSERT_TRUE(QDir().mkdir(tmpDir));
  const QString inCache = cacheHome + u'/' + CacheName();
  const QString inHome = home + "/.cache/" + CacheName();
  const QString inTmp = tmpDir + QStringLiteral("/quillet-%1").arg(me);
  // A private directory whose socket path would not fit.
  QString deep = tmp.path();
  while (deep.size() < 200) deep += QStringLiteral("/0123456789");
  ASSERT_TRUE(QDir().mkpath(deep));
  chmod(QFile::encodeName(deep).constData(), 0700);
  const QString notADir = tmp.filePath("file");
  { QFile f(notADir); ASSERT_TRUE(f.open(QIODevice::WriteOnly)); }

  struct Case {
    ChannelPlaces places;
    QString expected;
  };
  const std::vector<Case> cases = {
      {{runtime, cacheHome, home, tmpDir}, runtime},
      {{QString(), cacheHome, home, tmpDir}, inCache},
      {{"relative/dir", cacheHome, home, tmpDir}, inCache},
      {{tmp.filePath("missing"), cacheHome, home, tmpDir}, inCache},
      {{deep, cacheHome, home, tmpDir}, inCache},
      {{QString(), "relative", home, tmpDir}, inHome},
      {{QString(), notADir, home, tmpDir}, inHome},
      {{QString(), deep, home, tmpDir}, inHome},
      {{QString(), QString(), notADir, tmpDir}, inTmp},
      {{QString(), QString(), deep, tmpDir}, inTmp},
      {{QString(), QString(), QString(), tmpDir}, inTmp},
  };
  for (const Case& c : cases) {
    const std::string what = (c.places.runtimeDir + '|' + c.places.cacheHome + '|' + c.places.home).toStdString();
    QString error;
    const QString dir = ChannelDirectory(c.places, me, &error);
    EXPECT_EQ(dir, c.expected) << what << ": " << error.toStdString();
    EXPECT_LE(QFile::encodeName(dir + "/" + kIPCServerId).size(), kMaxSocketPath) << what;
    if (dir != runtime) {
      EXPECT_EQ(Mode(dir) & 0777, 0700u) << what;
    }
  }
  EXPECT_EQ(Mode(home + "/.cache") & 0777, 0700u) << "a missing cache directory is made private";

  // A runtime directory open to others is not used.
  chmod(QFile::encodeName(runtime).constData(), 0755);
  QString error;
  EXPECT_EQ(ChannelDirectory({runtime, cacheHome, home, tmpDir}, me, &error), inCache);
}

TEST(ChannelDirectory, OnlyAPrivateDirectoryOfTheUserIsTaken) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const uid_t me = geteuid();
  const QString fallback = tmp.filePath(QStringLiteral("quillet-%1").arg(me));
  const QString cached = tmp.filePath(CacheName());
  const QString other = tmp.filePath("other");
  ASSERT_EQ(mkdir(QFile::encodeName(other).constData(), 0700), 0);
  const ChannelPlaces places{QString(), tmp.path(), QString(), tmp.path()};
  // A directory that others may enter, that is a link, or that belongs to
  // somebody else is refused and the next place is tried; with none left, no
  // channel rather than an open one.
  QString error;
  ASSERT_EQ(mkdir(QFile::encodeName(cached).constData(), 0755), 0);
  EXPECT_EQ(ChannelDirectory(places, me, &error), fallback);
  EXPECT_TRUE(error.isEmpty());
  chmod(QFile::encodeName(fallback).constData(), 0755);
  EXPECT_EQ(ChannelDirectory(places, me, &error), QString());
  EXPECT_EQ(error.count("open to other users"), 2) << error.toStdString();
  chmod(QFile::encodeName(cached).constData(), 0700);
  EXPECT_EQ(ChannelDirectory(places, me, &error), cached);
  EXPECT_EQ(ChannelDirectory(places, me + 1, &error), QString());
  EXPECT_TRUE(error.contains("owned by another user")) << error.toStdString();

  ASSERT_TRUE(QDir(cached).removeRecursively());
  ASSERT_TRUE(QFile::link(other, cached));
  chmod(QFile::encodeName(fallback).constData(), 0700);
  EXPECT_EQ(ChannelDirectory(places, me, &error), fallback);
  ASSERT_TRUE(QDir(fallback).removeRecursively());
  ASSERT_TRUE(QFile::link(other, fallback));
  error.clear();
  EXPECT_EQ(ChannelDirectory(places, me, &error), QString());
  EXPECT_EQ(error.count("not a directory"), 2) << error.toStdString();
}

// Points the process environment at private places for one test.
class ChannelEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    home_ = dir_.filePath("home");
    tmp_ = dir_.filePath("tmp");
    ASSERT_TRUE(QDir().mkdir(home_) && QDir().mkdir(tmp_));
    for (const char* name : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME", "TMPDIR"})
      saved_.emplace_back(name, qgetenv(name));
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
    qputenv("HOME", QFile::encodeName(home_));
    qputenv("TMPDIR", QFile::encodeName(tmp_));
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) value.isNull() ? qunsetenv(name) : qputenv(name, value);
  }
  // This user's channel where ChannelPath puts it: it listens, a start reaches
  // it and there is no second one.
  void ExpectOneChannel() {
    QString error;
    const QString path = ChannelPath(&error);
    ASSERT_FALSE(path.isEmpty()) << error.toStdString();
    QByteArrayList got;
    TMessageHook hook(path, geteuid());
    ASSERT_TRUE(hook.Listen(&error)) << error.toStdString();
    TMessageHook second(ChannelPath(&error), geteuid());
    EXPECT_FALSE(second.Listen(&error));
    hook.SetOnMessage([&](const QByteArray& m) { got << m; });
    EXPECT_EQ(SendMessages(ChannelPath(&error), {"-v"}), SendResult::Sent);
    QDeadlineTimer deadline(60000);
    while (got.isEmpty() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(got, QByteArrayList{"-v"});
  }

  QTemporaryDir dir_;
  QString home_, tmp_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(ChannelEnvironment, WhatOthersPutInTheTmpFallbackDoesNotSwitchSingleInstanceOff) {
  const QString squat = tmp_ + QStringLiteral("/quillet-%1").arg(geteuid());
  const QByteArray name = QFile::encodeName(squat);
  const QString elsewhere = dir_.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkdir(elsewhere));
  // What another user can make there first.
  std::vector<std::pair<const char*, std::function<bool()>>> squats = {
      {"a link", [&] { return symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0; }},
      {"a file", [&] { return QFile(squat).open(QIODevice::WriteOnly); }},
      {"a FIFO", [&] { return mkfifo(name.constData(), 0666) == 0; }},
      {"an open directory", [&] { return mkdir(name.constData(), 0777) == 0 && chmod(name.constData(), 0777) == 0; }},
  };
  if (geteuid() == 0)
    squats.push_back({"another user's directory",
                      [&] { return mkdir(name.constData(), 0700) == 0 && chown(name.constData(), 65534, 65534) == 0; }});
  for (const auto& [what, make] : squats) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(make());
    ExpectOneChannel();
    QString error;
    EXPECT_TRUE(ChannelPath(&error).startsWith(home_ + "/.cache/")) << ChannelPath(&error).toStdString();
    unlink(name.constData());
    rmdir(name.constData());
  }
}

TEST_F(ChannelEnvironment, ALongRuntimeDirStillGivesOneChannel) {
  QString runtime = dir_.filePath("run");
  while (runtime.size() < 200) runtime += QStringLiteral("/0123456789");
  ASSERT_TRUE(QDir().mkpath(runtime));
  chmod(QFile::encodeName(runtime).constData(), 0700);
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  ExpectOneChannel();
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

// Processes the GUI thread's events until `done` or a limit that only ends a hang.
template <class Pred>
bool WaitFor(Pred done, int ms = 60000) {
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
  constexpr int kSenders = 16;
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

// A connection to the channel as any program of the user can make one; -1 when
// it cannot connect.
int Connect(const QByteArray& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, path.constData());
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Sends all of `data`; false when the channel hung up first.
bool SendAll(int fd, const QByteArray& data) {
  for (qsizetype at = 0; at < data.size();) {
    const ssize_t n = send(fd, data.constData() + at, size_t(data.size() - at), MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += n;
  }
  return true;
}

// The lowest file descriptor free in this process.
int LowestFreeFd() {
  const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  close(fd);
  return fd;
}

// Sets this process's soft limit of open files for a scope.
class FileLimit {
 public:
  explicit FileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit now = saved_;
    now.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &now);
  }
  ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  const rlimit& Saved() const { return saved_; }

 private:
  rlimit saved_;
};

TEST_F(Channel, AConnectionWithMoreMessagesThanAStartCanSendIsDropped) {
  // A list as long as the bound arrives; one message more and nothing does.
  for (const qsizetype count : {ChannelBounds::kMessages, ChannelBounds::kMessages + 1}) {
    received_.clear();
    QByteArray list;
    list.reserve(count * 4 + 64);
    for (qsizetype i = 1; i < count; ++i) list += FrameMessage(QByteArray());
    list += FrameMessage("/last.sndh");
    const int fd = Connect(QFile::encodeName(path_));
    ASSERT_GE(fd, 0);
    SendAll(fd, list);
    close(fd);
    if (count == ChannelBounds::kMessages) {
      ASSERT_TRUE(WaitFor([&] { return received_.size() == count; }, 60000)) << received_.size();
      EXPECT_EQ(received_.back(), "/last.sndh");
    } else {
      Send({"?", "/a.sndh", ""});
      ASSERT_TRUE(WaitFor([&] { return received_.size() >= 3; })) << received_.size();
      EXPECT_EQ(received_, (QByteArrayList{"?", "/a.sndh", ""}));
    }
  }
}

TEST_F(Channel, ConnectionsHoldingMoreThanAllowedAreDroppedBiggestFirst) {
  // Senders that send 15 x 1 MiB and stay open.
  constexpr int kHogs = 4;
  QByteArray list;
  for (int i = 0; i < 15; ++i) list += FrameMessage(QByteArray(1 << 20, char('a' + i)));
  const qsizetype fit = ChannelBounds::kHeldBytes / list.size();
  ASSERT_LT(fit, kHogs);
  std::vector<int> hogs;
  std::vector<std::thread> senders;
  for (int i = 0; i < kHogs; ++i) {
    hogs.push_back(Connect(QFile::encodeName(path_)));
    ASSERT_GE(hogs.back(), 0);
    senders.emplace_back([&list, fd = hogs.back()] { SendAll(fd, list); });
  }
  for (auto& t : senders) t.join();
  // Until the listener has taken all they sent (or hung up on them).
  for (const int fd : hogs) {
    QDeadlineTimer deadline(60000);
    int queued = 0;
    while (ioctl(fd, SIOCOUTQ, &queued) == 0 && queued > 0 && !deadline.hasExpired()) QThread::msleep(10);
    EXPECT_EQ(queued, 0);
  }
  // A start is served while they hold.
  Send({"?", "/a.sndh", ""});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 3; }));
  int held = 0;
  for (const int fd : hogs) {
    char c;
    if (recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN) ++held;
  }
  EXPECT_GE(held, 1);
  EXPECT_LE(held, fit) << "the listener holds more than it may";
  // The lists of those it kept arrive whole once they hang up.
  for (const int fd : hogs) close(fd);
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 3 + held * 15; }, 30000)) << received_.size();
  for (qsizetype at = 3; at < received_.size(); ++at)
    EXPECT_EQ(received_[at], QByteArray(1 << 20, char('a' + (at - 3) % 15))) << at;
}

TEST_F(Channel, ConnectionsHeldOpenNeverShutTheChannel) {
  // Far more senders hold a connection open than the listener has file
  // descriptors for; they run in a child process, which only makes system
  // calls (this process has other threads).
  constexpr int kHogs = 300;
  const QByteArray name = QFile::encodeName(path_);
  int ready[2], hold[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(hold, O_CLOEXEC), 0);
  FileLimit few{rlim_t(LowestFreeFd() + 64)};
  ASSERT_GE(few.Saved().rlim_cur, rlim_t(kHogs + 16));
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setrlimit(RLIMIT_NOFILE, &few.Saved());
    close(ready[0]);
    close(hold[1]);
    char connected = 0;
    for (int i = 0; i < kHogs; ++i) {
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      const timeval wait{10, 0};  // a listener that never takes it
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strcpy(addr.sun_path, name.constData());
      if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) continue;
      connected = 1;
      if (i % 2) send(fd, "\0\0\0\x40part", 8, MSG_NOSIGNAL);  // half a message, the rest never comes
    }
    if (write(ready[1], &connected, 1) != 1) _exit(1);
    read(hold[0], &connected, 1);  // until the test lets go
    _exit(0);
  }
  close(ready[1]);
  close(hold[0]);
  char connected = 0;
  EXPECT_EQ(read(ready[0], &connected, 1), 1);
  EXPECT_EQ(connected, 1);
  // While they hold, a start is served.
  Send({"?", "/a.sndh", ""});
  EXPECT_TRUE(WaitFor([&] { return received_.size() == 3; }));
  close(hold[1]);
  close(ready[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // And after they went.
  Send({"-v"});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 4; }));
  EXPECT_EQ(received_, (QByteArrayList{"?", "/a.sndh", "", "-v"}));
}

TEST_F(Channel, AChannelThatFailsSaysSoAndIsMadeAgain) {
  QStringList status;
  hook_->SetOnStatus([&](const QString& text) { status << text; });
  const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, QFile::encodeName(path_).constData());
  {
    // No file descriptor is left for the connection the listener takes next.
    FileLimit none{rlim_t(LowestFreeFd())};
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_TRUE(WaitFor([&] { return !status.isEmpty(); }));
  }
  close(client);
  EXPECT_TRUE(status.front().contains("made again")) << status.join('|').toStdString();
  Send({"?", "/a.sndh", ""});
  ASSERT_TRUE(WaitFor([&] { return received_.size() == 3; }));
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
