// Every way out of a run gives the terminal back: the cursor visible and the
// keyboard's settings as they were.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "driver/progress.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/pseudo_terminal.h"
#include "tests/fixtures/test_terminal.h"

using namespace quorbit;

namespace {

bool Polling(int fd) {
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && !(mode.c_lflag & ICANON);
}

bool SameSettings(int fd, const termios& before) {
    termios now{};
    return tcgetattr(fd, &now) == 0 && now.c_lflag == before.c_lflag && now.c_cc[VMIN] == before.c_cc[VMIN];
}

// In a forked child: a level in the middle of its build, as the run loop
// leaves the terminal then.
void StartBuildOn(int fd) {
    AttachConsole(fd);
    AttachKeyboard(fd);
    InitKeyboard();
    if (!Polling(fd)) _exit(98);
    OpenProgressLine(0);
    ShowStatus("Creating NODES ... ");
    TrailSpin();
}

// A child in the middle of a build on `fd` that then leaves by `wayOut`.
pid_t ForkBuild(int fd, const std::function<void()>& wayOut) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // a group of its own, so a stop is not discarded
        StartBuildOn(fd);
        wayOut();
        _exit(96);
    }
    return pid;
}

struct WayOut {
    const char* name;
    int exitCode; // or -1 for a signal
    int signo;
    int status;
};

TEST(TerminalRestore, EveryWayOutShowsTheCursorAndRestoresTheKeyboard) {
    const WayOut ways[] = {
        {"end of the run", 0, 0, 0},
        {"fatal exit", -1, 0, 255},
        {"SIGINT", -1, SIGINT, 128 + SIGINT},
        {"SIGTERM", -1, SIGTERM, 128 + SIGTERM},
        {"SIGHUP", -1, SIGHUP, 128 + SIGHUP},
        {"SIGQUIT", -1, SIGQUIT, 128 + SIGQUIT},
        {"SIGPIPE", -1, SIGPIPE, 128 + SIGPIPE}, // a reader of the output went away
    };
    rlimit noCore{0, 0}; // no core file from SIGQUIT
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    for (const WayOut& way : ways) {
        SCOPED_TRACE(way.name);
        fixture::PseudoTerminal pty(80);
        termios before{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
        pid_t pid = ForkBuild(pty.Slave(), [&] {
            if (way.signo) raise(way.signo);
            std::exit(way.exitCode);
        });
        ASSERT_GE(pid, 0);
        int raw = 0;
        waitpid(pid, &raw, 0);
        EXPECT_EQ(fixture::ExitStatus(raw), way.status);
        std::string output = pty.Drain();
        EXPECT_NE(output.find("\x1b[?25l"), std::string::npos);
        fixture::TestTerminal screen(80);
        screen.Feed(output);
        EXPECT_TRUE(screen.CursorVisible());
        EXPECT_EQ(screen.Text(0).substr(0, 18), "Creating NODES ...");
        EXPECT_TRUE(SameSettings(pty.Slave(), before));
    }
}

TEST(TerminalRestore, StopFromTheKeyboardGivesTheTerminalBackUntilContinued) {
    fixture::PseudoTerminal pty(80);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    pid_t pid = ForkBuild(pty.Slave(), [&] {
        raise(SIGTSTP);
        if (!Polling(pty.Slave())) _exit(97);
        ShowStatus("Cleaning up ... ");
        std::exit(0);
    });
    ASSERT_GE(pid, 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(raw));
    fixture::TestTerminal screen(80);
    screen.Feed(pty.Drain());
    EXPECT_TRUE(screen.CursorVisible());
    EXPECT_TRUE(SameSettings(pty.Slave(), before));

    kill(pid, SIGCONT);
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    EXPECT_EQ(fixture::ExitStatus(raw), 0) << "97: polling mode not taken again";
    std::string after = pty.Drain();
    EXPECT_LT(after.find("\x1b[?25l"), after.rfind("\x1b[?25h"));
    screen.Feed(after);
    EXPECT_TRUE(screen.CursorVisible());
    EXPECT_EQ(screen.Text(0), "Cleaning up ...");
    EXPECT_TRUE(SameSettings(pty.Slave(), before));
}

} // namespace
