// Levels built in parallel: the same file and the same lines, in the same
// order, as a run in turn, whatever the number of jobs; Escape and the
// terminal display in parallel mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/pseudo_terminal.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/test_terminal.h"

using namespace fixture;

namespace {

struct Outcome {
    std::string out; // normalised
    std::string err;
    int status = -1;
    Bytes file;
};

Outcome RunOn(const Bytes& wad, const std::vector<std::string>& options) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    std::vector<std::string> args = options;
    args.push_back("t");
    RunResult run = RunQuorbit(args, dir.Path());
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"}) << "a temporary file was left";
    return {NormaliseRunOutput(run.out), run.err, run.status, ReadFile(dir.File("T.WAD"))};
}

// Each job count against -j 1, in place and in test mode.
void ExpectSameAsInTurn(const Bytes& wad, const std::vector<std::string>& jobCounts) {
    for (bool testMode : {false, true}) {
        std::vector<std::string> options;
        if (testMode) options.push_back("-t");
        options.push_back("-j1");
        Outcome inTurn = RunOn(wad, options);
        for (const std::string& jobs : jobCounts) {
            SCOPED_TRACE((testMode ? "-t " : "") + jobs);
            options.back() = jobs;
            Outcome parallel = RunOn(wad, options);
            EXPECT_EQ(parallel.out, inTurn.out);
            EXPECT_EQ(parallel.err, inTurn.err);
            EXPECT_EQ(parallel.status, inTurn.status);
            EXPECT_TRUE(parallel.file == inTurn.file) << "the files differ";
        }
    }
}

// Many levels of every size, with a level the checks refuse and one the
// builder refuses among them: E1M1 to E4M9 and MAP01 to MAP08.
Bytes ManyLevels() {
    // Refused by the builder: sector boxes that nest in too many pairs.
    LevelLumps refused;
    for (const HostileWad& hostile : HostileWads())
        if (hostile.name == "sector-boxes-nesting") {
            TempDir dir;
            WriteFile(dir.File("N.WAD"), hostile.bytes);
            WadArchive archive(dir.File("N.WAD").c_str());
            refused = GeometryOf(archive, "MAP01");
        }
    EXPECT_FALSE(refused.lineDefs.empty());
    WadBuilder wad;
    int n = 0;
    auto next = [&](const std::string& name) {
        ++n;
        if (n == 7) {
            wad.Level(name, refused);
        } else if (n == 12) {
            // Refused by the checks: a linedef without a right sidedef.
            LevelLumps lumps = MakeLumps(SquareRoom());
            lumps.lineDefs[10] = 0xFF;
            lumps.lineDefs[11] = 0xFF;
            wad.Level(name, lumps);
        } else {
            wad.Level(name, n % 5 == 0 ? MakeHall(12, n) : n % 3 == 0 ? MakeHall(3, n) : SquareRoom());
        }
    };
    char name[9];
    for (int e = 1; e <= 4; ++e)
        for (int m = 1; m <= 9; ++m) {
            std::snprintf(name, sizeof name, "E%dM%d", e, m);
            next(name);
        }
    for (int m = 1; m <= 8; ++m) {
        std::snprintf(name, sizeof name, "MAP%02d", m);
        next(name);
    }
    return wad.Build();
}

// The rows of the final screen with the times masked, the rate line too.
std::vector<std::string> ScreenRows(const TerminalRun& run, int width) {
    const std::regex kTimes(R"(^[0-9.]+ [a-z]+/[a-z]+$|[0-9]+\.[0-9]+ (seconds|secs?))");
    TestTerminal screen(width);
    screen.Feed(run.output);
    EXPECT_TRUE(screen.Unknown().empty());
    EXPECT_EQ(screen.Wraps(), 0);
    EXPECT_TRUE(screen.CursorVisible());
    std::vector<std::string> rows;
    for (int row = 0; row < 24; ++row) rows.push_back(std::regex_replace(screen.Text(row), kTimes, "<t>"));
    return rows;
}

