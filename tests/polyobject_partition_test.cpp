// The partition choice around polyobject sectors: kept whole while another partition remains, warned of when not.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

// An L-shaped room that is all one sector: every line that divides it
// divides one of its segs.
LevelSketch LShapedRoom() {
    LevelSketch room;
    room.Loop({{0, 0}, {0, 256}, {128, 256}, {128, 128}, {256, 128}, {256, 0}}, room.Sector());
    return room;
}

struct Layout {
    int divided = 0;             // segs facing the sector that are pieces of a divided side
    std::set<size_t> subsectors; // the subsectors holding the sector's segs
};

Layout LayoutOf(const Level& level, const BuiltLumps& built, int sector) {
    Layout layout;
    std::vector<int> pieces(level.lineDefCount * 2, 0);
    for (size_t ss = 0; ss < built.subsectors.size(); ++ss) {
        const WadSubsector& s = built.subsectors[ss];
        for (int k = 0; k < s.segCount; ++k) {
            const WadSeg& seg = built.segs[static_cast<size_t>(s.firstSeg + k)];
            const WadLineDef& line = level.LineDefs()[static_cast<uint16_t>(seg.linedef)];
            uint16_t side = seg.side ? line.leftSide : line.rightSide;
            if (level.SideSectors()[side] != sector) continue;
            layout.subsectors.insert(ss);
            ++pieces[static_cast<size_t>(static_cast<uint16_t>(seg.linedef)) * 2 + static_cast<size_t>(seg.side)];
        }
    }
    for (int n : pieces) layout.divided += n > 1 ? n : 0;
    return layout;
}

} // namespace

TEST(PolyobjectPartition, ContainerThatCannotBeKeptWholeIsBuiltAndWarnedOf) {
    std::unique_ptr<Level> level = LevelFromSketch(LShapedRoom());
    NodeBuilder builder;
    BuiltLumps built = BuildAndExport(builder, *level, {{3, 0}});
    EXPECT_EQ(FirstBspFault(*level, built), "");
    EXPECT_GT(LayoutOf(*level, built, 0).divided, 0);
    // The same tree as without the rule: no other partition was there.
    std::unique_ptr<Level> plain = LevelFromSketch(LShapedRoom());
    BuiltLumps without = BuildAndExport(*plain);
    EXPECT_EQ(ToBytes(built.nodes), ToBytes(without.nodes));
    EXPECT_EQ(ToBytes(built.segs), ToBytes(without.segs));
    EXPECT_EQ(builder.Warnings(),
              std::vector<std::string>{"polyobject 3's sector 0 could not be kept whole: the front seg of linedef 0 "
                                       "from (0,0) to (0,256) is divided"});
    // The next level starts without the last one's warnings.
    std::unique_ptr<Level> other = LevelFromSketch(LShapedRoom());
    BuildAndExport(builder, *other);
    EXPECT_TRUE(builder.Warnings().empty());
}

TEST(PolyobjectPartition, SectorsNoPartitionCrossesChangeNothing) {
    // The rule only passes over candidates; where none divides the sector the
    // tree is the one built without it.
    LevelSketch hall = MakeHall(8, 3);
    std::unique_ptr<Level> plain = LevelFromSketch(hall);
    BuiltLumps without = BuildAndExport(*plain);
    for (int sector = 0; sector < hall.sectorCount; ++sector) {
        std::unique_ptr<Level> level = LevelFromSketch(hall);
        if (LayoutOf(*plain, without, sector).divided > 0) continue;
        NodeBuilder builder;
        BuiltLumps kept = BuildAndExport(builder, *level, {{1, sector}});
        SCOPED_TRACE(sector);
        EXPECT_EQ(ToBytes(kept.nodes), ToBytes(without.nodes));
        EXPECT_EQ(ToBytes(kept.segs), ToBytes(without.segs));
    }
}

TEST(PolyobjectPartition, RealSectorsThatWouldBeDividedAreKeptWhole) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    OpenedWad wad(shared);
    // Convex sectors the choice divides when left to itself.
    struct Case {
        const char* level;
        int sector;
    } cases[] = {{"MAP01", 79}, {"MAP03", 181}, {"MAP04", 40}, {"MAP12", 1}, {"MAP20", 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " sector " + std::to_string(c.sector));
        LevelLumps lumps = GeometryOf(wad.Archive(), c.level);
        std::unique_ptr<Level> plain = LevelFromLumps(lumps);
        BuiltLumps without = BuildAndExport(*plain);
        ASSERT_GT(LayoutOf(*plain, without, c.sector).divided, 0);

        std::unique_ptr<Level> level = LevelFromLumps(lumps);
        NodeBuilder builder;
        BuiltLumps kept = BuildAndExport(builder, *level, {{1, c.sector}});
        EXPECT_EQ(FirstBspFault(*level, kept, false), "");
        Layout layout = LayoutOf(*level, kept, c.sector);
        EXPECT_EQ(layout.divided, 0);
        EXPECT_EQ(layout.subsectors.size(), 1u);
        EXPECT_TRUE(builder.Warnings().empty());
    }
}

TEST(PolyobjectPartition, RunNamesTheDividedSegsAfterTheLevelsLine) {
    HexenSketch level;
    level.geometry = LShapedRoom();
    int box = level.geometry.Box(1024, 0, 1152, 128);
    level.Polyobject(4, 1088, 64, 32, box);
    level.SpawnSpot(4, 64, 64);
    level.Thing(1, 64, 200);
    WadBuilder wad;
    TempDir dir;
    WriteFile(dir.File("T.WAD"), HexenLevel(wad, "MAP01", level).Build());
    RunResult run = RunQuorbit({"t"}, dir.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("  MAP01: NODES"), std::string::npos) << run.out;
    EXPECT_NE(
        run.err.find("MAP01: warning: polyobject 4's sector 0 could not be kept whole: the front seg of linedef 5 "
                     "from (256,0) to (0,0) is divided\n"),
        std::string::npos)
        << run.err;
}
