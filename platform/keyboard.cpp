// Keyboard polling through termios: non-canonical, no echo, no waiting.
#include "platform/keyboard.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <deque>

#include "platform/cleanup.h"
#include "platform/foreground.h"

namespace quorbit {

namespace {

constexpr int kEscape = 27;

// Read by the cleanup action, which may run in a signal handler.
volatile sig_atomic_t keyboardFd = STDIN_FILENO;
volatile sig_atomic_t modeChanged = 0;
termios savedMode{};
termios pollingMode{};
bool cleanupRegistered = false;

// Where the decoder stands in the bytes read so far.
enum class Scan { Ground, Escape, Csi, Ss3 };
Scan scan = Scan::Ground;
std::deque<int> keys;

bool Foreground() { return InForeground(keyboardFd); }

void Apply(const termios& mode) {
    // A job moved to the background may still put its terminal back.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetattr(keyboardFd, TCSANOW, &mode);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void RestoreMode() {
    if (!modeChanged) return;
    Apply(savedMode);
    modeChanged = 0;
}

void ReleaseMode() {
    if (modeChanged) Apply(savedMode);
}

// Continued in the background, the job leaves the shell's settings alone and
// sets its own again at the next poll in the foreground.
void RetakeMode() {
    if (!modeChanged) return;
    if (Foreground())
        Apply(pollingMode);
    else
        modeChanged = 0;
}

// Touches the terminal only when it is ours to change: a background job would
// be stopped by the change or the read.
bool SetUp() {
    if (!isatty(keyboardFd) || !Foreground()) return false;
    if (modeChanged) return true;
    termios mode{};
    if (tcgetattr(keyboardFd, &mode) != 0) return false;
    savedMode = mode;
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        RegisterCleanup(RestoreMode);
        RegisterStopActions(ReleaseMode, RetakeMode);
    }
    // ISIG stays on: Ctrl-C must still end the run.
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    pollingMode = mode;
    // The settings are stored before they are marked changed (the fence
    // keeps the compiler from moving the stores past the flag), and marked
    // before the change, so a signal at any point restores the right ones.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    modeChanged = 1;
    // TCSANOW keeps what was typed already: an early Escape still counts.
    if (tcsetattr(keyboardFd, TCSANOW, &mode) != 0) modeChanged = 0;
    return modeChanged;
}

// An escape sequence is CSI (ESC [ ... final byte) or SS3 (ESC O and one
// byte); any other byte after ESC means the Escape key came alone.
void Decode(unsigned char byte) {
    switch (scan) {
    case Scan::Ground:
        if (byte == kEscape)
            scan = Scan::Escape;
        else
            keys.push_back(byte);
        return;
    case Scan::Escape:
        if (byte == '[') {
            scan = Scan::Csi;
            return;
        }
        if (byte == 'O') {
            scan = Scan::Ss3;
            return;
        }
        keys.push_back(kEscape);
        scan = Scan::Ground;
        Decode(byte);
        return;
    case Scan::Csi:
        if (byte == kEscape)
            scan = Scan::Escape;
        else if (byte >= 0x40 && byte <= 0x7e)
            scan = Scan::Ground;
        return;
    case Scan::Ss3:
        scan = Scan::Ground;
        return;
    }
}

void ReadWaitingBytes() {
    unsigned char buffer[64];
    for (;;) {
        ssize_t n = ::read(keyboardFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) Decode(buffer[i]);
        if (n < static_cast<ssize_t>(sizeof buffer)) break;
    }
    // A terminal sends a sequence in one piece, so an ESC that ends what has
    // arrived is the Escape key itself.
    if (scan == Scan::Escape) {
        keys.push_back(kEscape);
        scan = Scan::Ground;
    }
}

} // namespace

void AttachKeyboard(int fd) {
    RestoreMode();
    keyboardFd = fd;
    scan = Scan::Ground;
    keys.clear();
}

void InitKeyboard() { SetUp(); }

bool KeyWaiting() {
    if (!keys.empty()) return true;
    if (!SetUp()) return false;
    ReadWaitingBytes();
    return !keys.empty();
}

int ReadKey() {
    if (!KeyWaiting()) return 0;
    int key = keys.front();
    keys.pop_front();
    return key;
}

} // namespace quorbit
