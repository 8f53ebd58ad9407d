// Whole runs around the save: two runs on one file taking turns through the
// lock, refused saves as the user sees them, other hard links, and a reader
// that goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "driver/report.h"
#include "driver/run.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

Bytes TwoRooms() { return WadBuilder().Level("MAP01", SquareRoom()).Level("MAP02", SquareRoom()).Build(); }

bool Contains(const std::string& path, const std::string& text) {
    if (!FileExists(path)) return false;
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end()).find(text) != std::string::npos;
}

std::string Text(const std::string& path) {
    Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Starts the program in `dir` with its output in `out` and `err`.
pid_t Start(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
            const std::string& err) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ExecQuorbit(args, dir);
    }
    return pid;
}

int Wait(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ExitStatus(status);
}

// What another program does to the file during the run, at the save's
// point before the rename.
void (*changeAtRename)(const char* path) = nullptr;
std::string changedPath;

struct ChangeAtRename : WadFileHooks {
    void ReachedSavePoint(SavePoint p) override {
        if (p == SavePoint::BeforeRename && changeAtRename) changeAtRename(changedPath.c_str());
    }
};

// Runs the driver in a child process with hooks that act at the save's
// points, output in `out` and `err`; the exit status.
int RunInProcess(const std::vector<std::string>& args, const std::string& dir, const std::string& out,
                 const std::string& err) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        if (::chdir(dir.c_str()) != 0) _exit(127);
        ChangeAtRename hooks;
        std::vector<std::string> all = {"quorbit"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        _exit(RunQuorbit(static_cast<int>(all.size()), argv.data(), &hooks) & 0xff);
    }
    return Wait(pid);
}

} // namespace

// Both runs wait on the lock held here, then take turns: each level's
// rebuild survives, as if they had run one after the other.
TEST(SaveRun, TwoRunsOnOneFileTakeTurnsThroughTheLock) {
    TempDir reference;
    WriteFile(reference.File("T.WAD"), TwoRooms());
    ASSERT_EQ(RunQuorbit({"t", "map01"}, reference.Path()).status, 0);
    ASSERT_EQ(RunQuorbit({"t", "map02"}, reference.Path()).status, 0);
    const Bytes both = ReadFile(reference.File("T.WAD"));

    TempDir dir, logs;
    WriteFile(dir.File("T.WAD"), TwoRooms());
    int held = ::open(dir.File("T.WAD").c_str(), O_RDONLY | O_CLOEXEC); // the runs must not share it
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    pid_t first = Start({"t", "map01"}, dir.Path(), logs.File("out1"), logs.File("err1"));
    pid_t second = Start({"t", "map02"}, dir.Path(), logs.File("out2"), logs.File("err2"));
    const std::string note = "T.WAD: in use by another program; waiting for it to finish\n";
    // Waits for what both runs say, not for a time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(Contains(logs.File("err1"), note) && Contains(logs.File("err2"), note)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), TwoRooms()) << "a run went on without the lock";
    ::close(held);
    EXPECT_EQ(Wait(first), 0);
    EXPECT_EQ(Wait(second), 0);
    EXPECT_EQ(Text(logs.File("err1")), BannerText() + note);
    EXPECT_EQ(Text(logs.File("err2")), BannerText() + note);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), both);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

