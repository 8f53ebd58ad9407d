// The order of each leaf's segs on export: the leading seg faces the sector most of the leaf faces.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "formats/extended_nodes.h"
#include "nodes/leaf_order.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/tree_order.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Sectors and self-reference read from the level's own records.
struct Sides {
    const Level& level;
    int Sector(const WadSeg& seg) const {
        const WadLineDef& line = level.LineDefs()[static_cast<uint16_t>(seg.linedef)];
        return level.SideSectors()[seg.side ? line.leftSide : line.rightSide];
    }
    bool SelfReferencing(const WadSeg& seg) const {
        const WadLineDef& line = level.LineDefs()[static_cast<uint16_t>(seg.linedef)];
        return line.leftSide != kNoSideDef &&
               level.SideSectors()[line.leftSide] == level.SideSectors()[line.rightSide];
    }
};

bool SameSeg(const WadSeg& a, const WadSeg& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string Describe(const Leaf& leaf, const Sides& sides) {
    std::ostringstream out;
    for (const WadSeg& seg : leaf)
        out << " line " << seg.linedef << "/" << seg.side << " sector " << sides.Sector(seg)
            << (sides.SelfReferencing(seg) ? " (self)" : "") << ";";
    return out.str();
}

// Where the leaf in tree order must start: at the first seg facing the
// sector with the most counted segs, the first one counted on a tie.
size_t ExpectedLead(const Leaf& leaf, const Sides& sides) {
    bool anyCounted = false;
    for (const WadSeg& seg : leaf) anyCounted |= !sides.SelfReferencing(seg);
    std::map<int, int> counts;
    std::map<int, size_t> firstCounted, firstFacing;
    for (size_t i = 0; i < leaf.size(); ++i) {
        int sector = sides.Sector(leaf[i]);
        firstFacing.emplace(sector, i);
        if (anyCounted && sides.SelfReferencing(leaf[i])) continue;
        ++counts[sector];
        firstCounted.emplace(sector, i);
    }
    int winner = -1;
    for (auto [sector, n] : counts)
        if (winner < 0 || n > counts[winner] || (n == counts[winner] && firstCounted[sector] < firstCounted[winner]))
            winner = sector;
    return winner < 0 ? 0 : firstFacing[winner];
}

// The first difference between the lumps built with the leaf order and
// those of the tree order alone, "" when the leaf order is all that moved;
// `moved` counts the leaves that start elsewhere.
std::string FirstOrderFault(const Level& level, const BuiltLumps& tree, const BuiltLumps& built, int* moved) {
    if (ToBytes(built.vertexes) != ToBytes(tree.vertexes)) return "VERTEXES differ";
    if (ToBytes(built.subsectors) != ToBytes(tree.subsectors)) return "SSECTORS differ";
    if (ToBytes(built.nodes) != ToBytes(tree.nodes)) return "NODES differ";
    Sides sides{level};
    std::vector<Leaf> before = LeavesOf(tree), after = LeavesOf(built);
    *moved = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        size_t lead = ExpectedLead(before[i], sides);
        size_t n = before[i].size();
        for (size_t j = 0; j < n; ++j)
            if (!SameSeg(after[i][j], before[i][(lead + j) % n]))
                return "subsector " + std::to_string(i) + " should start at seg " + std::to_string(lead) + " of" +
                       Describe(before[i], sides) + " but is" + Describe(after[i], sides);
        *moved += lead != 0;
    }
    return {};
}

} // namespace

