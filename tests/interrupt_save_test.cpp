// Interrupting the program at any moment, a save included, leaves the file
// either as it was or wholly rewritten, and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

// When the signal is sent: as soon as the program runs, once it has named
// the file (its build under way), once the temporary file exists, and once
// that holds half the new file.
enum class Moment { Start, Building, TempMade, TempHalfWritten };

const char* NameOf(Moment m) {
    switch (m) {
    case Moment::Start:
        return "at start";
    case Moment::Building:
        return "while building";
    case Moment::TempMade:
        return "once the temporary file exists";
    case Moment::TempHalfWritten:
        return "with the temporary file half written";
    }
    return "";
}

// The temporary file's size, or -1 while there is none: a named one in the
// folder, or the unnamed one the program `pid` has open (a regular file
// with no name at all).
long long TempSize(const std::string& dir, pid_t pid) {
    for (const std::string& name : ListDir(dir)) {
        if (name.rfind(".quorbit-", 0) != 0) continue;
        struct stat st {};
        if (::stat((dir + "/" + name).c_str(), &st) == 0) return st.st_size;
    }
    // The child may end at any moment, so no listing that throws.
    std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    long long size = -1;
    if (DIR* d = ::opendir(fds.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            if (::stat((fds + "/" + e->d_name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
                size = st.st_size;
        }
        ::closedir(d);
    }
    return size;
}

bool Contains(const std::string& path, const std::string& text) {
    if (!FileExists(path)) return false; // the child has yet to make it
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

struct Interrupted {
    int status;
    bool hit; // the signal went in at the moment asked for, not after the run
};

// Runs the program on T.WAD in `dir`, output to `log`, and sends `signo` at
// `moment`. For a moment inside the save the program is stopped first, so the
// signal lands while the temporary file is there, whatever the machine's
// speed.
Interrupted RunInterrupted(const std::string& dir, const std::string& log, int signo, Moment moment,
                           long long newSize) {
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ExecQuorbit({"/q", "t"}, dir);
    }
    auto ready = [&] {
        switch (moment) {
        case Moment::Start:
            return true;
        case Moment::Building:
            return Contains(log, "Working on");
        case Moment::TempMade:
            return TempSize(dir, pid) >= 0;
        case Moment::TempHalfWritten:
            return TempSize(dir, pid) >= newSize / 2;
        }
        return true;
    };
    bool hit = false;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (!ready()) {
            if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
            continue;
        }
        ::kill(pid, SIGSTOP);
        int stopped = 0;
        ::waitpid(pid, &stopped, WUNTRACED);
        if (!WIFSTOPPED(stopped)) {
            status = stopped; // it ended before the stop
            break;
        }
        // Still inside the window once stopped?
        hit = moment < Moment::TempMade || TempSize(dir, pid) >= 0;
        ::kill(pid, signo);
        ::kill(pid, SIGCONT);
        ::waitpid(pid, &status, 0);
        break;
    }
    return {ExitStatus(status), hit};
}

} // namespace

TEST(InterruptSave, FileIsOldOrWhollyNewAndNoTemporaryFileIsLeft) {
    // A level that takes a moment to build, and a large lump that makes the
    // save take a while.
    Bytes original = WadBuilder()
                         .Level("MAP01", MakeHall(12, 5))
                         .Lump("FILLER", Bytes(48u << 20, 0x5A))
                         .Level("MAP02", SquareRoom())
                         .Build();
    TempDir reference;
    WriteFile(reference.File("T.WAD"), original);
    ASSERT_EQ(RunQuorbit({"/q", "t"}, reference.Path()).status, 0);
    const Bytes rewritten = ReadFile(reference.File("T.WAD"));
    ASSERT_NE(rewritten, original);

    // SIGQUIT would leave a core file beside the WAD.
    rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    int windowsHit = 0;
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        for (Moment moment : {Moment::Start, Moment::Building, Moment::TempMade, Moment::TempHalfWritten}) {
            SCOPED_TRACE(std::string(strsignal(signo)) + " " + NameOf(moment));
            TempDir dir, logs;
            WriteFile(dir.File("T.WAD"), original);
            Interrupted run =
                RunInterrupted(dir.Path(), logs.File("log"), signo, moment, static_cast<long long>(rewritten.size()));
            Bytes after = ReadFile(dir.File("T.WAD"));
            EXPECT_TRUE(after == original || after == rewritten) << "the file is neither old nor new";
            EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
            if (run.hit) {
                // Ended by the signal itself, as the caller must see it.
                EXPECT_EQ(run.status, 128 + signo);
                ++windowsHit;
            } else {
                EXPECT_EQ(run.status, 0);
            }
        }
    }
    // The save's window is wide enough to be met nearly every time; a slow
    // machine can only widen it.
    EXPECT_GE(windowsHit, 12);
}