// The file to be written, the input itself or another named with -o, is
// refused when another program changed or made it during the run, or when
// it is read-only; every other file stays as it was.
TEST(SaveRun, RefusedSavesSayWhyAndEndWithAFailure) {
    auto append = [](const char* path) {
        int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
        (void)!::write(fd, "x", 1);
        ::close(fd);
    };
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* target;
        mode_t mode; // of the target before the run; 0: there is none
        void (*change)(const char*);
        const char* message;
    } cases[] = {
        {"changed during the run",
         {"t"},
         "T.WAD",
         0644,
         append,
         "T.WAD: changed by another program during the run; nothing was written\n"},
        {"read-only", {"t"}, "T.WAD", 0444, nullptr, "T.WAD: the file is read-only; nothing was written\n"},
        {"output made by another program",
         {"-o", "OUT.WAD", "t"},
         "OUT.WAD",
         0,
         append,
         "OUT.WAD: changed by another program during the run; nothing was written\n"},
        {"output read-only",
         {"-o", "OUT.WAD", "t"},
         "OUT.WAD",
         0444,
         nullptr,
         "OUT.WAD: the file is read-only; nothing was written\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, logs;
        const std::string target = dir.File(c.target);
        WriteFile(dir.File("T.WAD"), TwoRooms());
        Bytes expected;
        if (c.mode) {
            if (target != dir.File("T.WAD")) WriteFile(target, {1, 2, 3});
            ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
            expected = ReadFile(target);
        }
        if (c.change) expected.push_back('x');
        changeAtRename = c.change;
        changedPath = target;
        EXPECT_EQ(RunInProcess(c.args, dir.Path(), logs.File("out"), logs.File("err")), 255);
        EXPECT_EQ(Text(logs.File("err")), BannerText() + c.message);
        if (c.mode == 0444) {
            // A read-only target is seen before any level is built.
            EXPECT_EQ(Text(logs.File("out")), "Working on: T.WAD\n\n");
        } else {
            EXPECT_NE(
                Text(logs.File("out")).find(std::string("Saving to ") + c.target + "...\n Error saving file!\n"),
                std::string::npos);
        }
        EXPECT_EQ(ReadFile(target), expected);
        if (target != dir.File("T.WAD")) {
            EXPECT_EQ(ReadFile(dir.File("T.WAD")), TwoRooms());
        }
        std::vector<std::string> names = {c.target, "T.WAD"};
        if (target == dir.File("T.WAD")) names.pop_back();
        EXPECT_EQ(ListDir(dir.Path()), names);
    }
    changeAtRename = nullptr;
}

// In place, or with -o onto another name of the input: the name written
// gets the result, the other keeps the old contents.
TEST(SaveRun, AFileWithOtherHardLinksIsSavedWithAWarning) {
    struct Case {
        std::vector<std::string> args;
        std::string written, kept;
    };
    for (const Case& c : {Case{{"t"}, "T.WAD", "SAME.WAD"}, Case{{"-o", "SAME.WAD", "t"}, "SAME.WAD", "T.WAD"}}) {
        SCOPED_TRACE(c.written);
        TempDir dir;
        WriteFile(dir.File("T.WAD"), TwoRooms());
        ASSERT_EQ(::link(dir.File("T.WAD").c_str(), dir.File("SAME.WAD").c_str()), 0);
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, BannerText() + c.written +
                               ": the file had 2 hard links; only this name holds the rebuilt file, the other names "
                               "keep the old contents\n");
        EXPECT_NE(ReadFile(dir.File(c.written)), TwoRooms());
        EXPECT_EQ(ReadFile(dir.File(c.kept)), TwoRooms());
    }
}

// A reader that went away ends the run by SIGPIPE, as for any tool in a
// pipe, and the file is left whole.
TEST(SaveRun, AClosedPipeOnStandardOutputEndsTheRunCleanly) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), TwoRooms());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(ends[1], 1);
        ::dup2(null, 2);
        ::signal(SIGPIPE, SIG_DFL);
        ExecQuorbit({"t"}, dir.Path());
    }
    ::close(ends[1]);
    EXPECT_EQ(Wait(pid), 128 + SIGPIPE);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), TwoRooms());
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

// A run killed between naming its temporary file and the rename leaves it
// beside the file; the next run that takes the file's lock removes it, but
// not a temporary file another run still holds, nor other names, and a run
// in test mode (no lock) removes nothing.
TEST(SaveRun, TemporaryFilesNoRunHoldsGoWithTheNextSavingRun) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), TwoRooms());
    const std::vector<std::string> planted = {".quorbit-aB3xY9", ".quorbit-held01", ".quorbit-toolong",
                                              ".quorbit-ab!cd1", "quorbit-abcdef"};
    for (const std::string& name : planted) WriteFile(dir.File(name), Bytes(100, 1));
    int held = ::open(dir.File(".quorbit-held01").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    RunResult test = RunQuorbit({"-t", "T.WAD"}, dir.Path());
    EXPECT_EQ(test.status, 0) << test.err;
    EXPECT_EQ(ListDir(dir.Path()).size(), planted.size() + 1) << "test mode takes no lock and removes nothing";

    RunResult run = RunQuorbit({"T.WAD"}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> left = {".quorbit-ab!cd1", ".quorbit-held01", ".quorbit-toolong", "T.WAD",
                                     "quorbit-abcdef"};
    EXPECT_EQ(ListDir(dir.Path()), left);
    ::close(held);
}
