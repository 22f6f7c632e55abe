#include "ipc.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSemaphore>
#include <QtEndian>

#include <fcntl.h>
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
#include <memory>

TMessageHook* MessageHook = nullptr;

// QT_LOGGING_RULES="quillet.ipc.debug=true" traces what the channel hands on.
Q_LOGGING_CATEGORY(lcIPC, "quillet.ipc", QtWarningMsg)

namespace {

// A connection that sends more than this is dropped with everything it sent.
constexpr qsizetype kMaxConnectionBytes = qsizetype(16) << 20;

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
bool ListenAt(QLocalServer& server, const QString& path, QString* error) {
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

QString ChannelDirectory(const QString& runtimeDir, const QString& tmpDir, uid_t user,
                         QString* error) {
  if (QDir::isAbsolutePath(runtimeDir) && NotPrivate(runtimeDir, user, true).isEmpty())
    return runtimeDir;
  const QString base = QDir::isAbsolutePath(tmpDir) ? tmpDir : QStringLiteral("/tmp");
  const QString dir = base + QStringLiteral("/quillet-") + QString::number(user);
  if (mkdir(QFile::encodeName(dir).constData(), S_IRWXU) != 0 && errno != EEXIST) {
    *error = dir + QStringLiteral(": ") + ErrnoText(errno);
    return {};
  }
  const QString why = NotPrivate(dir, user, false);
  if (!why.isEmpty()) {
    *error = dir + QStringLiteral(": ") + why;
    return {};
  }
  return dir;
}

QString ChannelPath(QString* error) {
  const QString dir = ChannelDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"),
                                       qEnvironmentVariable("TMPDIR"), geteuid(), error);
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
    pos_ = 0;
  }
  buffer_ += bytes;
}

bool MessageFrames::Next(QByteArray* message) {
  if (broken_ || buffer_.size() - pos_ < 4) return false;
  const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + pos_);
  if (length > kMaxMessage) {
    broken_ = true;
    return false;
  }
  if (buffer_.size() - pos_ - 4 < qsizetype(length)) return false;
  *message = buffer_.mid(pos_ + 4, length);
  pos_ += 4 + length;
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
  MessageFrames frames;
  QByteArrayList messages;
  qsizetype bytes = 0;
  bool dropped = false;
};

}  // namespace

// The listener: an event loop that sleeps in the kernel until a sender connects,
// sends or hangs up, or until Stop wakes it. A sender's messages are handed on
// together when it hangs up, so that lists of two senders never mix.
void TMessageHook::Execute() {
  QLocalServer server;
  QString error;
  const bool listening = ListenAt(server, path_, &error);
  listenError_ = error;
  listening_ = listening;
  started_.release();
  if (!listening) return;

  QObject::connect(&server, &QLocalServer::newConnection, &server, [this, &server] {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
      if (!PeerIsUser(int(socket->socketDescriptor()), user_)) {
        qCDebug(lcIPC) << "refused a connection of another user";
        socket->abort();
        socket->deleteLater();
        continue;
      }
      auto connection = std::make_shared<Connection>();
      auto read = [socket, connection] {
        if (connection->dropped) return;
        const QByteArray bytes = socket->isOpen() ? socket->readAll() : QByteArray();
        connection->bytes += bytes.size();
        connection->frames.Append(bytes);
        QByteArray message;
        while (connection->frames.Next(&message)) connection->messages << message;
        if (connection->frames.Broken() || connection->bytes > kMaxConnectionBytes) {
          connection->dropped = true;
          connection->messages.clear();
          socket->abort();
        }
      };
      auto hangUp = [this, socket, connection, read] {
        read();
        if (!connection->dropped) Deliver(connection->messages);
        connection->dropped = true;
        socket->deleteLater();
      };
      QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
      QObject::connect(socket, &QLocalSocket::disconnected, socket, hangUp);
      read();
      if (socket->state() == QLocalSocket::UnconnectedState) hangUp();
    }
  });
  exec();
  // The server closes here and removes its socket file.
}

void TMessageHook::Deliver(const QByteArrayList& messages) {
  QMutexLocker lock(&mutex_);
  if (!delivering_) return;
  for (const QByteArray& message : messages) queue_.push_back(message);
  PostRead();
}

// One read is posted at a time, and each read posts the next: the GUI thread
// takes one message per pass of its event loop, between its other events, so
// that closing the window is never held up behind a long queue.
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
  {
    QMutexLocker lock(&mutex_);
    delivering_ = false;
    queue_.clear();
  }
  quit();
  wait();
}

void TMessageHook::SetOnMessage(IPCMessageHandler handler) { onMessage_ = std::move(handler); }

void TMessageHook::ReadMessage() {
  QByteArray message;
  {
    QMutexLocker lock(&mutex_);
    posted_ = false;
    // A call from a nested event loop of the handler: the running read posts
    // the next one when the handler is done, one message at a time.
    if (reading_ || queue_.empty()) return;
    message = std::move(queue_.front());
    queue_.pop_front();
  }
  if (!onMessage_) {
    qCDebug(lcIPC) << "dropped" << message;  // nobody listens any more
  } else {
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
  }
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
