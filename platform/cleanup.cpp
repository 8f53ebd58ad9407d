// Exit and signal handlers that run the registered cleanup actions.
#include "platform/cleanup.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

namespace {

constexpr int kMaxActions = 16;
CleanupAction actions[kMaxActions];
std::atomic<int> actionCount{0};
std::atomic<bool> installed{false};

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

} // namespace

void InstallCleanupHandlers() {
    if (installed.exchange(true)) return;
    std::atexit(RunActions);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, signo);
    for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(signo, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue; // keep an inherited "ignore"
        sigaction(signo, &sa, nullptr);
    }
}

void RegisterCleanup(CleanupAction action) {
    InstallCleanupHandlers();
    int index = actionCount.load();
    if (index >= kMaxActions) return;
    actions[index] = action;
    actionCount.store(index + 1);
}
