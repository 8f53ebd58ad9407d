// Whole builds: lump invariants, a rebuild that changes nothing, refusals, zero-length lines.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/extended_check.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Builds levels from sketches and checks the exported lumps; the checkers give the first fault as
// text, so an empty string means none was found. Reloaded feeds a build's vertices and the level's
// linedefs back in as a new level, and BytesOf lets the two results be compared byte by byte. The
// later tests take the counts past the vanilla limits, once with a large level and once with
// preset counters.
template <typename T>
Bytes BytesOf(const std::vector<T>& records) {
    return ToBytes(records);
}

// The level as a second run would load it: its renumbered linedefs and the rebuilt vertices.
std::unique_ptr<Level> Reloaded(const Level& level, const BuiltLumps& built) {
    // Call this after the build: the linedefs are copied as the build left them, and their vertex
    // numbers refer to `built.vertexes`.
    LevelLumps lumps;
    const uint8_t* lines = level.lineDefs.get();
    lumps.lineDefs.assign(lines, lines + level.lineDefCount * sizeof(WadLineDef));
    // The sector is all the level keeps of a sidedef, and all the build reads.
    std::vector<WadSideDef> sides(level.sideDefCount, WadSideDef{});
    for (uint32_t i = 0; i < level.sideDefCount; ++i) sides[i].sector = level.SideSectors()[i];
    lumps.sideDefs = BytesOf(sides);
    lumps.vertexes = BytesOf(built.vertexes);
    const uint8_t* sectors = level.sectors.get();
    lumps.sectors.assign(sectors, sectors + level.sectorCount * sizeof(WadSector));
    return LevelFromLumps(lumps);
}

} // namespace

TEST(BuildNodes, HallsKeepEveryInvariantAndRebuildIdentically) {
    for (auto [cells, seed] : {std::pair{3, 1u}, {6, 2u}, {8, 5u}}) {
        SCOPED_TRACE(testing::Message() << cells << " cells, seed " << seed);
        auto level = LevelFromSketch(MakeHall(cells, seed));
        BuiltLumps first = BuildAndExport(*level);
        ASSERT_GT(first.nodes.size(), 10u);
        EXPECT_GT(first.vertexes.size(), level->vertexCount) << "some segs were divided";
        EXPECT_EQ(FirstBspFault(*level, first), "");

        auto again = Reloaded(*level, first);
        // This level already holds the vertices added where segs were divided, so equal lumps show
        // that a second build adds no further copies and keeps the numbering.
        BuiltLumps second = BuildAndExport(*again);
        EXPECT_EQ(BytesOf(second.vertexes), BytesOf(first.vertexes));
        EXPECT_EQ(BytesOf(second.segs), BytesOf(first.segs));
        EXPECT_EQ(BytesOf(second.subsectors), BytesOf(first.subsectors));
        EXPECT_EQ(BytesOf(second.nodes), BytesOf(first.nodes));
    }
}

TEST(BuildNodes, ZeroLengthLineNeverBecomesAPartition) {
    // As a partition the point would split the top and bottom walls and score 0.
    LevelSketch s;
    int room = s.Box(0, 0, 64, 64);
    int point = s.VertexAt(32, 32);
    s.Line(point, point, room);
    auto level = LevelFromSketch(s);
    BuiltLumps built = BuildAndExport(*level);
    EXPECT_TRUE(built.nodes.empty());
    ASSERT_EQ(built.subsectors.size(), 1u);
    // Four walls and the point, which still gets a seg of its own.
    EXPECT_EQ(built.subsectors[0].segCount, 5);
    EXPECT_EQ(FirstBspFault(*level, built), "");
}

TEST(BuildNodes, BuildsBeyondTheVanillaLimitsAndStartsCleanAfterwards) {
    LevelSketch wide;
    int s = wide.Sector();
    // Each line has two vertices of its own and a sector on both sides, so 16384 lines give 32768
    // vertices and 32768 segs, one more than 32767.
    for (int i = 0; i < 16384; ++i) wide.Line(wide.Vertex(i, 0), wide.Vertex(i, 1), s, s);
    auto big = LevelFromSketch(wide);
    NodeBuilder builder;
    builder.BuildNodes(*big);
    EXPECT_EQ(builder.BuiltSegCount(), 32768);
    BuiltTree tree = builder.TakeTree();
    EXPECT_FALSE(FitsVanilla(tree));
    RebuiltLumps lumps = WriteNodeLumps(std::move(tree));
    ASSERT_STREQ(lumps.format, "XNOD");
    // The extended form keeps segs and subsectors inside the nodes lump, so their own lumps stay
    // empty.
    EXPECT_EQ(lumps.segCount, 0);
    EXPECT_EQ(lumps.subsectorCount, 0);
    EXPECT_EQ(lumps.vertexCount, 32768);
    EXPECT_EQ(FirstExtendedFault(*big, Bytes(lumps.vertexes.get(), lumps.vertexes.get() + 4 * lumps.vertexCount),
                                 Bytes(lumps.nodes.get(), lumps.nodes.get() + lumps.nodesSize)),
              "");

    LevelSketch room;
    room.Box(0, 0, 64, 64);
    auto small = LevelFromSketch(room);
    // The same builder again: anything left from the large level would show in the seg count or as
    // a fault.
    BuiltLumps built = BuildAndExport(builder, *small);
    EXPECT_EQ(built.segs.size(), 4u);
    EXPECT_EQ(FirstBspFault(*small, built), "");
}

// Past 32767 of any kind the numbering goes on, and the level no longer fits the vanilla records.
TEST(BuildSubtree, CountsGoOnBeyondSixteenBits) {
    struct Row {
        const char* what;
        int32_t nodes, subsectors, segs;
        bool fits;
    } rows[] = {
        {"none", 0, 0, 0, true},
        {"nodes", 32767, 0, 0, false},
        {"subsectors", 0, 32767, 0, false},
        {"segs", 0, 0, 32760, false},
    };
    // Nodes and subsectors start at 32767, where one more passes the limit; segs start at 32760,
    // so the hall has to bring at least eight.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        auto level = LevelFromSketch(MakeHall(2, 3));
        int32_t count = 0;
        NodeBuilder builder;
        NodeBuilderAccess access(builder);
        BuildSeg* head = PrepareLevel(builder, *level, &count);
        // Preset between PrepareLevel and BuildSubtree, so the numbering goes on from here without
        // a level of that size.
        access.SetBuiltCounts(r.nodes, r.subsectors, r.segs);
        access.BuildSubtree(head, count);
        EXPECT_GT(builder.BuiltNodeCount(), r.nodes);
        EXPECT_GT(builder.BuiltSubsectorCount(), r.subsectors);
        // A lower bound only, since a partition may divide segs and add to the count.
        EXPECT_GE(builder.BuiltSegCount(), r.segs + count);
        EXPECT_EQ(FitsVanilla(builder.TakeTree()), r.fits);
    }
}
