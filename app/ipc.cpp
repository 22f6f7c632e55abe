#include "ipc.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <malloc.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <list>
#include <memory>

TMessageHook* MessageHook = nullptr;

// QT_LOGGING_RULES="quillet.ipc.debug=true" traces what the channel hands on.
Q_LOGGING_CATEGORY(lcIPC, "quillet.ipc", QtWarningMsg)

namespace {

QString ErrnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// Why `dir` (as lstat or stat sees it) is no private directory of `user`; empty when it is one.
QString NotPrivate(const QString& dir, uid_t user, bool followLink) {
  const QByteArray name = QFile::encodeName(dir);
  struct stat st;
  if ((followLink ? stat(name.constData(), &st) : lstat(name.constData(), &st)) != 0)
    return ErrnoText(errno);
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("not a directory");
  if (st.st_uid != user) return QStringLiteral("owned by another user");
  if (st.st_mode & 077) return QStringLiteral("open to other users");
  return {};
}

bool IsSocketFile(const QString& path) {
  struct stat st;
  return lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Listens at `path`. A socket file there that refuses connections was left by a
// player that ended without removing it: it is replaced.
bool ListenAt(QLocalServer& server, const QString& path, QString* error, bool* taken) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (server.listen(path)) {
      // The directory already keeps others out; the socket itself does too.
      chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
      return true;
    }
    if (server.serverError() != QAbstractSocket::AddressInUseError) break;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(1000)) {
      *error = QStringLiteral("another player already listens at %1").arg(path);
      if (taken) *taken = true;
      return false;
    }
    if (probe.error() != QLocalSocket::ConnectionRefusedError || !IsSocketFile(path)) break;
    unlink(QFile::encodeName(path).constData());
  }
  *error = server.errorString();
  return false;
}

}  // namespace

// ---- Channel location ----------------------------------------------------------

namespace {

bool FitsSocket(const QString& dir) {
  return QFile::encodeName(dir + u'/' + QString::fromLatin1(kIPCServerId)).size() <= kMaxSocketPath;
}

// `dir` as a private directory of `user`, made when missing; why not, else.
QString MakePrivate(const QString& dir, uid_t user) {
  if (mkdir(QFile::encodeName(dir).constData(), S_IRWXU) != 0 && errno != EEXIST)
    return ErrnoText(errno);
  return NotPrivate(dir, user, false);
}

QString HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return QString::fromLocal8Bit(name);
}

}  // namespace

QString ChannelDirectory(const ChannelPlaces& places, uid_t user, QString* error) {
  QStringList why;
  auto tooLong = [&](const QString& dir) {
    if (FitsSocket(dir)) return false;
    why << dir + QStringLiteral(": socket path too long");
    return true;
  };
  if (QDir::isAbsolutePath(places.runtimeDir)) {
    const QString notPrivate = NotPrivate(places.runtimeDir, user, true);
    if (!notPrivate.isEmpty())
      why << places.runtimeDir + QStringLiteral(": ") + notPrivate;
    else if (!tooLong(places.runtimeDir))
      return places.runtimeDir;
  }

  // Under the user's home: the cache directory is made (private, as the
  // directory of cached data should be) when missing. The host's name keeps
  // apart the players of a home that several machines share.
  const QString name = QStringLiteral("quillet-") + HostName();
  QStringList caches;
  if (QDir::isAbsolutePath(places.cacheHome)) caches << places.cacheHome;
  if (QDir::isAbsolutePath(places.home)) caches << places.home + QStringLiteral("/.cache");
  for (const QString& cache : caches) {
    const QString dir = cache + u'/' + name;
    if (tooLong(dir)) continue;
    mkdir(QFile::encodeName(cache).constData(), S_IRWXU);
    const QString notPrivate = MakePrivate(dir, user);
    if (notPrivate.isEmpty()) return dir;
    why << dir + QStringLiteral(": ") + notPrivate;
  }

  const QString base = QDir::isAbsolutePath(places.tmpDir) ? places.tmpDir : QStringLiteral("/tmp");
  const QString dir = base + QStringLiteral("/quillet-") + QString::number(user);
  if (!tooLong(dir)) {
    const QString notPrivate = MakePrivate(dir, user);
    if (notPrivate.isEmpty()) return dir;
    why << dir + QStringLiteral(": ") + notPrivate;
  }
  *error = why.join(QStringLiteral("; "));
  return {};
}