// Whether the screen shows MAP01 building its tree with a trail or spinner.
// Whether the first level's line showed its trail at any moment: the output
// is replayed escape sequence by escape sequence, since the line may be
// drawn and then finished within one read.
bool TrailShown(const std::string& output, int width) {
    TestTerminal screen(width);
    const std::string building = "  MAP01: Creating NODES ... ";
    size_t from = 0;
    while (from < output.size()) {
        size_t to = output.find('\x1b', from + 1);
        if (to == std::string::npos) to = output.size();
        screen.Feed(output.substr(from, to - from));
        from = to;
        int row = screen.FindRow(building);
        if (row < 0) continue;
        std::string text = screen.Text(row);
        if (text.size() > building.size() && std::string("RL*|/-\\").find(text[building.size()]) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(ParallelRun, ManyLevelsGiveWhatARunInTurnGives) {
    Bytes wad = ManyLevels();
    Outcome inTurn = RunOn(wad, {"-j1"});
    ASSERT_EQ(inTurn.status, 1) << inTurn.err; // two levels refused
    ASSERT_NE(inTurn.err.find("E1M7: the sectors' boxes nest in more than"), std::string::npos) << inTurn.err;
    ASSERT_NE(inTurn.err.find("E2M3: "), std::string::npos) << inTurn.err;
    ExpectSameAsInTurn(wad, {"-j2", "-j3", "--jobs=64"});
}

// The largest levels at the end of the file, started first and built long
// before their turn, with a level the checks refuse between them and the
// small ones: still reported in file order.
TEST(ParallelRun, LargestLevelsLastGiveWhatARunInTurnGives) {
    LevelLumps refused = MakeLumps(SquareRoom());
    refused.lineDefs[10] = 0xFF;
    refused.lineDefs[11] = 0xFF;
    WadBuilder wad;
    for (const char* name : {"MAP01", "MAP02", "MAP03", "MAP04", "MAP05"}) wad.Level(name, SquareRoom());
    wad.Level("MAP06", refused);
    wad.Level("MAP07", MakeHall(10, 7)).Level("MAP08", MakeHall(14, 8)).Level("MAP09", MakeHall(12, 9));
    Bytes file = wad.Build();
    Outcome inTurn = RunOn(file, {"-j1"});
    ASSERT_EQ(inTurn.status, 1) << inTurn.err;
    ExpectSameAsInTurn(file, {"-j2", "-j3", "-j12"});
}

TEST(ParallelRun, HostileFilesGiveWhatARunInTurnGives) {
    // Among them a fatal builder error after a sound level, and levels the
    // builder refuses before sound ones.
    for (const HostileWad& wad : HostileWads()) {
        SCOPED_TRACE(wad.name);
        ExpectSameAsInTurn(wad.bytes, {"-j4"});
    }
}

TEST(ParallelRun, FatalErrorEndsTheRunAsInTurn) {
    // Lines crossing in a grid of one sector run out of vertices: the fatal
    // level comes after levels that take long, with more after it.
    LevelSketch grid;
    int sector = grid.Sector();
    for (int i = 0; i < 8; ++i) {
        grid.Line(grid.Vertex(i * 8 + 4, 0), grid.Vertex(i * 8 + 4, 64), sector);
        grid.Line(grid.Vertex(0, i * 8 + 4), grid.Vertex(64, i * 8 + 4), sector);
    }
    Bytes wad = WadBuilder()
                    .Level("MAP01", MakeHall(14, 1))
                    .Level("MAP02", MakeHall(14, 2))
                    .Level("MAP03", grid)
                    .Level("MAP04", MakeHall(8, 4))
                    .Level("MAP05", SquareRoom())
                    .Build();
    Outcome inTurn = RunOn(wad, {"-j1"});
    EXPECT_EQ(inTurn.status, 255);
    const std::string fatal = "\nError: maximum number of vertices exceeded.";
    ASSERT_GE(inTurn.err.size(), fatal.size());
    EXPECT_EQ(inTurn.err.substr(inTurn.err.size() - fatal.size()), fatal);
    EXPECT_TRUE(inTurn.file == wad) << "nothing is saved";
    ExpectSameAsInTurn(wad, {"-j2", "-j5"});
}

TEST(ParallelRun, Freedoom2GivesWhatARunInTurnGives) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    Bytes wad = ReadFile(shared);
    Outcome inTurn = RunOn(wad, {"-j1"});
    ASSERT_EQ(inTurn.status, 0) << inTurn.err;
    for (std::string jobs : {"-j2", "-j4", "-j16"}) {
        SCOPED_TRACE(jobs);
        Outcome parallel = RunOn(wad, {jobs});
        EXPECT_EQ(parallel.out, inTurn.out);
        EXPECT_EQ(parallel.err, inTurn.err);
        EXPECT_EQ(parallel.status, 0);
        EXPECT_TRUE(parallel.file == inTurn.file) << "the files differ";
    }
}

TEST(ParallelRun, TerminalShowsWhatARunInTurnShows) {
    constexpr int kWidth = 160;
    WadBuilder builder;
    // The first level takes long enough to be drawn while it builds.
    builder.Level("MAP01", MakeStrips(8000));
    for (int m = 2; m <= 9; ++m) builder.Level("MAP0" + std::to_string(m), m % 3 ? MakeHall(4 + m, m) : SquareRoom());
    TempDir dir;
    WriteFile(dir.File("T.WAD"), builder.Build());
    for (const char* quiet : {"-t", "-q"}) {
        SCOPED_TRACE(quiet);
        TerminalRun inTurn = RunQuorbitInTerminal({"-t", quiet, "-j1", "t"}, dir.Path(), kWidth);
        ASSERT_EQ(inTurn.status, 0) << inTurn.output;
        std::vector<std::string> expected = ScreenRows(inTurn, kWidth);
        ASSERT_NE(std::find(expected.begin(), expected.end(),
                            std::string("9 Levels processed in <t> - 9 Levels need updating.")),
                  expected.end());
        TerminalRun parallel = RunQuorbitInTerminal({"-t", quiet, "-j4", "t"}, dir.Path(), kWidth);
        ASSERT_EQ(parallel.status, 0) << parallel.output;
        EXPECT_EQ(ScreenRows(parallel, kWidth), expected);
        // The level waited for shows its status texts and, unless quiet, its trail.
        EXPECT_NE(parallel.output.find("Creating NODES ... "), std::string::npos);
        EXPECT_EQ(TrailShown(parallel.output, kWidth), std::string(quiet) != "-q");
    }
}

TEST(ParallelRun, EscapeKeepsTheLevelsUnderWayAndSavesThem) {
    WadBuilder builder;
    // Builds long enough that the key arrives while they run.
    LevelSketch hall = MakeStrips(3000);
    for (int m = 1; m <= 8; ++m) builder.Level("MAP0" + std::to_string(m), hall);
    TempDir dir;
    WriteFile(dir.File("T.WAD"), builder.Build());

    bool typed = false;
    TerminalRun run = RunQuorbitInTerminalTyping({"-q", "-j2", "t"}, dir.Path(), 80, [&](const std::string& output) {
        if (!typed && output.find("MAP02: ") != std::string::npos) {
            typed = true;
            return std::string("\x1b");
        }
        return std::string();
    });
    ASSERT_EQ(run.status, 1) << run.output;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.output, counts, std::regex(R"(([0-9]+) Levels processed in )"))) << run.output;
    int built = std::stoi(counts[1]);
    EXPECT_NE(
        run.output.find("quorbit: stopped by Escape; " + std::to_string(8 - built) + " levels were not processed"),
        std::string::npos)
        << run.output;
    // MAP02 and what was under way beside it, never all eight.
    EXPECT_GE(built, 2);
    EXPECT_LE(built, 5); // at most four levels are loaded ahead with two jobs
    EXPECT_NE(run.output.find("Saving to T.WAD..."), std::string::npos) << run.output;

    // Every level reported was saved, and only those: a rebuild in test mode
    // finds the others still to be updated.
    RunResult again = RunQuorbit({"-t", "-j1", "t"}, dir.Path());
    EXPECT_NE(again.out.find("8 Levels processed in "), std::string::npos) << again.out;
    EXPECT_NE(again.out.find(" - " + std::to_string(8 - built) + " Levels need updating."), std::string::npos)
        << again.out;
}

