// SIGTERM, SIGINT and SIGHUP end the player as closing its window does, so a
// session logout or a kill from a terminal still stops the sound and removes
// the single-instance socket.
#pragma once

#include <functional>

// Catches the signals from now on; one that comes early waits for the watch.
void CatchQuitSignals();
// Runs `onQuit` in the GUI thread's event loop for a caught signal, then ends
// every event loop of the application (an open dialog's too). A second signal
// takes the signal's default action. Call once, after the application object
// exists.
void WatchQuitSignals(std::function<void()> onQuit);