QString ChannelPath(QString* error) {
  ChannelPlaces places{qEnvironmentVariable("XDG_RUNTIME_DIR"), qEnvironmentVariable("XDG_CACHE_HOME"),
                       qEnvironmentVariable("HOME"), qEnvironmentVariable("TMPDIR")};
  if (!QDir::isAbsolutePath(places.home)) {
    if (const passwd* pw = getpwuid(geteuid())) places.home = QFile::decodeName(pw->pw_dir);
  }
  const QString dir = ChannelDirectory(places, geteuid(), error);
  return dir.isEmpty() ? QString() : dir + u'/' + QString::fromLatin1(kIPCServerId);
}

// ---- Messages ------------------------------------------------------------------

QByteArrayList ForwardedMessages(const QByteArrayList& args, const QByteArray& currentDir) {
  if (args.isEmpty()) return {QByteArrayLiteral("-v")};
  QByteArrayList messages{QByteArrayLiteral("?")};
  const QByteArray here = currentDir.endsWith('/') ? currentDir : currentDir + '/';
  for (const QByteArray& arg : args) {
    // Options ("-" and at least one more character), the list markers and
    // absolute names go as they are; other names are taken from here.
    const bool option = arg.size() >= 2 && arg.startsWith('-');
    const bool marker = arg.isEmpty() || arg == "?";
    messages << (option || marker || arg.startsWith('/') ? arg : here + arg);
  }
  messages << QByteArray();
  return messages;
}

QByteArray FrameMessage(const QByteArray& text) {
  QByteArray frame(4, Qt::Uninitialized);
  qToBigEndian<quint32>(quint32(text.size()), frame.data());
  return frame + text;
}

void MessageFrames::Append(const QByteArray& bytes) {
  if (pos_ > 0 && pos_ == buffer_.size()) {
    buffer_.clear();
    pos_ = end_ = 0;
  }
  buffer_ += bytes;
  while (!broken_ && buffer_.size() - end_ >= 4) {
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + end_);
    if (length > kMaxMessage) {
      broken_ = true;
    } else if (buffer_.size() - end_ - 4 >= qsizetype(length)) {
      end_ += 4 + length;
      ++count_;
    } else {
      break;
    }
  }
}

bool MessageFrames::Next(QByteArray* message) {
  if (count_ == 0) return false;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + pos_);
  *message = buffer_.mid(pos_ + 4, length);
  pos_ += 4 + length;
  --count_;
  return true;
}

bool PeerIsUser(int fd, uid_t user) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == user;
}

// ---- Sender --------------------------------------------------------------------

SendResult SendMessages(const QString& path, const QByteArrayList& messages, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return SendResult::NoPlayer;
  QByteArray data;
  for (const QByteArray& message : messages) data += FrameMessage(message);
  if (socket.write(data) != data.size()) return SendResult::Failed;
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(timeoutMs)) return SendResult::Failed;
  socket.disconnectFromServer();
  return SendResult::Sent;
}

bool ForwardCommandLine(const QByteArrayList& args) {
  QString error;
  const QString path = ChannelPath(&error);
  if (path.isEmpty()) return false;
  // The directory's own bytes (a name in it need not be UTF-8 either).
  char cwd[PATH_MAX];
  const QByteArray here = getcwd(cwd, sizeof cwd) ? QByteArray(cwd) : QFile::encodeName(QDir::currentPath());
  return SendMessages(path, ForwardedMessages(args, here)) == SendResult::Sent;
}

// ---- Player --------------------------------------------------------------------

TMessageHook::TMessageHook(QString path, uid_t user) : path_(std::move(path)), user_(user) {
  setStackSize(4u << 20);
}

TMessageHook::~TMessageHook() { Stop(); }

namespace {

// What the listener knows of one sender.
struct Connection {
  QLocalSocket* socket = nullptr;
  MessageFrames frames;
  bool closed = false;  // handed on or dropped
};

// Memory of this size or more that was freed goes back to the system at once
// (the allocator would keep it for later).
void GiveBack(qsizetype freed) {
  if (freed >= (qsizetype(1) << 20)) malloc_trim(0);
}

}  // namespace

// The listener: an event loop that sleeps in the kernel until a sender connects,
// sends or hangs up, or until Stop wakes it. A sender's messages are handed on
// together when it hangs up, so that lists of two senders never mix. Lives in
// the listener thread.
class TMessageHook::Listener {
 public:
  explicit Listener(TMessageHook& hook) : hook_(hook) {
    retry_.setSingleShot(true);
    QObject::connect(&retry_, &QTimer::timeout, &owner_, [this] { Remake(); });
  }
  ~Listener() {
    // The sockets go with owner_; nothing they signal on the way matters.
    for (const auto& c : open_) c->closed = true;
  }

