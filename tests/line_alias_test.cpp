// Line aliases: which linedefs share a line, which way they run against its representative.
#include <gtest/gtest.h>

#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace fixture;

namespace {

// Short lists of segments become a level, PrepareLevel runs the builder over it, and
// NodeBuilderAccess reads back the aliases or the partition of a seg. Aliases are numbered from 0
// in the order they are founded, and the linedef that founds one is its representative. The
// builder is shared by the cases of a table, so aliases left from an earlier level would show.
struct Segment {
    int x1, y1, x2, y2;
};

// Each expected pair is the alias number, then 1 if the linedef runs against the representative,
// else 0.
struct AliasCase {
    const char* what;
    std::vector<Segment> lines;
    std::vector<LineAlias> expected; // per linedef
};

// Every side faces the same sector; -1 as the last argument leaves a line without a back side.
std::unique_ptr<Level> LevelOf(const std::vector<Segment>& lines, bool twoSided = false) {
    LevelSketch sketch;
    int sector = sketch.Sector();
    for (const Segment& l : lines)
        sketch.Line(sketch.VertexAt(l.x1, l.y1), sketch.VertexAt(l.x2, l.y2), sector, twoSided ? sector : -1);
    return LevelFromSketch(sketch);
}

} // namespace

TEST(GetLineDefAliases, GroupsLinesAsTheRepresentativeStartDecides) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    // The representative's start is tested against the new line, never the other way round. For
    // "founded first", (4,3) lies 1.5 above the line through (3,1) and founds alias 1, but only 1
    // above the last line, y = x / 2, while (3,1) lies 0.5 below it. The last line could join
    // either and takes alias 0.
    const AliasCase cases[] = {
        {"far apart on one horizontal line, second running west",
         {{0, 0, 10, 0}, {500, 0, 400, 0}},
         {{0, 0}, {0, 1}}},
        {"later slanted line takes an earlier one whose start is inside its band",
         {{3, 1, 13, 6}, {0, 0, 10, 5}},
         {{0, 0}, {0, 0}}},
        {"axis-aligned lines one unit apart never share",
         {{0, 0, 10, 0}, {0, 1, 10, 1}, {5, 0, 5, 9}, {6, 0, 6, 9}},
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        // (32000,6) is on the slanted line, (0,5) is not on y = 6; both have angle 0.
        {"only the representative's start is tested: horizontal first",
         {{32000, 6, 32100, 6}, {0, 5, 32000, 6}},
         {{0, 0}, {0, 0}}},
        {"only the representative's start is tested: slanted first",
         {{0, 5, 32000, 6}, {32000, 6, 32100, 6}},
         {{0, 0}, {1, 0}}},
        {"angles one unit apart stay apart though the start is on the line",
         {{0, 0, 950, 1}, {0, 0, 1000, 1}},
         {{0, 0}, {1, 0}}},
        // Both earlier starts lie in the last line's band, but not in each other's.
        {"the alias founded first wins", {{3, 1, 13, 6}, {4, 3, 14, 8}, {0, 0, 10, 5}}, {{0, 0}, {1, 0}, {0, 0}}},
        {"a zero-length representative is passed over",
         {{0, 5, 0, 5}, {0, 5, 10, 5}, {30, 5, 20, 5}},
         {{0, 0}, {1, 0}, {1, 1}}},
        // A point's angle reads east: the horizontal lines' table would take it.
        {"a zero-length line joins no horizontal line starting at its x",
         {{0, 0, 10, 0}, {0, 300, 0, 300}, {0, 0, 0, 0}},
         {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto level = LevelOf(c.lines);
        int32_t count = 0;
        PrepareLevel(builder, *level, &count);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(access.AliasOf(static_cast<int32_t>(i)).alias, c.expected[i].alias) << "linedef " << i;
            EXPECT_EQ(access.AliasOf(static_cast<int32_t>(i)).reversed, c.expected[i].reversed) << "linedef " << i;
        }
    }
}

TEST(GetLineDefAliases, BackSegOfAReversedLineRunsWithTheRepresentative) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    auto level = LevelOf({{0, 0, 10, 0}, {50, 0, 40, 0}}, /*twoSided=*/true);
    int32_t count = 0;
    PrepareLevel(builder, *level, &count);
    EXPECT_EQ(access.AliasCount(), 1);
    std::vector<BuildSeg*> order = RingOrder(builder);
    // Head first: linedef 1 back, linedef 1 front, ...
    ASSERT_EQ(order[0]->linedef, 1);
    ASSERT_EQ(order[0]->side, 1);
    // Linedef 1 runs west against linedef 0, but its back seg goes from its end to its start,
    // (40,0) to (50,0), which is east again. The two reversals cancel to 0, while the front seg
    // keeps 1.
    EXPECT_EQ(access.PartitionOf(order[0]).reversed, 0);
    EXPECT_EQ(access.PartitionOf(order[1]).reversed, 1);
}

TEST(GetLineDefAliases, NoLineDefsNoAliases) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    // The level still has a sector, so only the lines are absent and preparing it must cope with
    // that.
    auto level = LevelOf({});
    int32_t count = 0;
    PrepareLevel(builder, *level, &count);
    EXPECT_EQ(access.AliasCount(), 0);
}
