// SIGTERM, SIGINT and SIGHUP end the player as closing its window does, so a
// session logout or a kill from a terminal still stops the sound and removes
// the single-instance socket.
#pragma once

#include <functional>

// Runs `onQuit` in the GUI thread's event loop when one of these signals comes.
// Call once, after the application object exists.
void InstallQuitSignals(std::function<void()> onQuit);