// Each fixture has a leaf whose tree order starts with a seg of the wrong
// sector; the leaf is found by one of its segs.
TEST(LeafOrder, MixedLeafLeadsWithItsSector) {
    struct Case {
        const char* name;
        std::function<LevelSketch()> sketch;
        int16_t linedef, side; // a seg of the leaf
        int leadingSector;
    };
    const Case cases[] = {
        // A zero-width sector between two overlapping linedefs in a room.
        {"overlapping lines facing two sectors",
         [] {
             LevelSketch s;
             int room = s.Box(0, 0, 256, 256), sliver = s.Sector();
             s.Line(s.VertexAt(64, 128), s.VertexAt(192, 128), room, sliver);
             s.Line(s.VertexAt(192, 128), s.VertexAt(64, 128), room, sliver);
             return s;
         },
         4, 0, 0},
        // A triangle of the room under two lines that name the trick sector
        // on both sides; they are not counted, the room's one wall wins.
        {"self-referencing sector inside another",
         [] {
             LevelSketch s;
             int room = s.Sector(), trick = s.Sector();
             int a = s.VertexAt(0, 0), b = s.VertexAt(0, 256), c = s.VertexAt(256, 256), d = s.VertexAt(256, 0);
             int m = s.VertexAt(128, 128);
             s.Line(a, m, trick, trick);
             s.Line(m, d, trick, trick);
             s.Line(d, a, room);
             s.Line(a, b, trick);
             s.Line(b, c, trick);
             s.Line(c, d, trick);
             return s;
         },
         2, 0, 0},
        // A triangle bounded only by self-referencing lines of two sectors:
        // all are counted, and the sector of two lines beats that of one.
        {"leaf of self-referencing segs only",
         [] {
             LevelSketch s;
             s.Box(0, 0, 256, 256);
             int one = s.Sector(), two = s.Sector();
             int a = s.VertexAt(64, 64), b = s.VertexAt(128, 192), c = s.VertexAt(192, 64);
             s.Line(a, b, two, two);
             s.Line(b, c, one, one);
             s.Line(c, a, one, one);
             return s;
         },
         5, 0, 1},
        // A triangle of a self-referencing line (not counted), a line facing
        // sector 1 and a wall facing sector 0: one each, the first wins.
        {"tie",
         [] {
             LevelSketch s;
             int room = s.Sector(), one = s.Sector(), two = s.Sector(), three = s.Sector();
             int a = s.VertexAt(0, 0), b = s.VertexAt(0, 256), c = s.VertexAt(256, 256), d = s.VertexAt(256, 0);
             int m = s.VertexAt(128, 128);
             s.Line(a, m, two, two);
             s.Line(m, d, one, three);
             s.Line(d, a, room);
             s.Line(a, b, three);
             s.Line(b, c, three);
             s.Line(c, d, three);
             return s;
         },
         2, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSketch sketch = c.sketch();
        auto treeLevel = LevelFromSketch(sketch);
        BuiltLumps tree = BuildInTreeOrder(*treeLevel);
        auto level = LevelFromSketch(sketch);
        BuiltLumps built = BuildAndExport(*level);
        ASSERT_EQ(FirstBspFault(*level, built), "");
        int moved = 0;
        EXPECT_EQ(FirstOrderFault(*level, tree, built, &moved), "");

        Sides sides{*level};
        std::vector<Leaf> before = LeavesOf(tree), after = LeavesOf(built);
        bool found = false;
        for (size_t i = 0; i < after.size(); ++i) {
            bool holds = false;
            for (const WadSeg& seg : after[i]) holds |= seg.linedef == c.linedef && seg.side == c.side;
            if (!holds) continue;
            found = true;
            EXPECT_NE(sides.Sector(before[i].front()), c.leadingSector)
                << "tree order:" << Describe(before[i], sides);
            EXPECT_EQ(sides.Sector(after[i].front()), c.leadingSector) << "exported:" << Describe(after[i], sides);
        }
        EXPECT_TRUE(found);
    }
}

// The rule itself on seg lists given directly; * marks a seg of a
// self-referencing line.
TEST(LeafOrder, LeadingSegFollowsTheCountedMajority) {
    struct Case {
        const char* segs; // one sector digit per seg
        int lead;
    };
    const Case cases[] = {
        {"0", 0},
        {"1*", 0},
        {"2 2* 2", 0},         // one sector, self-reference or not
        {"1 0 0", 1},          // overlapping lines: the majority wins
        {"1* 1* 0", 2},        // self-referencing segs are not counted
        {"1* 1* 1* 0 2 2", 4}, // not even for the winner: two counted beat one
        {"0 1* 1 1", 1},       // the lead is the first seg of the winner, counted or not
        {"2* 1* 1*", 1},       // all self-referencing: all are counted
        {"1 0", 0},            // tie: the first counted seg's sector
        {"2* 1 0 0 1", 1},     // tie, the first seg not counted
        {"3 0 1 2 1 0", 1},    // tie of 0 and 1, and 1 is met first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.segs);
        NodeBuilder builder;
        StartBuilder(builder, {{0, 0}, {64, 0}});
        std::vector<uint8_t> self;
        BuildSeg* first = nullptr;
        int count = 0;
        for (const char* p = c.segs; *p; ++p) {
            if (*p == ' ') continue;
            bool isSelf = p[1] == '*';
            BuildSeg* seg = AppendSeg(builder, 0, 1, count, *p - '0');
            if (!first) first = seg;
            self.push_back(isSelf);
            ++count;
            if (isSelf) ++p;
        }
        EXPECT_EQ(LeadingSegIndex(first, count, self), c.lead);
    }
}

// Only the stretches of mixed leaves turn, in place; the ring stays whole
// and the first leaf's new first seg becomes the head of the export.
TEST(LeafOrder, OrderLeafSegsTurnsMixedStretchesInPlace) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder, {{0, 0}, {64, 0}});
    const int sectors[] = {1, 0, 0, /**/ 2, 2, /**/ 0, 1, 1, 1};
    std::vector<BuildSeg*> segs;
    for (int i = 0; i < 9; ++i) segs.push_back(AppendSeg(builder, 0, 1, i, sectors[i]));
    for (int count : {3, 2, 4}) access.AddSubsector(count);
    access.SetFirstLeafSeg(segs[0]);
    access.OrderLeafSegs(std::vector<uint8_t>(9, 0));

    std::vector<BuildSeg*> ring = RingOrder(builder);
    std::vector<BuildSeg*> expected = {segs[1], segs[2], segs[0], segs[3], segs[4],
                                       segs[6], segs[7], segs[8], segs[5]};
    EXPECT_EQ(ring, expected);
    EXPECT_EQ(access.FirstLeafSeg(), segs[1]);
    BuildSeg* previous = access.SegRing();
    for (BuildSeg* seg : ring) {
        EXPECT_EQ(seg->prev, previous);
        previous = seg;
    }
    EXPECT_EQ(access.SegRing()->prev, segs[5]);
}

