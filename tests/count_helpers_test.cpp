// The candidates of large seg sets counted side by side on lent threads: the same choices, so the same bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nodes/count_helpers.h"
#include "nodes/node_builder.h"
#include "platform/cores.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/wad_builder.h"

using namespace quorbit;

using namespace fixture;

namespace {

bool SameLumps(const BuiltLumps& a, const BuiltLumps& b) {
    auto bytes = [](const auto& records) {
        const auto* at = reinterpret_cast<const uint8_t*>(records.data());
        return std::vector<uint8_t>(at, at + records.size() * sizeof(records[0]));
    };
    return bytes(a.vertexes) == bytes(b.vertexes) && bytes(a.segs) == bytes(b.segs) &&
           bytes(a.subsectors) == bytes(b.subsectors) && bytes(a.nodes) == bytes(b.nodes);
}

} // namespace

TEST(CountHelpers, RunEveryTaskOnceAndPassOnAFault) {
    CountHelpers helpers(3);
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{1000}}) {
        std::vector<int> runs(n, 0);
        ASSERT_TRUE(helpers.ForEach(n, [&](size_t i) { ++runs[i]; }));
        EXPECT_EQ(runs, std::vector<int>(n, 1)) << n << " tasks";
    }
    EXPECT_THROW(helpers.ForEach(50,
                                 [](size_t i) {
                                     if (i == 17) throw std::runtime_error("task 17");
                                 }),
                 std::runtime_error);
    // Still usable after a fault.
    std::vector<int> runs(64, 0);
    EXPECT_TRUE(helpers.ForEach(runs.size(), [&](size_t i) { ++runs[i]; }));
    EXPECT_EQ(runs, std::vector<int>(64, 1));
}

// Only the processors no other builder holds are lent, and with none free
// the caller still runs every task.
TEST(CountHelpers, LendOnlyWhatNoBuilderHolds) {
    CountHelpers helpers(3);
    EXPECT_EQ(helpers.FreeSeats(), 3);
    helpers.BuilderStarted(); // the caller's own
    EXPECT_EQ(helpers.FreeSeats(), 3);
    helpers.BuilderStarted();
    helpers.BuilderStarted();
    EXPECT_EQ(helpers.FreeSeats(), 1);
    helpers.BuilderStarted();
    helpers.BuilderStarted();
    EXPECT_EQ(helpers.FreeSeats(), 0);
    std::vector<int> runs(100, 0);
    EXPECT_TRUE(helpers.ForEach(runs.size(), [&](size_t i) { ++runs[i]; }));
    EXPECT_EQ(runs, std::vector<int>(100, 1));
    for (int i = 0; i < 4; ++i) helpers.BuilderDone();
    EXPECT_EQ(helpers.FreeSeats(), 3);
}

// With the machine's load watched, never more helpers than processors
// beside the caller's, whatever the run would lend.
TEST(CountHelpers, WatchedLoadLendsNoMoreThanTheProcessors) {
    if (RunningThreads() < 0) GTEST_SKIP() << "the kernel's count of running threads cannot be read here";
    EXPECT_GE(RunningThreads(), 1); // this thread
    CountHelpers helpers(4 * AvailableCores());
    helpers.WatchMachineLoad(true);
    EXPECT_LE(helpers.FreeSeats(), AvailableCores() - 1);
    EXPECT_GE(helpers.FreeSeats(), 0);
}

// Large sets, with and without a side-info table, slanted and axis lines and
// curves, every set of a thousand segs or more counted side by side.
TEST(CountHelpers, LargeLevelsBuildTheSameBytesWithHelpers) {
    struct Case {
        std::string what;
        LevelSketch sketch;
    } cases[] = {
        {"slanted rooms", MakeSlantedRooms(14, 3)},
        {"strips", MakeStrips(900)},
        {"hall", MakeHallWithLineDefs(6000)},
        {"rooms, seed 7", MakeSlantedRooms(11, 7)},
        {"rooms, seed 8", MakeSlantedRooms(12, 8)},
        {"rooms, seed 9", MakeSlantedRooms(13, 9)},
        {"rooms, seed 10", MakeSlantedRooms(10, 10)},
        {"hall of 3000", MakeHallWithLineDefs(3000)},
        {"rings", MakeRings(1500)},
        {"rooms on the axes", MakeSquareRooms(12)},
    };
    CountHelpers helpers(4);
    helpers.SetLendAfter(0);
    for (Case& c : cases) {
        for (uint64_t tableLimit : {uint64_t{1} << 24, uint64_t{0}}) {
            SCOPED_TRACE(c.what + (tableLimit ? " (table)" : " (from the boxes)"));
            auto alone = LevelFromSketch(c.sketch);
            auto helped = LevelFromSketch(c.sketch);
            NodeBuilder one;
            NodeBuilderAccess(one).SetSideTableLimit(tableLimit);
            NodeBuilder many;
            NodeBuilderAccess(many).SetSideTableLimit(tableLimit);
            many.SetCountHelpers(&helpers);
            BuiltLumps expected = BuildAndExport(one, *alone);
            BuiltLumps built = BuildAndExport(many, *helped);
            EXPECT_TRUE(SameLumps(expected, built));
            EXPECT_EQ(FirstBspFault(*helped, built, false), "");
        }
    }
    EXPECT_GT(helpers.HelpedTasks(), 0u);
}

// The whole program: a file of one large level uses the idle cores, and the
// file and the lines are those of a run in turn.
TEST(CountHelpers, OneLargeLevelGivesWhatARunInTurnGives) {
    Bytes wad = WadBuilder().Level("MAP01", MakeSlantedRooms(14, 5)).Build();
    std::vector<Bytes> files;
    std::vector<std::string> errors;
    for (const char* jobs : {"-j1", "-j6"}) {
        TempDir dir;
        WriteFile(dir.File("T.WAD"), wad);
        RunResult run = RunQuorbit({jobs, "t"}, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        files.push_back(ReadFile(dir.File("T.WAD")));
        errors.push_back(run.err);
    }
    EXPECT_TRUE(files[0] == files[1]) << "the files differ";
    EXPECT_EQ(errors[0], errors[1]);
}