  bool Listen(QString* error, bool* taken = nullptr) {
    auto server = std::make_unique<QLocalServer>();
    if (!ListenAt(*server, hook_.path_, error, taken)) return false;
    QObject::connect(server.get(), &QLocalServer::newConnection, &owner_, [this] { Accept(); });
    server_ = std::move(server);
    return true;
  }

  // The server closes itself when it cannot accept a connection (no file
  // descriptor left, for one), and removes its socket file: checked whenever
  // the thread has handled its events.
  void Watch() {
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &owner_,
                     [this] {
                       if (!server_ || server_->isListening()) return;
                       failure_ = server_->errorString();
                       server_.reset();
                       qCWarning(lcIPC, "the channel failed (%s): making it again", qPrintable(failure_));
                       Remake();
                     });
  }

 private:
  void Remake() {
    QString error;
    bool taken = false;
    if (Listen(&error, &taken)) {
      hook_.Report(down_ ? QStringLiteral("Single-instance channel made again")
                         : QStringLiteral("Single-instance channel failed (%1): made again").arg(failure_));
      down_ = false;
      return;
    }
    qCWarning(lcIPC, "the channel cannot be made again: %s", qPrintable(error));
    if (!down_)
      hook_.Report(QStringLiteral("Single-instance channel failed (%1): %2")
                       .arg(failure_, taken ? QStringLiteral("another player listens now")
                                            : QStringLiteral("later starts open players of their own until it is made again")));
    down_ = true;
    if (!taken) retry_.start(1000);
  }

  void Accept() {
    while (QLocalSocket* socket = server_ ? server_->nextPendingConnection() : nullptr) {
      socket->setParent(&owner_);  // outlives a server that failed
      if (!PeerIsUser(int(socket->socketDescriptor()), hook_.user_)) {
        qCDebug(lcIPC) << "refused a connection of another user";
        socket->abort();
        socket->deleteLater();
        continue;
      }
      if (open_.size() >= size_t(ChannelBounds::kConnections))
        Drop(open_.front(), "too many connections at once: dropped the oldest");
      auto c = std::make_shared<Connection>();
      c->socket = socket;
      open_.push_back(c);
      QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, c] { Read(c); });
      QObject::connect(socket, &QLocalSocket::disconnected, socket, [this, c] { HangUp(c); });
      Read(c);
      if (!c->closed && socket->state() == QLocalSocket::UnconnectedState) HangUp(c);
    }
  }

  void Read(const std::shared_ptr<Connection>& c) {
    if (c->closed) return;
    const QByteArray bytes = c->socket->isOpen() ? c->socket->readAll() : QByteArray();
    if (bytes.isEmpty()) return;
    // Room for them: the connection holding the most goes, this one included.
    while (openBytes_ + hook_.QueuedBytes() + bytes.size() > ChannelBounds::kHeldBytes) {
      std::shared_ptr<Connection> most = c;
      qsizetype mostBytes = c->frames.Size() + bytes.size();
      for (const auto& o : open_)
        if (o->frames.Size() > mostBytes) {
          most = o;
          mostBytes = o->frames.Size();
        }
      Drop(most, "more bytes held than allowed: dropped the connection holding the most");
      if (most == c) return;
    }
    c->frames.Append(bytes);
    openBytes_ += bytes.size();
    if (c->frames.Broken())
      Drop(c, "a message longer than allowed");
    else if (c->frames.Size() > ChannelBounds::kConnectionBytes)
      Drop(c, "more bytes on one connection than allowed");
    else if (c->frames.Count() > ChannelBounds::kMessages)
      Drop(c, "more messages on one connection than allowed");
  }

  void HangUp(const std::shared_ptr<Connection>& c) {
    Read(c);  // what came with the hang-up
    if (c->closed) return;
    Forget(c);
    if (c->frames.Count() > 0) hook_.Deliver(std::move(c->frames));
    c->frames = MessageFrames();
    c->socket->deleteLater();
  }

  void Drop(std::shared_ptr<Connection> c, const char* why) {
    if (c->closed) return;
    Forget(c);
    qCDebug(lcIPC, "dropped a connection (%lld bytes, %lld messages): %s", static_cast<long long>(c->frames.Size()),
            static_cast<long long>(c->frames.Count()), why);
    const qsizetype freed = c->frames.Size();
    c->frames = MessageFrames();
    c->socket->abort();
    c->socket->deleteLater();
    GiveBack(freed);
  }

  void Forget(const std::shared_ptr<Connection>& c) {
    c->closed = true;
    openBytes_ -= c->frames.Size();
    open_.remove(c);
  }

  TMessageHook& hook_;
  QObject owner_;  // of the sockets and the slots' connections
  std::unique_ptr<QLocalServer> server_;
  std::list<std::shared_ptr<Connection>> open_;  // oldest first
  qsizetype openBytes_ = 0;
  QTimer retry_;
  QString failure_;
  bool down_ = false;  // the channel failed and is not made again yet
};

