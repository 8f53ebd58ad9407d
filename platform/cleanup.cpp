// Exit and signal handlers that run the registered cleanup actions, and the
// stop handler that releases the terminal while the process is stopped.
#include "platform/cleanup.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace quorbit {

namespace {

constexpr int kMaxActions = 16;
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGTSTP};
CleanupAction actions[kMaxActions];
std::atomic<int> actionCount{0};
std::atomic<bool> installed{false};
CleanupAction releases[kMaxActions];
CleanupAction retakes[kMaxActions];
std::atomic<int> stopCount{0};

void RunActions() {
    for (int i = actionCount.load() - 1; i >= 0; --i) {
        if (actions[i]) actions[i]();
    }
}

void OnSignal(int signo) {
    RunActions();
    // End the way the signal would have: the caller sees the real cause.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
    raise(signo);
}

void OnStop(int) {
    int savedErrno = errno;
    int count = stopCount.load();
    for (int i = count - 1; i >= 0; --i) releases[i]();
    // Stop for real: the default action, unblocked, until SIGCONT.
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGTSTP, &dfl, &mine);
    sigset_t tstp, old;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, &old);
    raise(SIGTSTP);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    sigaction(SIGTSTP, &mine, nullptr);
    for (int i = 0; i < count; ++i) retakes[i]();
    errno = savedErrno;
}

// Leaves a disposition of "ignore" alone: a parent that ignores the signal
// (nohup, a shell without job control) meant it.
void Catch(int signo, void (*handler)(int), int flags) {
    struct sigaction old {};
    sigaction(signo, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sa.sa_flags = flags;
    sigemptyset(&sa.sa_mask);
    for (int s : kHandled) sigaddset(&sa.sa_mask, s);
    sigaction(signo, &sa, nullptr);
}

} // namespace

void InstallCleanupHandlers() {
    if (installed.exchange(true)) return;
    std::atexit(RunActions);
    // A reader that goes away (a pipe into head) ends the run like an
    // interrupt: the terminal given back, the temporary file removed.
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) Catch(signo, OnSignal, 0);
    // Past a file-size limit a write then fails with EFBIG, and the save
    // discards its temporary file, rather than the process dying with it.
    std::signal(SIGXFSZ, SIG_IGN);
    // The run goes on after a stop, so calls it interrupted must carry on.
    Catch(SIGTSTP, OnStop, SA_RESTART);
}

void RegisterCleanup(CleanupAction action) {
    InstallCleanupHandlers();
    int index = actionCount.load();
    if (index >= kMaxActions) return;
    actions[index] = action;
    actionCount.store(index + 1);
}

void RegisterStopActions(CleanupAction release, CleanupAction retake) {
    InstallCleanupHandlers();
    int index = stopCount.load();
    if (index >= kMaxActions) return;
    releases[index] = release;
    retakes[index] = retake;
    stopCount.store(index + 1);
}

SignalHold::SignalHold() {
    sigset_t set;
    sigemptyset(&set);
    for (int signo : kHandled) sigaddset(&set, signo);
    sigprocmask(SIG_BLOCK, &set, &old);
}

SignalHold::~SignalHold() { sigprocmask(SIG_SETMASK, &old, nullptr); }

} // namespace quorbit