// The large levels start first, so small ones before them may still wait
// when Escape comes: they keep their turn all the same.
TEST(ParallelRun, EscapeKeepsTheLevelsBeforeALargerOneUnderWay) {
    WadBuilder builder;
    builder.Level("MAP01", SquareRoom()).Level("MAP02", SquareRoom());
    builder.Level("MAP03", MakeSlantedRooms(20, 3)).Level("MAP04", MakeSlantedRooms(20, 4));
    builder.Level("MAP05", SquareRoom()).Level("MAP06", SquareRoom());
    TempDir dir;
    WriteFile(dir.File("T.WAD"), builder.Build());

    bool typed = false;
    TerminalRun run = RunQuorbitInTerminalTyping({"-q", "-j2", "t"}, dir.Path(), 80, [&](const std::string& output) {
        if (!typed && output.find("MAP01: ") != std::string::npos) {
            typed = true;
            return std::string("\x1b");
        }
        return std::string();
    });
    // The level whose line is open, and every level before one under way:
    // with both large ones started, the window of four; under load, when
    // Escape comes before a worker took one, fewer. Never a hang, never a
    // level past the window.
    ASSERT_EQ(run.status, 1) << run.output;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(run.output, counts, std::regex(R"(([0-9]+) Levels? processed in )"))) << run.output;
    const int built = std::stoi(counts[1]);
    EXPECT_GE(built, 1);
    EXPECT_LE(built, 4);
    const int left = 6 - built;
    EXPECT_NE(run.output.find("quorbit: stopped by Escape; " + std::to_string(left) + " levels were not processed"),
              std::string::npos)
        << run.output;
    RunResult again = RunQuorbit({"-t", "-j1", "t"}, dir.Path());
    EXPECT_NE(again.out.find(" - " + std::to_string(left) + " Levels need updating."), std::string::npos)
        << again.out;
}
