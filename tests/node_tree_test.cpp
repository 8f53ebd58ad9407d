// The node tree: leaves, post-order numbering, run lengths, bounding boxes and the final seg order.
#include <gtest/gtest.h>

#include <cstring>

#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace fixture;

namespace {

bool SameBox(const WadBox& a, const WadBox& b) {
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

// Rooms A | B | C in a row, 64 wide: outer walls one-sided and clockwise, the
// divider at x = 64 running north (B on its right), the one at x = 128 south.
LevelSketch ThreeRooms() {
    LevelSketch s;
    int a = s.Sector(), b = s.Sector(), c = s.Sector();
    int v0 = s.Vertex(0, 0), v1 = s.Vertex(0, 64), v2 = s.Vertex(64, 64), v3 = s.Vertex(128, 64),
        v4 = s.Vertex(192, 64), v5 = s.Vertex(192, 0), v6 = s.Vertex(128, 0), v7 = s.Vertex(64, 0);
    s.Line(v0, v1, a);
    s.Line(v1, v2, a);
    s.Line(v2, v3, b);
    s.Line(v3, v4, c);
    s.Line(v4, v5, c);
    s.Line(v5, v6, c);
    s.Line(v6, v7, b);
    s.Line(v7, v0, a);
    s.Line(v7, v2, b, a); // linedef 8
    s.Line(v3, v6, b, c); // linedef 9
    return s;
}

} // namespace

TEST(BuildSubtree, ConvexRoomIsOneLeafRoot) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    auto level = LevelFromSketch(room);
    BuildNodes(*level);
    EXPECT_EQ(builder.nodeCount, 0);
    EXPECT_EQ(builder.subsectorCount, 1);
    EXPECT_EQ(builder.segTotal, 4);
    ASSERT_NE(builder.firstLeaf, nullptr);
    EXPECT_EQ(builder.firstLeaf->id, 0x8000);
    EXPECT_EQ(builder.firstLeaf->link, nullptr) << "the leaf is the root";
    EXPECT_EQ(builder.firstLeafSeg, builder.segList.next);
    EXPECT_EQ(builder.firstLeafSeg->prev, nullptr) << "the ring is opened";
    LumpBuffer subsectors = ExportSubsectors();
    WadSubsector only;
    std::memcpy(&only, subsectors.get(), sizeof only);
    EXPECT_EQ(only.segCount, 4);
    EXPECT_EQ(only.firstSeg, 0);
    EXPECT_EQ(builder.subsectorCount, 1) << "counts outlive the export";
}

TEST(BuildSubtree, EmptyLevelIsOneEmptySubsector) {
    auto level = LevelFromSketch(LevelSketch{});
    BuiltLumps b = BuildAndExport(*level);
    ASSERT_EQ(b.subsectors.size(), 1u);
    EXPECT_EQ(b.subsectors[0].segCount, 0);
    EXPECT_EQ(b.subsectors[0].firstSeg, 0);
    EXPECT_TRUE(b.nodes.empty());
    EXPECT_TRUE(b.segs.empty());
    EXPECT_TRUE(b.vertexes.empty());
}

TEST(BuildSubtree, RightLeafAndLeftNodeNumberInPostOrder) {
    // The first candidate, divider 9's back seg (north along x = 128), scores
    // 4 x 8 and keeps the tie with divider 8; C is the right leaf, and divider
    // 8 splits A and B below the left child.
    auto level = LevelFromSketch(ThreeRooms());
    BuiltLumps b = BuildAndExport(*level);
    ASSERT_EQ(b.subsectors.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.subsectors[i].segCount, 4);
        EXPECT_EQ(b.subsectors[i].firstSeg, 4 * i);
    }
    ASSERT_EQ(b.nodes.size(), 2u);
    const WadNode& inner = b.nodes[0];
    EXPECT_EQ(inner.x, 64);
    EXPECT_EQ(inner.y, 0);
    EXPECT_EQ(inner.dx, 0);
    EXPECT_EQ(inner.dy, 64);
    EXPECT_EQ(inner.rightChild, 0x8001);
    EXPECT_EQ(inner.leftChild, 0x8002);
    EXPECT_TRUE(SameBox(inner.rightBox, {64, 0, 64, 128}));
    EXPECT_TRUE(SameBox(inner.leftBox, {64, 0, 0, 64}));
    const WadNode& root = b.nodes[1];
    EXPECT_EQ(root.x, 128);
    EXPECT_EQ(root.y, 0);
    EXPECT_EQ(root.dx, 0);
    EXPECT_EQ(root.dy, 64);
    EXPECT_EQ(root.rightChild, 0x8000);
    EXPECT_EQ(root.leftChild, 0);
    EXPECT_TRUE(SameBox(root.rightBox, {64, 0, 128, 192}));
    EXPECT_TRUE(SameBox(root.leftBox, {64, 0, 0, 128}));

    // Linedef and side of each SEGS record: C, then B, then A, in the order the separations leave.
    std::vector<std::pair<int, int>> order;
    for (const WadSeg& s : b.segs) order.push_back({s.linedef, s.side});
    std::vector<std::pair<int, int>> expected = {{9, 1}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {6, 0},
                                                 {8, 0}, {9, 0}, {8, 1}, {7, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(FirstBspFault(*level, b), "");
}

TEST(SplitSegSet, RunLengthsCountSplitsOnBothSidesAndBoxesTakeThePieces) {
    StartBuilder();
    AppendSegAt(0, 0, 10, 0, 0);      // the partition; 3 right with
    AppendSegAt(20, 0, 50, 0, 1);     // a seg of its own alias, further along,
    AppendSegAt(0, -20, 10, -30, 2);  // and one south
    AppendSegAt(0, 5, 5, 5, 3);       // 4 left
    AppendSegAt(10, 8, 20, 9, 4);
    AppendSegAt(30, 40, 40, 40, 5);
    AppendSegAt(-10, 3, -20, 3, 6);
    AppendSegAt(5, -5, 5, 5, 7);      // 2 split, at (5,0) and (63.3,0)
    AppendSegAt(60, -10, 70, 20, 8);
    GiveEachLineItsAlias(9);
    builder.lineAlias[1].alias = 0;
    for (int alias = 2; alias < 9; ++alias) builder.aliasUsed[alias] = 1;

    BuildNode node{};
    BuildSeg* first = builder.segList.next;
    int32_t left = 0, right = 0;
    BuildSeg* leftRun = SplitSegSet(&node, &first, 9, &left, &right);
    ASSERT_NE(leftRun, nullptr);
    EXPECT_EQ(right, 5);
    EXPECT_EQ(left, 6);
    BuildSeg* s = first;
    for (int i = 0; i < right; ++i) s = s->next;
    EXPECT_EQ(s, leftRun) << "the left run follows the right run directly";
    EXPECT_EQ(RingOrder().size(), 11u);
    EXPECT_EQ(node.dx, 10) << "the chosen seg's own vector, not the alias line's";
    EXPECT_EQ(node.dy, 0);
    EXPECT_TRUE(SameBox(node.rightBox, {0, -30, 0, 63}));
    EXPECT_TRUE(SameBox(node.leftBox, {40, 0, -20, 70}));
}
