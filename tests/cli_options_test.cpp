// The built program's options in each spelling and order, and its exit
// status for each way a run can end.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/report.h"
#include "driver/run.h"
#include "platform/files.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Runs the program in child processes on small WAD files made in temporary folders, then compares
// exit status, both output streams and the bytes of the file with what is expected. Most tests go
// through the fixture's RunQuorbit; three helpers here fork for themselves, to choose where output
// goes, to make a save fail, or to give up root. Their children leave through exec or _exit, so
// they do not return into the test program. Statuses 126 and 127 from a helper mean that its own
// setup failed before the program ran.
const std::string kHint = "Try 'quorbit --help' for more information.\n";
const std::string kUsage = std::string(kUsageText) + kUsageHint;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A run with standard output on `outPath` (a file, or /dev/full) and
// standard error into `errPath`.
int RunWithOutputOn(const std::vector<std::string>& args, const std::string& dir, const std::string& outPath,
                    const std::string& errPath) {
    // The status is -1 when no child could be made and 127 when one of its files could not be
    // opened; otherwise it is the program's own.
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        // The child's standard streams are replaced before the exec, which keeps descriptors 0, 1
        // and 2 open for the program. Input from /dev/null means that the program finds no
        // terminal to poll for keys.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        ExecQuorbit(args, dir);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitStatus(status);
}

// The run's own code in a forked child whose saves fail at `step`, as the
// platform layer's failure injection makes them.
RunResult RunWithSaveFailing(const std::vector<std::string>& args, const std::string& dir, FileStep step) {
    // The logs have a folder of their own, so that a caller listing `dir` afterwards sees only
    // what the run left there.
    TempDir logs;
    pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(logs.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(logs.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The child changes folder itself, because the program's code is called directly here and
        // the names in `args` are relative to `dir`.
        if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Set in the child, so the test process keeps saving normally. The setting lives in this
        // process's memory and an exec would lose it, which is why the run below is a plain call.
        InjectFileFailure(step);
        std::vector<std::string> copy = args;
        copy.insert(copy.begin(), "quorbit");
        std::vector<char*> argv;
        // The pointers lead into the strings of `copy`, so `copy` must not grow or change once
        // this loop has begun.
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        // This is the program's entry point, which takes argc and argv; the RunQuorbit used by the
        // tests takes a list of arguments and a folder.
        int status = ::RunQuorbit(static_cast<int>(copy.size()), argv.data());
        // _exit does not flush stdio buffers, so without this the end of the output could be
        // missing from the logs. It also skips the destructor of the child's copy of `logs` and
        // the test program's exit handlers.
        std::fflush(nullptr);
        // An exit status keeps eight bits: a result of -1 would arrive as 255.
        _exit(status & 0xff);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return {Text(ReadFile(logs.File("out"))), Text(ReadFile(logs.File("err"))), ExitStatus(status)};
}

// A run as an ordinary user (nobody, when the tests run as root, since root
// may read any file) with standard error into `errPath`.
int RunAsUser(const std::vector<std::string>& args, const std::string& dir, const std::string& errPath) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open("/dev/null", O_WRONLY);
        // Opened before the user changes; the descriptor stays usable afterwards, whatever the new
        // user may do with the file.
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The group goes first, since a process that has given up root may no longer change it.
        // The separate status 126 lets the caller skip the test instead of failing it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        ExecQuorbit(args, dir);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitStatus(status);
}

std::string Lowered(std::string text) {
    // tolower is undefined for negative values other than EOF, so a char that may be signed goes
    // through unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

} // namespace

// Each spelling of each option, in any order around the positionals.
TEST(CliOptions, EachSpellingInAnyOrder) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Level("MAP02", SquareRoom()).Build();
    WriteFile(dir.File("T.WAD"), original);
    WriteFile(dir.File("-T.WAD"), original); // a name that looks like an option
    struct Case {
        std::vector<std::string> args;
        std::string workingOn;
        int levels;
    } testRuns[] = {
        {{"-t", "t"}, "T.WAD", 2},
        {{"t", "-t"}, "T.WAD", 2},
        {{"--test", "t"}, "T.WAD", 2},
        {{"t", "map02", "--test"}, "T.WAD", 1},
        {{"t", "--te", "map02"}, "T.WAD", 1},
        {{"/t", "t"}, "T.WAD", 2},
        {{"/T", "/q", "t"}, "T.WAD", 2},
        {{"-q", "t", "-t"}, "T.WAD", 2},
        {{"-qt", "--quiet", "t"}, "T.WAD", 2},
        {{"-t", "--", "-t"}, "-T.WAD", 2},
        {{"--test", "--", "-t.wad", "map01"}, "-T.WAD", 1},
    };
    // The rows also cover shortened long options (`--te`), grouped letters (`-qt`), slash forms in
    // either case, and names given without extension or in the other case. After `--`, `-t` is a
    // file name and finds -T.WAD.
    for (const Case& c : testRuns) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 0);
        // The banner is expected on standard error in the quiet rows too.
        EXPECT_EQ(run.err, BannerText());
        EXPECT_TRUE(Contains(run.out, "Working on: " + c.workingOn + "\n")) << run.out;
        // The newline in front ties the number to the start of a line, so a count of 11 would not
        // pass for 1.
        EXPECT_TRUE(Contains(run.out, c.levels == 1 ? "\n1 Level processed in " : "\n2 Levels processed in "))
            << run.out;
        EXPECT_TRUE(Contains(run.out, " need updating.\n")) << run.out; // test mode's tense
        EXPECT_FALSE(Contains(run.out, "Saving")) << run.out;
    }
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
    EXPECT_EQ(ReadFile(dir.File("-T.WAD")), original);

    // Help wins over a file name and over `-t` in the same group (`-th`); the check after both
    // loops shows that the named file was not touched.
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"--help"}, {"t", "--he"}, {"-th", "t"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, HelpText());
        EXPECT_EQ(run.err, "") << "no banner before the help";
        // Editors read the word as a failed build.
        EXPECT_EQ(Lowered(run.out).find("error"), std::string::npos);
    }
    for (std::vector<std::string> args : {std::vector<std::string>{"-V"}, {"--version"}, {"t", "--vers"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("quorbit ") + kVersion + "\n");
        EXPECT_EQ(run.err, "") << "no banner before the version";
    }
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
}

