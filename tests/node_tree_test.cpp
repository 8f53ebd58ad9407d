// The node tree: leaves, post-order numbering, run lengths, bounding boxes and the final seg order.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace quorbit;

using namespace fixture;

namespace {

bool SameBox(const WadBox& a, const WadBox& b) {
    return a.top == b.top && a.bottom == b.bottom && a.left == b.left && a.right == b.right;
}

std::string Describe(const WadNode& n) {
    std::ostringstream out;
    out << "(" << n.x << "," << n.y << ") d(" << n.dx << "," << n.dy << ") right [" << n.rightBox.top << " "
        << n.rightBox.bottom << " " << n.rightBox.left << " " << n.rightBox.right << "] " << std::hex << n.rightChild
        << std::dec << " left [" << n.leftBox.top << " " << n.leftBox.bottom << " " << n.leftBox.left << " "
        << n.leftBox.right << "] " << std::hex << n.leftChild;
    return out.str();
}

// Rooms 64 wide in a row: outer walls one-sided and clockwise (west wall, top
// walls, east wall, bottom walls), then the dividers, alternately running
// north and south; each faces the room to its east on its right when it runs
// north, the room to its west when it runs south.
LevelSketch RoomsInARow(int rooms) {
    LevelSketch s;
    std::vector<int> sector;
    for (int i = 0; i < rooms; ++i) sector.push_back(s.Sector());
    const int east = 64 * rooms;
    s.Line(s.VertexAt(0, 0), s.VertexAt(0, 64), sector[0]);
    for (int i = 0; i < rooms; ++i) s.Line(s.VertexAt(64 * i, 64), s.VertexAt(64 * i + 64, 64), sector[i]);
    s.Line(s.VertexAt(east, 64), s.VertexAt(east, 0), sector[rooms - 1]);
    for (int i = rooms - 1; i >= 0; --i) s.Line(s.VertexAt(64 * i + 64, 0), s.VertexAt(64 * i, 0), sector[i]);
    for (int k = 1; k < rooms; ++k) {
        int bottom = s.VertexAt(64 * k, 0), top = s.VertexAt(64 * k, 64);
        if (k % 2)
            s.Line(bottom, top, sector[k], sector[k - 1]);
        else
            s.Line(top, bottom, sector[k - 1], sector[k]);
    }
    return s;
}

} // namespace

TEST(BuildSubtree, ConvexRoomIsOneLeafRoot) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    auto level = LevelFromSketch(room);
    builder.BuildNodes(*level);
    EXPECT_EQ(builder.BuiltNodeCount(), 0);
    EXPECT_EQ(builder.BuiltSubsectorCount(), 1);
    EXPECT_EQ(builder.BuiltSegCount(), 4);
    BuildSeg* head = access.SegRing()->next;
    EXPECT_EQ(head->prev, nullptr) << "the ring is opened";
    BuiltTree tree = builder.TakeTree();
    LumpBuffer subsectors = VanillaSubsectors(tree);
    WadSubsector only;
    std::memcpy(&only, subsectors.get(), sizeof only);
    EXPECT_EQ(only.segCount, 4);
    EXPECT_EQ(only.firstSeg, 0);
    LumpBuffer segs = VanillaSegs(tree);
    WadSeg first;
    std::memcpy(&first, segs.get(), sizeof first);
    EXPECT_EQ(first.linedef, head->linedef) << "the leaf's segs are the ring from its head";
    EXPECT_EQ(builder.BuiltSubsectorCount(), 1) << "counts outlive the export";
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
    auto level = LevelFromSketch(RoomsInARow(3));
    BuiltLumps b = BuildAndExport(*level);
    ASSERT_EQ(b.subsectors.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.subsectors[i].segCount, 4);
        EXPECT_EQ(b.subsectors[i].firstSeg, 4 * i);
    }
    ASSERT_EQ(b.nodes.size(), 2u);
    EXPECT_EQ(Describe(b.nodes[0]), Describe({64, 0, 0, 64, {64, 0, 64, 128}, {64, 0, 0, 64}, 0x8001, 0x8002}));
    EXPECT_EQ(Describe(b.nodes[1]), Describe({128, 0, 0, 64, {64, 0, 128, 192}, {64, 0, 0, 128}, 0x8000, 0}));

    // Linedef and side of each SEGS record: C, then B, then A, in the order the separations leave.
    std::vector<std::pair<int, int>> order;
    for (const WadSeg& s : b.segs) order.push_back({s.linedef, s.side});
    std::vector<std::pair<int, int>> expected = {{9, 1}, {5, 0}, {4, 0}, {3, 0}, {2, 0}, {6, 0},
                                                 {8, 0}, {9, 0}, {8, 1}, {7, 0}, {1, 0}, {0, 0}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(FirstBspFault(*level, b), "");
}

TEST(BuildSubtree, OneNodeHasTwoLeafChildren) {
    auto level = LevelFromSketch(RoomsInARow(2));
    BuiltLumps b = BuildAndExport(*level);
    ASSERT_EQ(b.nodes.size(), 1u);
    EXPECT_EQ(b.nodes[0].rightChild & 0x8000, 0x8000);
    EXPECT_EQ(b.nodes[0].leftChild & 0x8000, 0x8000);
    EXPECT_EQ(b.subsectors.size(), 2u);
    EXPECT_EQ(FirstBspFault(*level, b), "");
}

TEST(SplitSegSet, RunLengthsCountSplitsOnBothSidesAndBoxesTakeThePieces) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder);
    AppendSegAt(builder, 0, 0, 10, 0, 0);     // the partition; 3 right with
    AppendSegAt(builder, 20, 0, 50, 0, 1);    // a seg of its own alias, further along,
    AppendSegAt(builder, 0, -20, 10, -30, 2); // and one south
    AppendSegAt(builder, 0, 5, 5, 5, 3);      // 4 left
    AppendSegAt(builder, 10, 8, 20, 9, 4);
    AppendSegAt(builder, 30, 40, 40, 40, 5);
    AppendSegAt(builder, -10, 3, -20, 3, 6);
    AppendSegAt(builder, 5, -5, 5, 5, 7); // 2 split, at (5,0) and (63.3,0)
    AppendSegAt(builder, 60, -10, 70, 20, 8);
    access.GiveEachLineItsAlias(9);
    access.SetAliasOf(1, {0, 0});
    for (int alias = 2; alias < 9; ++alias) access.SetAliasUsed(alias, true);

    BuildNode node{};
    BuildSeg* first = access.SegRing()->next;
    int32_t left = 0, right = 0, alias = -1;
    BuildSeg* leftRun = access.SplitSegSet(&node, &first, 9, &left, &right, &alias);
    ASSERT_NE(leftRun, nullptr);
    EXPECT_EQ(alias, 0);
    EXPECT_EQ(right, 5);
    EXPECT_EQ(left, 6);
    BuildSeg* s = first;
    for (int i = 0; i < right; ++i) s = s->next;
    EXPECT_EQ(s, leftRun) << "the left run follows the right run directly";
    EXPECT_EQ(RingOrder(builder).size(), 11u);
    EXPECT_EQ(node.dx, 10) << "the chosen seg's own vector, not the alias line's";
    EXPECT_EQ(node.dy, 0);
    EXPECT_TRUE(SameBox(node.rightBox, {0, -30, 0, 63}));
    EXPECT_TRUE(SameBox(node.leftBox, {40, 0, -20, 70}));
}
