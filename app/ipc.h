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

// The directory that holds the channel: runtimeDir ($XDG_RUNTIME_DIR) when it is an
// absolute path to a directory of `user` that nobody else may enter, else
// tmpDir/quillet-<user> (created with mode 0700 when missing; refused when it is a
// link, another user's, or open to others). Empty with *error set when neither works.
QString ChannelDirectory(const QString& runtimeDir, const QString& tmpDir, uid_t user,
                         QString* error);
// The socket path of this user's channel, from the process environment.
QString ChannelPath(QString* error);

// ---- Messages ------------------------------------------------------------------

// Messages are bytes, as the system gives file names (not necessarily UTF-8),
// so that every name arrives as it was typed.

// The messages a start with these arguments sends to the running player.
QByteArrayList ForwardedMessages(const QByteArrayList& args, const QByteArray& currentDir);

// One message on the wire: its length (4 bytes, big-endian), then its bytes.
QByteArray FrameMessage(const QByteArray& message);

// Splits a received byte stream into messages, whatever the chunks.
class MessageFrames {
 public:
  static constexpr quint32 kMaxMessage = 1u << 20;  // no argument comes near it
  void Append(const QByteArray& bytes);
  // Takes the next whole message; false when none is complete yet.
  bool Next(QByteArray* message);
  // A length beyond kMaxMessage was announced: the stream cannot be trusted.
  bool Broken() const { return broken_; }
  // Bytes of a message not yet complete.
  bool Partial() const { return pos_ < buffer_.size(); }

 private:
  QByteArray buffer_;
  qsizetype pos_ = 0;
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

// The listener thread with the server it owns. The object itself belongs to the
// GUI thread: ReadMessage and SetOnMessage are called there.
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
  // Interprets the oldest message received, if any (GUI thread).
  void ReadMessage();

  const QString& Path() const { return path_; }

 protected:
  void run() override { Execute(); }

 private:
  void Execute();
  void Deliver(const QByteArrayList& messages);  // listener thread
  void PostRead();                            // with mutex_ held

  const QString path_;
  const uid_t user_;
  IPCMessageHandler onMessage_;

  QSemaphore started_;  // released once the thread listens or has failed to
  bool listening_ = false;
  QString listenError_;

  QMutex mutex_;  // guards the fields below
  std::deque<QByteArray> queue_;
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