// Usage errors: one line naming the fault, the hint, status 2, nothing done.
TEST(CliOptions, UsageErrorsEndWithStatusTwo) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Build();
    WriteFile(dir.File("T.WAD"), original);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"-y", "t"}, "quorbit: unknown option '-y'\n" + kHint},
        {{"t", "-ty"}, "quorbit: unknown option '-y'\n" + kHint},
        {{"t", "--bogus"}, "quorbit: unknown option '--bogus'\n" + kHint},
        {{"--test=yes", "t"}, "quorbit: option '--test' takes no argument\n" + kHint},
        {{"t", "-o"}, "quorbit: option '-o' needs an argument\n" + kHint},
        {{"t", "-qo"}, "quorbit: option '-o' needs an argument\n" + kHint},
        {{"t", "--output"}, "quorbit: option '--output' needs an argument\n" + kHint},
        {{"-j", "x", "t"}, "quorbit: option '-j': invalid number 'x' (from 1 to 1024)\n" + kHint},
        {{"t", "--jobs=0"}, "quorbit: option '--jobs': invalid number '0' (from 1 to 1024)\n" + kHint},
        {{"t", "--jo", "0"}, "quorbit: option '--jobs': invalid number '0' (from 1 to 1024)\n" + kHint},
        {{"--help", "--bogus"}, "quorbit: unknown option '--bogus'\n" + kHint},
        {{}, kUsage},
        {{"-t"}, kUsage},
        {{"t", "map01", "extra"}, kUsage},
        {{"--", "t", "map01", "-t"}, kUsage},
    };
    // An option is named in its full form whatever was typed: `-ty` is blamed on `-y` alone, and
    // `--jo` is reported as `--jobs`. `--help --bogus` is still an error, so a request for help
    // does not hide a later fault. In the last row the `-t` after `--` counts as a third name.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, BannerText() + c.err);
    }
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
}

