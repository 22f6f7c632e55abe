// The single-instance channel: a player that already runs receives the command
// line of every later start over a local socket private to the user.
//
// Sender: ForwardCommandLine sends "?", each argument (relative names resolved
// against the sender's directory) and "", or "-v" alone when there is no
// argument, and returns at once.
// Player: StartIPCServer listens; the listener thread (TMessageHook) waits on the
// socket and hands every message it has read to the GUI thread without waiting
// for it; ReadMessage, run by the GUI thread's event loop, gives one message at a
// time, in the order sent, to the bound handler.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QLoggingCategory>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>

#include <sys/types.h>

#include <deque>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcIPC)

// Shared by player and sender; the socket file in the channel directory bears it.
inline constexpr char kIPCServerId[] = "Quillet beta version 10 IPC";

// ---- Channel location ----------------------------------------------------------

// Where the channel may live, from the environment: $XDG_RUNTIME_DIR,
// $XDG_CACHE_HOME, $HOME and $TMPDIR.
struct ChannelPlaces {
  QString runtimeDir;
  QString cacheHome;
  QString home;
  QString tmpDir;
};

// The longest socket path the system takes (a sockaddr_un path and its nul).
inline constexpr qsizetype kMaxSocketPath = 107;

// The directory that holds the channel, the first of these that works:
//  - runtimeDir when it is an absolute path to a directory of `user` that
//    nobody else may enter;
//  - cacheHome/quillet-<host>, else home/.cache/quillet-<host>: under the
//    user's home, where no other user can make it first;
//  - tmpDir/quillet-<user> (/tmp when tmpDir is no absolute path).
// A directory of the last three is created with mode 0700 when missing and is
// refused when it is a link, another user's, or open to others; a directory
// is skipped when the socket path in it would be longer than kMaxSocketPath.
// Empty with *error set when none works.
QString ChannelDirectory(const ChannelPlaces& places, uid_t user, QString* error);
// The socket path of this user's channel, from the process environment.
QString ChannelPath(QString* error);

// ---- Messages ------------------------------------------------------------------

// Messages are bytes, as the system gives file names (not necessarily UTF-8),
// so that every name arrives as it was typed.

// The messages a start with these arguments sends to the running player.
QByteArrayList ForwardedMessages(const QByteArrayList& args, const QByteArray& currentDir);

// One message on the wire: its length (4 bytes, big-endian), then its bytes.
QByteArray FrameMessage(const QByteArray& message);

// Splits a received byte stream into messages, whatever the chunks. The
// messages stay in the received bytes until they are taken.
class MessageFrames {
 public:
  static constexpr quint32 kMaxMessage = 1u << 20;  // no argument comes near it
  void Append(const QByteArray& bytes);
  // Takes the next whole message; false when none is complete yet.
  bool Next(QByteArray* message);
  // A length beyond kMaxMessage was announced: the stream cannot be trusted.
  bool Broken() const { return broken_; }
  // Bytes of a message not yet complete.
  bool Partial() const { return end_ < buffer_.size(); }
  // Whole messages received and not yet taken.
  qsizetype Count() const { return count_; }
  // Bytes held.
  qsizetype Size() const { return buffer_.size(); }

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;  // the next message to take
  qsizetype end_ = 0;  // the end of the whole messages
  qsizetype count_ = 0;
  bool broken_ = false;
};

// True when the process at the other end of the connected local socket `fd`
// runs as `user`.
bool PeerIsUser(int fd, uid_t user);

// ---- Sender --------------------------------------------------------------------

enum class SendResult { Sent, NoPlayer, Failed };
// Connects to the player listening at `path` and sends `messages`.
SendResult SendMessages(const QString& path, const QByteArrayList& messages, int timeoutMs = 5000);

// True when a player of this user runs and this command line was sent to it.
bool ForwardCommandLine(const QByteArrayList& args);

// ---- Player --------------------------------------------------------------------

using IPCMessageHandler = std::function<void(const QByteArray&)>;
using IPCStatusHandler = std::function<void(const QString&)>;

// What the listener holds at most. A start sends one list and at most one
// connection at a time (starts wait for each other): these bounds are far
// beyond it. Beyond them connections are dropped, each with a trace line.
struct ChannelBounds {
  // Connections open at once; a new one beyond it drops the oldest.
  static constexpr int kConnections = 32;
  // Messages of one connection: more than the arguments the system lets a
  // program have (argument and pointer bytes are limited to 6 MiB).
  static constexpr qsizetype kMessages = qsizetype(1) << 20;
  // Bytes of one connection.
  static constexpr qsizetype kConnectionBytes = qsizetype(16) << 20;
  // Bytes held for messages not yet read, open connections and lists waiting
  // for the GUI thread together; beyond it the connection holding the most
  // is dropped.
  static constexpr qsizetype kHeldBytes = qsizetype(32) << 20;
};

// The listener thread with the server it owns. The object itself belongs to the
// GUI thread: ReadMessage, SetOnMessage and SetOnStatus are called there.
class TMessageHook : public QThread {
 public:
  TMessageHook(QString path, uid_t user);
  ~TMessageHook() override;

  // Starts the thread and waits until it listens. A socket file that nobody
  // listens on any more is replaced; a live one is left alone (false).
  bool Listen(QString* error);
  // Stops the hand-over (messages not yet read are dropped), wakes the thread and
  // waits for its end. Never waits for the GUI thread.
  void Stop();

  void SetOnMessage(IPCMessageHandler handler);
  // Receives what becomes of the channel after it listens (it failed, it was
  // made again), in the GUI thread.
  void SetOnStatus(IPCStatusHandler handler);
  // Interprets the oldest messages received, if any, for a few milliseconds at
  // most (GUI thread).
  void ReadMessage();

  const QString& Path() const { return path_; }

 protected:
  void run() override { Execute(); }

 private:
  class Listener;
  void Execute();
  void Deliver(MessageFrames&& list);  // listener thread
  void Report(const QString& text);    // listener thread
  qsizetype QueuedBytes();
  void PostRead();  // with mutex_ held

  const QString path_;
  const uid_t user_;
  IPCMessageHandler onMessage_;
  IPCStatusHandler onStatus_;

  QSemaphore started_;  // released once the thread listens or has failed to
  bool listening_ = false;
  QString listenError_;

  QMutex mutex_;  // guards the fields below
  std::deque<MessageFrames> queue_;  // one list of each sender, oldest first
  qsizetype queuedBytes_ = 0;
  bool delivering_ = true;
  bool posted_ = false;  // a ReadMessage is on its way to the GUI thread
  // GUI thread only: the handler is running (it may run a nested event loop).
  bool reading_ = false;
};

// The player's channel: created by StartIPCServer, ended by StopIPCServer.
extern TMessageHook* MessageHook;

// Creates the channel and its listener. On failure the player runs without it;
// *error then says why.
bool StartIPCServer(QString* error);
void StopIPCServer();
// Binds the handler that receives the messages of later starts (empty: unbinds).
void BindIPCMessage(IPCMessageHandler handler);
// Binds the handler that shows what becomes of the channel (empty: unbinds).
void BindIPCStatus(IPCStatusHandler handler);

// Serialises starts of this user: held from the look for a running player until
// this process listens, so that two starts never both become the player.
class ChannelStartLock {
 public:
  explicit ChannelStartLock(const QString& channelPath);
  ~ChannelStartLock();
  ChannelStartLock(const ChannelStartLock&) = delete;
  ChannelStartLock& operator=(const ChannelStartLock&) = delete;

 private:
  int fd_ = -1;
};