// On every freedoom2 level: each leaf starts at its sector's first seg and
// nothing else moves.
TEST(LeafOrder, EveryFreedoom2LeafLeadsWithItsMajoritySector) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    ASSERT_TRUE(archive.IsValid());
    std::string changed;
    for (int map = 1; map <= 32; ++map) {
        char name[9];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        SCOPED_TRACE(name);
        LevelLumps lumps = GeometryOf(archive, name);
        ASSERT_FALSE(lumps.lineDefs.empty());
        auto treeLevel = LevelFromLumps(lumps);
        BuiltLumps tree = BuildInTreeOrder(*treeLevel);
        auto level = LevelFromLumps(lumps);
        BuiltLumps built = BuildAndExport(*level);
        int moved = 0;
        EXPECT_EQ(FirstOrderFault(*level, tree, built, &moved), "");
        if (moved) changed += std::string(changed.empty() ? "" : " ") + name + ":" + std::to_string(moved);
    }
    std::printf("    leaves that lead with another seg: %s\n", changed.c_str());
}

// Extended nodes carry the same segs in the same order as the vanilla
// lumps of the same build, mixed leaves included.
TEST(LeafOrder, ExtendedNodesKeepTheVanillaSegOrder) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    ASSERT_TRUE(archive.IsValid());
    for (const char* name : {"MAP14", "MAP20", "MAP26"}) {
        SCOPED_TRACE(name);
        LevelLumps lumps = GeometryOf(archive, name);
        ASSERT_FALSE(lumps.lineDefs.empty());
        auto vanillaLevel = LevelFromLumps(lumps);
        BuiltLumps vanilla = BuildAndExport(*vanillaLevel);
        auto level = LevelFromLumps(lumps);
        NodeBuilder builder;
        builder.BuildNodes(*level);
        ExtendedLevel extended = ExtendedLevelOf(builder.TakeTree());

        ASSERT_EQ(extended.subsectorSegs.size(), vanilla.subsectors.size());
        for (size_t i = 0; i < vanilla.subsectors.size(); ++i)
            ASSERT_EQ(extended.subsectorSegs[i], static_cast<uint32_t>(vanilla.subsectors[i].segCount)) << i;
        ASSERT_EQ(extended.segs.size(), vanilla.segs.size());
        for (size_t i = 0; i < vanilla.segs.size(); ++i) {
            const ExtendedSeg& e = extended.segs[i];
            const WadSeg& v = vanilla.segs[i];
            ASSERT_TRUE(e.start == static_cast<uint32_t>(v.start) && e.end == static_cast<uint32_t>(v.end) &&
                        e.linedef == static_cast<uint16_t>(v.linedef) && e.side == v.side)
                << "seg " << i;
        }
    }
}