// Each row of the exit-status table through the built program.
TEST(CliOptions, ExitStatusTable) {
    TempDir dir;
    Bytes good = WadBuilder().Level("MAP01", SquareRoom()).Build();
    // MAP01 is refused and MAP02 can be built, so a full run has something to save and still ends
    // with 1, while asking for MAP01 alone leaves nothing to save.
    Bytes refusing = WadBuilder().Level("MAP01", LevelTheBuilderRefuses()).Level("MAP02", SquareRoom()).Build();
    struct Case {
        std::string why;
        Bytes wad;
        std::vector<std::string> args;
        int status;
        bool changes;
    } cases[] = {
        {"all done", good, {"t"}, 0, true},
        {"all done, test mode", good, {"-t", "t"}, 0, false},
        {"a level refused, the rest saved", refusing, {"t"}, 1, true},
        {"the requested level not in the file", good, {"t", "map05"}, 1, false},
        {"the requested level refused", refusing, {"t", "map01"}, 1, false},
        {"no such file", good, {"nosuch"}, 255, false},
        {"not a WAD file", Bytes(64, 'x'), {"t"}, 255, false},
        {"no level in the file", WadBuilder().Lump("THINGS", {}).Build(), {"t"}, 255, false},
    };
    // Status 1 stands for a level that was not built in a file that could be read, and 255 for a
    // file that gave nothing to work on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Written afresh for each row, because a run that succeeds changes the file.
        WriteFile(dir.File("T.WAD"), c.wad);
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(ReadFile(dir.File("T.WAD")) != c.wad, c.changes);
    }
}

// A save that fails at any step ends with 255 and leaves the file as it was.
TEST(CliOptions, FailedSaveEndsWithStatus255) {
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Build();
    for (FileStep step : {FileStep::Create, FileStep::Write, FileStep::Sync, FileStep::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        // A new folder for each step, so the listing below cannot show what an earlier step left.
        TempDir dir;
        WriteFile(dir.File("T.WAD"), original);
        RunResult run = RunWithSaveFailing({"t"}, dir.Path(), step);
        EXPECT_EQ(run.status, 255) << run.err;
        EXPECT_TRUE(Contains(run.out, "\nSaving to T.WAD...\n Error saving file!\n")) << run.out;
        EXPECT_TRUE(Contains(run.err, "; the file is left as it was\n")) << run.err;
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
        // T.WAD must be the only entry: a temporary file left behind by the failed save would
        // appear here.
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
    }
}

// Output that cannot be written is a failure the caller sees, though the
// file itself is rebuilt.
TEST(CliOptions, StandardOutputOnAFullDevice) {
    // Writes to /dev/full fail with ENOSPC, which gives the "No space left on device" in the
    // expected message.
    if (!FileExists("/dev/full")) GTEST_SKIP() << "/dev/full not available";
    TempDir dir, logs;
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Build();
    for (std::vector<std::string> args : {std::vector<std::string>{"t"}, {"--help"}, {"-V"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        WriteFile(dir.File("T.WAD"), original);
        int status = RunWithOutputOn(args, dir.Path(), "/dev/full", logs.File("err"));
        EXPECT_NE(status, 0);
        // The help and the version come without the banner.
        EXPECT_EQ(Text(ReadFile(logs.File("err"))), (args[0] == "t" ? BannerText() : std::string()) +
                                                        "quorbit: writing to standard output failed: No space "
                                                        "left on device\n");
        // Only the run on `t` rebuilds the file; help and version leave it alone even though their
        // output fails.
        EXPECT_EQ(ReadFile(dir.File("T.WAD")) != original, args[0] == "t");
    }
}

TEST(CliOptions, UnreadableFileSaysPermissionDenied) {
    TempDir dir, logs;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", SquareRoom()).Build());
    // With no permission bits at all even the owner is refused, so the test also works when it is
    // not run as root and the user stays the same.
    std::filesystem::permissions(dir.File("T.WAD"), std::filesystem::perms::none);
    // The folders must let the user reach the file and write the log.
    for (const std::string& folder : {dir.Path(), logs.Path()})
        std::filesystem::permissions(folder, std::filesystem::perms::all);
    int status = RunAsUser({"t"}, dir.Path(), logs.File("err"));
    // Both statuses come from the setup in the child and say nothing about the program, so they
    // skip the test.
    if (status == 126) GTEST_SKIP() << "cannot become an ordinary user";
    if (status == 127) GTEST_SKIP() << "an ordinary user cannot reach the temporary folder";
    EXPECT_EQ(status, 255);
    // The first line repeats the name as typed, `t`; the second gives the file that was found for
    // it and the reason.
    EXPECT_EQ(Text(ReadFile(logs.File("err"))),
              BannerText() + "t is not a valid WAD file\nT.WAD: permission denied\n");
}
