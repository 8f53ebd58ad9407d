// A map as an editor hands it over, completed by the program and played in a
// real engine: the player walks through it, into walls, exactly as on the
// shipped level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/engine_run.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/opened_wad.h"

using namespace fixture;

namespace {

// Each name stands at the index of its member in the parts list of ShippedLevel, so both lists
// have to keep one order.
const char* const kLumpNames[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                  "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

// Searches from the marker on, because other levels in the same archive hold lumps of the same
// names. The level has to exist: a null marker puts no lower bound on the search.
LevelLumps ShippedLevel(WadArchive& archive, const char* name) {
    const WadDirEntry* marker = archive.FindEntry(name);
    LevelLumps lumps;
    Bytes* parts[] = {&lumps.things,   &lumps.lineDefs, &lumps.sideDefs, &lumps.vertexes, &lumps.segs,
                      &lumps.ssectors, &lumps.nodes,    &lumps.sectors,  &lumps.reject,   &lumps.blockmap};
    for (size_t i = 0; i < std::size(kLumpNames); ++i) {
        uint32_t size = 0;
        // A lump that isn't found leaves its member empty, which the test checks for the linedefs.
        LumpBuffer bytes = archive.ReadNamedLump(kLumpNames[i], &size, marker);
        *parts[i] = bytes ? Bytes(bytes.get(), bytes.get() + size) : Bytes{};
    }
    return lumps;
}

// Runs, turns and strafes, so the walk meets walls and the collision checks
// go through the BLOCKMAP.
std::vector<DemoTic> Walk() {
    std::vector<DemoTic> tics;
    // Appends count copies of one tic; the six calls below add up to 330 tics.
    auto add = [&](int count, DemoTic tic) { tics.insert(tics.end(), static_cast<size_t>(count), tic); };
    add(70, {50, 0, 0, 0});
    add(16, {0, 0, 8, 0});
    add(90, {50, 0, 0, 0});
    add(40, {0, 40, 0, 0});
    add(24, {0, 0, 248, 0});
    add(90, {50, -20, 0, 0});
    return tics;
}

} // namespace

TEST(UnbuiltMapInEngine, CompletedMapPlaysAsTheShippedOne) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    std::string engine = FindDsdaDoom();
    if (engine.empty()) GTEST_SKIP() << "dsda-doom is not available";
    OpenedWad iwad(shared);
    LevelLumps shipped = ShippedLevel(iwad.Archive(), "MAP01");
    ASSERT_FALSE(shipped.lineDefs.empty());

    TempDir dir;
    WriteFile(dir.File("shipped.wad"), WadBuilder().Level("MAP01", shipped).Build());
    // Leaves out SEGS, SSECTORS, NODES, REJECT and BLOCKMAP, so those five have to come from the
    // program under test.
    WriteFile(
        dir.File("unbuilt.wad"),
        WadBuilder().LevelWith("MAP01", shipped, {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"}).Build());
    RunResult run = RunQuorbit({"-o", "built.wad", "unbuilt.wad"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;

    std::string log;
    std::vector<GhostTic> expected =
        PlayTics(engine, dir.Path(), iwad.FileName(), dir.File("shipped.wad"), 1, Walk(), &log);
    ASSERT_FALSE(expected.empty()) << log;
    std::vector<GhostTic> played =
        PlayTics(engine, dir.Path(), iwad.FileName(), dir.File("built.wad"), 1, Walk(), &log);
    // The loop below indexes expected by a position in played, so unequal lengths have to end the
    // test here.
    ASSERT_EQ(played.size(), expected.size()) << log;
    // A player stuck at the start would match in both runs and prove nothing about the walls.
    EXPECT_TRUE(expected.front().x != expected.back().x || expected.front().y != expected.back().y)
        << "the player did not move";
    // Stops at the first tic that differs, since later positions build on it.
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE("tic " + std::to_string(i));
        ASSERT_EQ(played[i].x, expected[i].x);
        ASSERT_EQ(played[i].y, expected[i].y);
        ASSERT_EQ(played[i].z, expected[i].z);
    }
}
