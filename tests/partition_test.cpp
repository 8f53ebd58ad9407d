// The partition line and the side test: exact axis rules, the tolerance band, the near-point test.
#include <gtest/gtest.h>

#include "nodes/boxes.h"
#include "tests/fixtures/builder_setup.h"

using namespace quorbit;

using namespace fixture;

namespace {

struct Line {
    int x1, y1, x2, y2;
};

// The result of the seg against the partition, with no side-info table.
int Classify(Line partition, Line seg) {
    NodeBuilder builder;
    StartBuilder(builder);
    BuildSeg* p = AppendSegAt(builder, partition.x1, partition.y1, partition.x2, partition.y2, 0);
    BuildSeg* s = AppendSegAt(builder, seg.x1, seg.y1, seg.x2, seg.y2, 1);
    NodeBuilderAccess access(builder);
    access.GiveEachLineItsAlias(2);
    return access.ClassifySeg(access.PartitionOf(p), s);
}

} // namespace

TEST(ClassifySeg, SidesAgainstTheThreePartitions) {
    const Line north{0, 0, 0, 10}, east{0, 0, 10, 0}, slant{0, 0, 10, 5}, point{0, 0, 0, 0};
    struct Row {
        Line partition, seg;
        int side;
    } rows[] = {
        {north, {5, 0, 5, 10}, 1},
        {north, {-5, 0, -5, 10}, -1},
        {north, {0, 2, 0, 8}, 1},
        {north, {0, 8, 0, 2}, -1},
        {east, {0, -3, 5, -3}, 1},
        {east, {0, 3, 5, 3}, -1},
        {east, {2, -1, 2, 1}, 0},
        {east, {2, 0, 2, 5}, -1},
        {east, {0, 1, 9, 1}, -1},
        // (3,1) is inside the band; the crossing (3,1.5) rounds to (3,2).
        {slant, {3, 1, 3, 10}, 0},
        {slant, {3, 2, 3, 10}, -1},
        // Parallel and less than a unit away: on the line.
        {slant, {3, 1, 13, 6}, 1},
        {slant, {13, 6, 3, 1}, -1},
        // A point partition is tested like a line running south.
        {point, {5, 0, 5, 10}, -1},
        {point, {-5, 0, -5, 10}, 1},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Classify(r.partition, r.seg), r.side)
            << "partition (" << r.partition.x1 << "," << r.partition.y1 << ")-(" << r.partition.x2 << ","
            << r.partition.y2 << "), seg (" << r.seg.x1 << "," << r.seg.y1 << ")-(" << r.seg.x2 << "," << r.seg.y2
            << ")";
    }
}

TEST(PartitionOf, ComputesLengthAndLineConstantOnce) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder);
    BuildSeg* p = AppendSegAt(builder, 3, 1, 13, 6, 0);
    access.GiveEachLineItsAlias(1);
    const Partition part = access.PartitionOf(p);
    EXPECT_EQ(part.x, 3);
    EXPECT_EQ(part.dx, 10);
    EXPECT_EQ(part.dy, 5);
    EXPECT_EQ(part.length, 11); // 11.18 truncated
    EXPECT_EQ(part.c, 3.0 * 6 - 13.0 * 1);
}

TEST(ClassifySeg, SectorShortcutOverridesGeometryAndFollowsReversal) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    for (int reversedLine : {0, 1}) {
        SCOPED_TRACE(reversedLine);
        StartBuilder(builder);
        BuildSeg* p = AppendSegAt(builder, 0, 0, 10, 0, 0);
        BuildSeg* above = AppendSegAt(builder, 0, 3, 5, 3, 1, /*sector=*/2); // geometrically left
        access.GiveEachLineItsAlias(2);
        access.SetAliasOf(0, {0, reversedLine});
        // Sector 2's box lies wholly below the eastward line, on its right;
        // sector 1's straddles it, and sector 0's is empty.
        std::vector<WadBox> boxes = {kEmptyBox,
                                     {.top = 4, .bottom = -4, .left = 0, .right = 5},
                                     {.top = -2, .bottom = -5, .left = 0, .right = 5}};
        access.SetSideCodeSource(boxes, {{0, 0}, {10, 0}, {0, 3}, {5, 3}});
        const Partition part = access.PartitionOf(p);
        EXPECT_EQ(access.ClassifySeg(part, above), reversedLine ? -1 : 1);
        above->sector = 1; // code 0: the geometry decides, the reversal does not apply
        EXPECT_EQ(access.ClassifySeg(part, above), -1);
    }
}

TEST(NearPointSide, ParallelSegCountsAsOnTheLine) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder);
    BuildSeg* p = AppendSegAt(builder, 0, 0, 10, 5, 0);
    BuildSeg* s = AppendSegAt(builder, 3, 1, 13, 6, 1);
    access.GiveEachLineItsAlias(2);
    const Partition part = access.PartitionOf(p);
    EXPECT_EQ(access.NearPointSide(part, s, access.PoolVertex(s->start), -5), 0);
    BuildSeg* across = AppendSegAt(builder, 3, 1, 3, 10, 2);
    EXPECT_EQ(access.NearPointSide(part, across, access.PoolVertex(across->start), -5), -5);
}

TEST(NearPointSide, CrossingBeyondTheIntegerRangeCannotRoundOntoThePoint) {
    // Nearly parallel, both as long as the map is wide: the two lines cross
    // some 4,300,000,000 units west, far past what a rounding can reach, and
    // the seg's start lies within the band, left of the partition.
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder);
    BuildSeg* p = AppendSegAt(builder, -32768, 0, 32767, 1, 0);
    BuildSeg* s = AppendSegAt(builder, -32767, 1, 32767, 2, 1);
    access.GiveEachLineItsAlias(2);
    const Partition part = access.PartitionOf(p);
    EXPECT_EQ(access.NearPointSide(part, s, access.PoolVertex(s->start), 65534), 65534);
    EXPECT_EQ(access.ClassifySeg(part, s), -1);
    EXPECT_EQ(Classify({-32768, 0, 32767, 1}, {-32767, 1, 32767, 2}), -1);
}
