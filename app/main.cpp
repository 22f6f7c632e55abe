// quillet-player: plays the music files named on the command line in the main
// window (started by quillet, launcher.cpp, when no player runs yet).
//
// Only one player runs per user: a later start hands its command line to the
// running player over the single-instance channel (app/ipc.h) and ends at once,
// without touching the display.
#include <QApplication>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "app/ipc.h"
#include "app/main_window.h"
#include "app/params.h"
#include "app/quit_signals.h"

namespace {

int ProgramMain(int argc, char** argv)
{
    // Music files are only ever opened for reading (the loaders open them
    // read-only); the player writes no file.

    // The command line as given (bytes, as the system gives file names): the
    // application object below takes the toolkit's own options (and their
    // values) out of argv.
    QByteArrayList args;
    for (int i = 1; i < argc; ++i)
        args << QByteArray(argv[i]);
    const std::vector<std::string> ownArgs(argv + 1, argv + argc);

    // Held until this process listens, so that of two starts at the same
    // moment one becomes the player and the other finds it.
    QString channelError;
    auto startLock = std::make_unique<ChannelStartLock>(ChannelPath(&channelError));
    if (ForwardCommandLine(args))
        return 0;

    // The application object comes before the listener thread: that thread
    // runs an event loop of its own, which needs it.
    QApplication app(argc, argv);

    // The toolkit's file dialog keeps its view (last directory, history,
    // column widths) in the user's settings file, written and synced to disk
    // when the dialog goes with the window: on a busy disk that sync held
    // closing for seconds. The player keeps nothing between runs, so the
    // toolkit's user settings lead nowhere (no directory can be made there).
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null"));

    // Messages that come before the event loop runs wait for it.
    CatchQuitSignals();
    const bool channel = StartIPCServer(&channelError);
    startLock.reset();

    auto* form1 = new TForm1;
    form1->setWindowTitle(QStringLiteral("Quillet beta version 10"));
    BindIPCMessage([form1](const QByteArray& Message) { form1->IPCMessage(Message.toStdString()); });
    // Should the channel fail later on, the window says so (it is made again,
    // unless another player has taken its place by then).
    BindIPCStatus([form1](const QString& Text) { form1->Player().ShowStatus(Text.toStdString()); });
    if (!channel) {
        qWarning("quillet: single-instance channel unavailable: %s", qPrintable(channelError));
        form1->Player().ShowStatus("Single-instance channel unavailable (" + channelError.toStdString() +
                                   "): later starts open players of their own");
    }

    Form2 = new TForm2;

    form1->CheckCommandLine(ownArgs);
    form1->show();

    // Once the window is closed, messages of later starts are read and dropped:
    // no file starts after the window is gone.
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] {
        BindIPCMessage(nullptr);
        BindIPCStatus(nullptr);
        qCDebug(lcIPC) << "window closed";
    });
    WatchQuitSignals([form1] { form1->close(); });
    app.exec();

    // Shut-down: window, then listener, then server. The listener never waits
    // for this thread, so stopping it cannot deadlock.
    BindIPCMessage(nullptr);
    BindIPCStatus(nullptr);
    delete form1;
    delete Form2;
    Form2 = nullptr;
    StopIPCServer();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    return ProgramMain(argc, argv);
}
