// Whole runs of the program as a terminal shows them, and as redirected
// output holds them.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <regex>

#include "tests/fixtures/files.h"
#include "tests/fixtures/pseudo_terminal.h"
#include "tests/fixtures/test_terminal.h"
#include "tests/fixtures/wad_builder.h"

using namespace fixture;

namespace {

// Given to the pseudo terminal and to the replaying TestTerminal alike, so that the program clips
// at the width the replay checks for.
constexpr int kWidth = 80;

void WriteRoomWad(const std::string& path) {
    LevelSketch room;
    int sector = room.Box(0, 0, 512, 512);
    room.Pillar(128, 128, 192, 192, sector);
    room.Platform(320, 320, 448, 400, sector);
    WriteFile(path, WadBuilder().Level("MAP01", room).Build());
}

// Replays a finished run and checks the state it leaves behind: nothing wrapped, the cursor
// visible, and line editing and echo on, as a shell expects them.
TestTerminal FinalScreen(const TerminalRun& run) {
    TestTerminal screen(kWidth);
    screen.Feed(run.output);
    EXPECT_TRUE(screen.Unknown().empty()) << testing::PrintToString(screen.Unknown().front());
    EXPECT_EQ(screen.Wraps(), 0);
    EXPECT_TRUE(screen.CursorVisible());
    EXPECT_NE(run.settings.c_lflag & ICANON, 0u);
    EXPECT_NE(run.settings.c_lflag & ECHO, 0u);
    return screen;
}

TEST(ProgressRun, ResultLineReplacesTheStatusOnTheMarkedRow) {
    TempDir dir;
    WriteRoomWad(dir.File("ROOM.WAD"));
    for (const char* quiet : {"/t", "/q"}) { // "/t" twice: not quiet
        SCOPED_TRACE(quiet);
        TerminalRun run = RunQuorbitInTerminal({"/t", quiet, "room"}, dir.Path(), kWidth);
        ASSERT_EQ(run.status, 0) << run.output;
        TestTerminal screen = FinalScreen(run);
        int row = screen.FindRow(" *MAP01: ");
        ASSERT_GE(row, 0) << run.output;
        // The row starts with the change mark, so status and result share it. The last "s" is
        // optional because a time of exactly one second prints "sec".
        EXPECT_TRUE(std::regex_match(screen.Text(row), std::regex(R"( \*MAP01: NODES - .* secs?)")))
            << screen.Text(row);
        // Status texts end in dots, so a remnant behind a shorter result line would show here.
        EXPECT_EQ(screen.Text(row).find("..."), std::string::npos);
    }
}

TEST(ProgressRun, RedirectedOutputHoldsNoEscapeByte) {
    TempDir dir;
    WriteRoomWad(dir.File("ROOM.WAD"));
    RunResult r = RunQuorbit({"room"}, dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    // Two blanks before the name: the change mark is left out as well, not only the escape
    // sequences.
    EXPECT_NE(r.out.find("  MAP01: NODES - "), std::string::npos) << r.out;
}

TEST(ProgressRun, InterruptDuringABuildGivesTheTerminalBack) {
    std::string wad = SharedWad("freedoom2.wad");
    if (wad.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    TempDir dir;
    // The run gets its own copy, so the shared file stays untouched.
    std::filesystem::copy_file(wad, dir.File("FREEDOOM2.WAD"));
    bool sent = false;
    TerminalRun run = RunQuorbitInTerminal({"/t", "-j1", "freedoom2"}, dir.Path(), kWidth, 24,
                                           [&](const std::string& out, pid_t pid) {
                                               // The text stays in the collected output once it has
                                               // come, so the flag keeps later calls from sending
                                               // the signal again.
                                               if (!sent && out.find("Creating NODES") != std::string::npos) {
                                                   kill(pid, SIGINT);
                                                   sent = true;
                                               }
                                           });
    // Without this, a run that ended before the text appeared would be judged as if it had been
    // interrupted.
    ASSERT_TRUE(sent) << run.output;
    EXPECT_EQ(run.status, 128 + SIGINT);
    // The checks for cursor, line editing and echo matter most here, where the run did not end by
    // itself.
    FinalScreen(run);
}

} // namespace