void TMessageHook::Execute() {
  Listener listener(*this);
  QString error;
  const bool listening = listener.Listen(&error);
  listenError_ = error;
  listening_ = listening;
  started_.release();
  if (!listening) return;
  listener.Watch();
  exec();
  // The server closes here and removes its socket file.
}

void TMessageHook::Deliver(MessageFrames&& list) {
  QMutexLocker lock(&mutex_);
  if (!delivering_) return;
  queuedBytes_ += list.Size();
  queue_.push_back(std::move(list));
  PostRead();
}

void TMessageHook::Report(const QString& text) {
  QMetaObject::invokeMethod(
      this, [this, text] {
        if (onStatus_) onStatus_(text);
      },
      Qt::QueuedConnection);
}

qsizetype TMessageHook::QueuedBytes() {
  QMutexLocker lock(&mutex_);
  return queuedBytes_;
}

// One read is posted at a time, and each read posts the next: the GUI thread
// takes messages for a few milliseconds per pass of its event loop, between its
// other events, so that closing the window is never held up behind a long queue.
void TMessageHook::PostRead() {
  if (posted_ || queue_.empty() || !delivering_) return;
  posted_ = true;
  QMetaObject::invokeMethod(this, [this] { ReadMessage(); }, Qt::QueuedConnection);
}

bool TMessageHook::Listen(QString* error) {
  start();
  started_.acquire();
  if (!listening_) {
    wait();
    *error = listenError_;
  }
  return listening_;
}

void TMessageHook::Stop() {
  qsizetype freed = 0;
  {
    QMutexLocker lock(&mutex_);
    delivering_ = false;
    queue_.clear();
    freed = queuedBytes_;
    queuedBytes_ = 0;
  }
  GiveBack(freed);
  quit();
  wait();
}

void TMessageHook::SetOnMessage(IPCMessageHandler handler) { onMessage_ = std::move(handler); }
void TMessageHook::SetOnStatus(IPCStatusHandler handler) { onStatus_ = std::move(handler); }

void TMessageHook::ReadMessage() {
  {
    QMutexLocker lock(&mutex_);
    posted_ = false;
    // A call from a nested event loop of the handler: the running read posts
    // the next one when the handler is done, one message at a time.
    if (reading_) return;
  }
  constexpr qint64 kSliceMs = 5;
  QElapsedTimer slice;
  slice.start();
  do {
    QByteArray message;
    qsizetype freed = 0;
    {
      QMutexLocker lock(&mutex_);
      if (queue_.empty()) break;
      queue_.front().Next(&message);
      if (queue_.front().Count() == 0) {  // the list is read: its memory goes
        freed = queue_.front().Size();
        queuedBytes_ -= freed;
        queue_.pop_front();
      }
    }
    GiveBack(freed);
    if (!onMessage_) {
      qCDebug(lcIPC) << "dropped" << message;  // nobody listens any more
      continue;
    }
    qCDebug(lcIPC) << "read" << message;
    reading_ = true;
    // This runs inside the event loop, which an exception must not cross; the
    // handler reports its own errors, this only keeps the channel alive.
    try {
      onMessage_(message);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "quillet: message not handled: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "quillet: message not handled\n");
    }
    reading_ = false;
  } while (slice.elapsed() < kSliceMs);
  QMutexLocker lock(&mutex_);
  PostRead();
}

bool StartIPCServer(QString* error) {
  const QString path = ChannelPath(error);
  if (path.isEmpty()) return false;
  auto hook = std::make_unique<TMessageHook>(path, geteuid());
  if (!hook->Listen(error)) return false;
  MessageHook = hook.release();
  return true;
}

void StopIPCServer() {
  delete MessageHook;
  MessageHook = nullptr;
}

void BindIPCMessage(IPCMessageHandler handler) {
  if (MessageHook) MessageHook->SetOnMessage(std::move(handler));
}

void BindIPCStatus(IPCStatusHandler handler) {
  if (MessageHook) MessageHook->SetOnStatus(std::move(handler));
}

ChannelStartLock::ChannelStartLock(const QString& channelPath) {
  if (channelPath.isEmpty()) return;
  fd_ = open(QFile::encodeName(channelPath + QStringLiteral(".lock")).constData(),
             O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd_ >= 0) {
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

ChannelStartLock::~ChannelStartLock() {
  if (fd_ >= 0) close(fd_);  // releases the lock
}
