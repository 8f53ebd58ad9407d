// The coalesced progress display: it leaves the screen exactly as drawing
// every cell at once would, and the bytes it writes stay bounded however
// large the tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "driver/progress.h"
#include "platform/console.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/pseudo_terminal.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/test_terminal.h"

using namespace quorbit;

using namespace fixture;

namespace {

const char* const kStatuses[] = {"Creating SEGS ... ", "Getting Sector Bounds ... ", "Getting LineDef Aliases ... ",
                                 "Creating Side Info ... ", "Creating NODES ... "};

// A random tree's progress calls, as BuildSubtree makes them: its rightmost
// path goes `maxDepth` deep, other nodes split at random while `budget`
// lasts. `pause` runs between calls so that a draw interval can pass.
void TraceTree(std::mt19937& random, int depth, int maxDepth, bool spine, int& budget,
               const std::function<void()>& pause) {
    TrailSpin();
    pause();
    bool split = depth < maxDepth && budget > 0 && (spine || random() % 2 == 0);
    --budget;
    if (!split) {
        TrailDone();
        return;
    }
    TrailRight();
    TraceTree(random, depth + 1, maxDepth, spine, budget, pause);
    TrailLeft();
    TraceTree(random, depth + 1, maxDepth, false, budget, pause);
    TrailBack();
    TrailDone();
}

// A terminal standing in for the real one: everything drawn goes to a file.
class Sink {
public:
    Sink(int width) : width(width), file(std::tmpfile()) { AttachConsoleAs(fileno(file), width); }
    ~Sink() {
        AttachConsole(STDOUT_FILENO);
        std::fclose(file);
    }
    void Print(const std::string& text) {
        std::fflush(stdout);
        ASSERT_EQ(write(fileno(file), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    std::string Bytes() const {
        std::string bytes;
        char buf[4096];
        ssize_t n;
        for (off_t at = 0; (n = pread(fileno(file), buf, sizeof buf, at)) > 0; at += n)
            bytes.append(buf, static_cast<size_t>(n));
        return bytes;
    }
    std::vector<std::string> Rows() const {
        TestTerminal screen(width, 12);
        screen.Feed(Bytes());
        std::vector<std::string> rows;
        for (int row = 0; row < 12; ++row) rows.push_back(screen.Row(row));
        return rows;
    }

private:
    int width;
    std::FILE* file;
};

// Three levels as the driver and the builder draw them; the screen after
// each status text and after each level's result line.
std::vector<std::vector<std::string>> DrawLevels(int width, uint32_t interval, unsigned seed, bool pauses) {
    SetProgressDrawInterval(interval);
    Sink sink(width);
    std::mt19937 random(seed), pauseRandom(seed);
    std::vector<std::vector<std::string>> screens;
    auto pause = [&] {
        if (pauses && pauseRandom() % 256 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    for (const char* name : {"MAP01", "MAP02", "MAP03"}) {
        std::string prefix = std::string("  ") + name + ": ";
        sink.Print(prefix);
        OpenProgressLine(static_cast<int>(prefix.size()));
        for (const char* status : kStatuses) {
            ShowStatus(status);
            screens.push_back(sink.Rows());
        }
        int budget = 3000;
        TraceTree(random, 0, 70 + static_cast<int>(random() % 60), true, budget, pause);
        ShowStatus("Cleaning up ... ");
        screens.push_back(sink.Rows());
        ShowStatus("Updating Level ... ");
        if (random() % 2) MarkLevelChanged();
        CloseProgressLine();
        sink.Print("NODES -  123/0    (  0%)    SEGS -  456/0    (  0%)    0.010 secs\r\n");
        screens.push_back(sink.Rows());
    }
    SetProgressDrawInterval(kProgressDrawInterval);
    return screens;
}

void TraceFullTree(int depth) {
    TrailSpin();
    if (depth == 0) {
        TrailDone();
        return;
    }
    TrailRight();
    TraceFullTree(depth - 1);
    TrailLeft();
    TraceFullTree(depth - 1);
    TrailBack();
    TrailDone();
}

// The bytes the display writes for one level whose tree is a full one of
// 2^depth leaves.
size_t BytesForTree(int depth, uint32_t interval) {
    SetProgressDrawInterval(interval);
    Sink sink(200);
    sink.Print("  MAP01: ");
    OpenProgressLine(9);
    for (const char* status : kStatuses) ShowStatus(status);
    TraceFullTree(depth);
    ShowStatus("Cleaning up ... ");
    ShowStatus("Updating Level ... ");
    MarkLevelChanged();
    CloseProgressLine();
    SetProgressDrawInterval(kProgressDrawInterval);
    return sink.Bytes().size() - 9;
}

// A room around a convex column of `sides` sides: each side's line has all
// the others behind it, so every partition splits off one seg and the tree
// is as deep as the column has sides.
LevelSketch RoomAroundAColumn(int sides) {
    LevelSketch level;
    int room = level.Box(-4096, -4096, 4096, 4096);
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < sides; ++i) {
        double angle = 2 * 3.14159265358979 * i / sides;
        points.emplace_back(static_cast<int>(std::lround(3000 * std::cos(angle))),
                            static_cast<int>(std::lround(3000 * std::sin(angle))));
    }
    level.Loop(points, room);
    return level;
}

int TreeDepth(const std::vector<WadNode>& nodes, uint16_t child) {
    if (child & 0x8000) return 0;
    const WadNode& node = nodes[child];
    return 1 + std::max(TreeDepth(nodes, node.rightChild), TreeDepth(nodes, node.leftChild));
}

// A result line as it stands on the screen: the mark, and nothing after it.
const std::regex kResultRow(
    R"( \*MAP0\d: NODES - +\d+/\d+ +\( *\d+%\) +SEGS - +\d+/\d+ +\( *\d+%\) +\d+\.\d{3} secs?)");

} // namespace

TEST(CoalescedDisplay, ScreensMatchTheCellByCellDisplay) {
    for (int width : {40, 80, 100, 250}) {
        for (unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(std::to_string(width) + " columns, seed " + std::to_string(seed));
            std::vector<std::vector<std::string>> reference = DrawLevels(width, 0, seed, false);
            EXPECT_EQ(DrawLevels(width, kProgressDrawInterval, seed, false), reference);
            // Draws in the middle of the trail, when the interval passes.
            EXPECT_EQ(DrawLevels(width, 1, seed, true), reference);
            // No trail character is left after any result line.
            if (width >= 80) {
                for (size_t row = 0; row < 3; ++row) {
                    const std::string& text = reference.back()[row];
                    size_t end = text.find(" secs") + 5;
                    EXPECT_EQ(text.substr(end), std::string(text.size() - end, ' ')) << text;
                }
            }
        }
    }
}

// The cell-by-cell display writes a few bytes per trail move; the coalesced
// one about a row per interval, however many moves there are.
TEST(CoalescedDisplay, BytesStayBoundedAsTheTreeGrows) {
    for (int depth : {4, 8, 12, 15}) {
        SCOPED_TRACE(depth);
        auto start = std::chrono::steady_clock::now();
        size_t bytes = BytesForTree(depth, kProgressDrawInterval);
        auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The status texts, the mark and the cursor, then at most one row of
        // 200 cells (with its moves) per interval that passed.
        size_t draws = static_cast<size_t>(elapsed.count()) / kProgressDrawInterval + 1;
        EXPECT_LE(bytes, 2000 + draws * 260);
        if (depth >= 8) {
            EXPECT_GT(BytesForTree(depth, 0), size_t{10} << depth);
        }
    }
}

// The built program on a terminal: each level's row ends as the result line,
// and what the display writes does not grow with the tree.
TEST(CoalescedDisplay, TerminalRunsEndWithCleanResultRows) {
    // A tree deeper than a wide terminal is wide.
    std::unique_ptr<Level> deep = LevelFromSketch(RoomAroundAColumn(240));
    BuiltLumps built = BuildAndExport(*deep);
    ASSERT_GE(TreeDepth(built.nodes, static_cast<uint16_t>(built.nodes.size() - 1)), 150);

    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder()
                                     .Level("MAP01", MakeHall(2))
                                     .Level("MAP02", MakeHall(12))
                                     .Level("MAP03", RoomAroundAColumn(240))
                                     .Level("MAP04", MakeHall(30))
                                     .Build());
    for (int width : {80, 120, 250}) {
        SCOPED_TRACE(width);
        TerminalRun run = RunQuorbitInTerminal({"-t", "t"}, dir.Path(), width, 40);
        ASSERT_EQ(run.status, 0) << run.output;
        TestTerminal screen(width, 40);
        screen.Feed(run.output);
        EXPECT_TRUE(screen.Unknown().empty());
        EXPECT_EQ(screen.Wraps(), 0);
        uint32_t totalMs = 0;
        for (const char* name : {" *MAP01: ", " *MAP02: ", " *MAP03: ", " *MAP04: "}) {
            int row = screen.FindRow(name);
            ASSERT_GE(row, 0) << run.output;
            std::string text = screen.Text(row);
            EXPECT_TRUE(std::regex_match(text, kResultRow)) << text;
            std::smatch time;
            ASSERT_TRUE(std::regex_search(text, time, std::regex(R"((\d+)\.(\d{3}) secs?$)")));
            totalMs += static_cast<uint32_t>(std::stoi(time[1]) * 1000 + std::stoi(time[2]));
        }
        // Per level a few status texts, the mark and the cursor; beyond that
        // one row per interval of building. Printed text comes on top.
        size_t draws = totalMs / kProgressDrawInterval + 4;
        EXPECT_LE(run.output.size(), 1500 + 4 * 1200 + draws * (static_cast<size_t>(width) + 60));
    }
}

// The case that showed the fault: real levels on a terminal wider than 80.
TEST(CoalescedDisplay, RealLevelsOnAWideTerminal) {
    std::string wad = SharedWad("freedoom2.wad");
    if (wad.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    TempDir dir;
    WriteFile(dir.File("FREEDOOM2.WAD"), ReadFile(wad));
    TerminalRun run = RunQuorbitInTerminal({"--test", "freedoom2"}, dir.Path(), 100, 60);
    ASSERT_EQ(run.status, 0) << run.output;
    TestTerminal screen(100, 60);
    screen.Feed(run.output);
    int rows = 0;
    for (int row = 0; row < 60; ++row) {
        std::string text = screen.Text(row);
        if (text.rfind(" *MAP", 0) != 0 && text.rfind("  MAP", 0) != 0) continue;
        ++rows;
        EXPECT_TRUE(std::regex_match(text, std::regex(R"( [ *]MAP\d\d: NODES - .* secs?)"))) << text;
    }
    EXPECT_EQ(rows, 32);
    // About 4 MB when every cell was written at once.
    EXPECT_LT(run.output.size(), size_t{200000});
}
