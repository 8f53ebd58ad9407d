// Restores what the process changed outside itself (terminal modes, cursor,
// temporary files) on every way out: return from main, exit(), SIGINT,
// SIGTERM, SIGHUP, SIGQUIT, SIGPIPE; and gives the terminal back while the
// process is stopped from the keyboard (SIGTSTP).
#pragma once

#include <csignal>

namespace quorbit {

using CleanupAction = void (*)();

// Installs the exit and signal handlers; safe to call more than once.
void InstallCleanupHandlers();
// Adds an action; actions run in reverse order of registration, at most once
// each per way out. They must be async-signal-safe.
void RegisterCleanup(CleanupAction action);

// Adds a pair for a stop from the keyboard: `release` gives the terminal back
// before the process stops, `retake` takes it again when the process goes on.
// Pairs run in reverse order of registration to release, in order to retake.
// Both must be async-signal-safe.
void RegisterStopActions(CleanupAction release, CleanupAction retake);

// Holds off the signals handled here for the life of the object, so that a
// step their actions depend on (recording a file name, writing a whole
// terminal sequence) is never cut in half.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

private:
    sigset_t old;
};

} // namespace quorbit
