// Cell writes on the cursor's terminal row through ANSI/VT sequences.
#include "platform/console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cleanup.h"
#include "platform/foreground.h"

namespace quorbit {

namespace {

constexpr int kDefaultWidth = 80;
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kShowCursor[] = "\x1b[?25h";

bool attached = false;
bool active = false;
int forcedWidth = 0;
int restColumn = 0;
// Read by the cleanup action, which may run in a signal handler.
volatile sig_atomic_t consoleFd = 1;
volatile sig_atomic_t cursorHidden = 0;
bool cleanupRegistered = false;

void Attach(int fd, bool terminal, int width) {
    attached = true;
    active = terminal;
    forcedWidth = width;
    consoleFd = fd;
    restColumn = 0;
    cursorHidden = 0;
}

bool Active() {
    if (!attached) AttachConsole(STDOUT_FILENO);
    return active;
}

int Width() {
    if (forcedWidth > 0) return forcedWidth;
    winsize ws{};
    if (ioctl(consoleFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultWidth;
}

// Writing into the last column leaves a terminal with auto-margin in its
// pending-wrap state; every write here ends with a carriage return, which
// clears that state before anything else is printed, so the last column is
// safe and nothing ever wraps or scrolls. Beyond it the cells are clipped.
int CellLimit() { return Width(); }

void WriteRaw(int fd, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return; // the display's failures are ignored
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

// Carriage return and cursor-forward: plain VT100, and the forward move stops
// at the right margin by itself. Into `out` (room for 16), giving its length.
size_t MoveTo(int column, char* out) {
    if (column <= 0) {
        out[0] = '\r';
        return 1;
    }
    int n = std::snprintf(out, 16, "\r\x1b[%dC", column);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// After what the driver printed and with the ending signals held off, so an
// interrupted run never leaves half a sequence behind: a move, `count` cells
// of `text` (or of `fill` when text is null), and a move back to the rest
// column. Nothing is allocated, so the display works while memory is short;
// one write when it fits the buffer.
void Emit(int column, const char* text, char fill, size_t count, bool moveBack) {
    std::fflush(stdout);
    char buffer[1024];
    size_t used = column >= 0 ? MoveTo(column, buffer) : 0;
    SignalHold hold;
    while (count > 0) {
        size_t n = std::min(count, sizeof buffer - 16 - used);
        if (text) {
            std::copy(text, text + n, buffer + used);
            text += n;
        } else {
            std::fill(buffer + used, buffer + used + n, fill);
        }
        used += n;
        count -= n;
        if (count > 0) {
            WriteRaw(consoleFd, buffer, used);
            used = 0;
        }
    }
    if (moveBack) used += MoveTo(restColumn, buffer + used);
    WriteRaw(consoleFd, buffer, used);
}

void EmitText(const char* text) {
    std::fflush(stdout);
    SignalHold hold;
    WriteRaw(consoleFd, text, std::strlen(text));
}

void RestoreCursor() {
    if (!cursorHidden) return;
    cursorHidden = 0;
    WriteRaw(consoleFd, kShowCursor, sizeof kShowCursor - 1);
}

// While stopped the shell has the terminal, with its cursor showing.
void ReleaseCursor() {
    if (cursorHidden) WriteRaw(consoleFd, kShowCursor, sizeof kShowCursor - 1);
}

// Hidden again only in the foreground: a job continued in the background
// would hide the shell's cursor.
void RetakeCursor() {
    if (!cursorHidden) return;
    if (InForeground(consoleFd))
        WriteRaw(consoleFd, kHideCursor, sizeof kHideCursor - 1);
    else
        cursorHidden = 0;
}

} // namespace

void AttachConsole(int fd) { Attach(fd, isatty(fd) == 1, 0); }

void AttachConsoleAs(int fd, int width) { Attach(fd, true, width); }

bool ConsoleActive() { return Active(); }

int ConsoleWidth() { return Width(); }

void WriteConsoleCells(int column, std::string_view text) {
    if (!Active()) return;
    int length = static_cast<int>(std::min<size_t>(text.size(), 0x7fff));
    int first = std::max(column, 0);
    int end = std::min(column + length, CellLimit());
    if (first >= end) return;
    Emit(first, text.data() + (first - column), 0, static_cast<size_t>(end - first), true);
}

void FillConsoleCells(int column, char c, int count) {
    if (count <= 0 || !Active()) return;
    int first = std::max(column, 0);
    int end = std::min(column + count, CellLimit());
    if (first >= end) return;
    Emit(first, nullptr, c, static_cast<size_t>(end - first), true);
}

void SetConsoleCursorColumn(int column) {
    restColumn = std::max(column, 0);
    if (!Active()) return;
    Emit(restColumn, nullptr, 0, 0, false);
}

bool ConsoleCursorVisible() { return !cursorHidden; }

void SetConsoleCursorVisible(bool visible) {
    if (!Active()) return;
    if (!visible && !cleanupRegistered) {
        cleanupRegistered = true;
        RegisterCleanup(RestoreCursor);
        RegisterStopActions(ReleaseCursor, RetakeCursor);
    }
    // Marked hidden before the write, so a signal in between still shows it.
    if (!visible) cursorHidden = 1;
    EmitText(visible ? kShowCursor : kHideCursor);
    if (visible) cursorHidden = 0;
}

} // namespace quorbit
