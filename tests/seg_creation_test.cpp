// Seg creation: the angle rule, the order of the seg ring and what each seg carries.
#include <gtest/gtest.h>

#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace fixture;

TEST(SegAngle, FollowsTheRuleForAxesDiagonalsAndNearWest) {
    struct Row {
        int dx, dy;
        uint16_t angle;
    } rows[] = {
        {5, 0, 0},       {0, 0, 0},        {-5, 0, 0x8000}, {0, 5, 0x4000},      {0, -5, 0xC000},      {1, 1, 0x2000},
        {-1, 1, 0x6000}, {-1, -1, 0xA000}, {1, -1, 0xE000}, {-32767, 1, 0x8000}, {-32767, -1, 0x8000}, {2, 1, 4836},
        {3, -7, 0xD07F},
    };
    for (const Row& r : rows) EXPECT_EQ(SegAngle(r.dx, r.dy), r.angle) << "(" << r.dx << ", " << r.dy << ")";
}

TEST(CreateSegs, PutsEachNewSegAtTheHeadBackBeforeFront) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    LevelSketch sketch;
    int room = sketch.Sector(), other = sketch.Sector();
    int a = sketch.Vertex(0, 0), b = sketch.Vertex(64, 0), c = sketch.Vertex(64, 64);
    sketch.Line(a, b, room);
    sketch.Line(b, c, room, other);
    auto level = LevelFromSketch(sketch);
    builder.ResetBuildState();
    access.FillVertexPool(level->Vertices(), static_cast<int32_t>(level->vertexCount));

    int32_t count = 0;
    BuildSeg* head = access.CreateSegs(*level, &count);
    EXPECT_EQ(count, 3);
    std::vector<BuildSeg*> order = RingOrder(builder);
    // Stops the test on a wrong length, since the loop below indexes order up to 2.
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(head, order[0]);
    struct Expected {
        int linedef, side, start, end, sector;
        uint16_t angle;
    } expected[] = {{1, 1, c, b, other, 0xC000}, {1, 0, b, c, room, 0x4000}, {0, 0, a, b, room, 0}};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order[i]->linedef, expected[i].linedef);
        EXPECT_EQ(order[i]->side, expected[i].side);
        EXPECT_EQ(order[i]->start, expected[i].start);
        EXPECT_EQ(order[i]->end, expected[i].end);
        EXPECT_EQ(order[i]->sector, expected[i].sector);
        EXPECT_EQ(order[i]->angle, expected[i].angle);
        EXPECT_EQ(order[i]->offset, 0);
    }
}

TEST(CreateSegs, BackAngleIsFrontPlusHalfTurnNeverRecomputed) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    LevelSketch sketch;
    int s = sketch.Sector();
    int o = sketch.Vertex(0, 0), west = sketch.Vertex(-64, 0), south = sketch.Vertex(0, -64);
    sketch.Line(o, west, s, s);  // runs west
    sketch.Line(o, south, s, s); // runs south
    // Only this line tells the two rules apart: its front angle is 0 and the half turn makes
    // 0x8000, while an angle worked out again from the ends would be 0. For the line running west,
    // 0x8000 + 0x8000 wraps to 0 in 16 bits.
    sketch.Line(o, o, s, s);     // a single point
    auto level = LevelFromSketch(sketch);
    builder.ResetBuildState();
    access.FillVertexPool(level->Vertices(), static_cast<int32_t>(level->vertexCount));
    int32_t count = 0;
    access.CreateSegs(*level, &count);
    std::vector<BuildSeg*> order = RingOrder(builder);
    ASSERT_EQ(count, 6);
    // Head first: point back, point front, south back, south front, west back, west front.
    uint16_t angles[] = {0x8000, 0, 0x4000, 0xC000, 0, 0x8000};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(order[i]->angle, angles[i]) << i;
}

TEST(CreateSegs, LevelWithoutLineDefsHasNoHead) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    auto level = LevelFromSketch(LevelSketch{});
    builder.ResetBuildState();
    access.FillVertexPool(nullptr, 0);
    // Starts at -1 so that the check for 0 shows the count is written even when no seg is made.
    int32_t count = -1;
    EXPECT_EQ(access.CreateSegs(*level, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(RingOrder(builder).empty());
}
