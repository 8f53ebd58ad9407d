// Vertex compaction and the vertex pool: renumbering, lookup, growth and its two limits.
#include <gtest/gtest.h>

#include "nodes/node_builder.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/fatal_text.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace quorbit;

using namespace fixture;

// The linedefs use vertices 0, 1, 3 and 4 of five. Compaction drops vertex 2 and closes the gap in
// the old order, so 3 becomes 2 and 4 becomes 3.
TEST(CompactVertices, DropsUnusedVerticesAndRenumbersLineDefs) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    LevelSketch sketch;
    int s = sketch.Sector();
    for (int i = 0; i < 5; ++i) sketch.Vertex(i * 10, i);
    sketch.Line(0, 1, s);
    sketch.Line(3, 4, s);
    sketch.Line(4, 0, s);
    auto level = LevelFromSketch(sketch);
    int32_t count = 0;
    PrepareLevel(builder, *level, &count);

    EXPECT_EQ(level->vertexCount, 4u);
    const WadVertex* v = level->Vertices();
    EXPECT_EQ(v[1].x, 10);
    EXPECT_EQ(v[2].x, 30);
    EXPECT_EQ(v[3].x, 40);
    const WadLineDef* lines = level->LineDefs();
    // Linedef (3, 4) must now read (2, 3), and (4, 0) must read (3, 0); an end left at its old
    // number would name another point or none.
    EXPECT_EQ(lines[0].start, 0);
    EXPECT_EQ(lines[0].end, 1);
    EXPECT_EQ(lines[1].start, 2);
    EXPECT_EQ(lines[1].end, 3);
    EXPECT_EQ(lines[2].start, 3);
    EXPECT_EQ(lines[2].end, 0);
    EXPECT_EQ(access.VertexCount(), 4);
    EXPECT_EQ(access.VertexCapacity(), 8);
}

TEST(CompactVertices, KeepsNumberingWhenEveryVertexIsUsedAndEmptiesALevelWithoutLines) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    auto level = LevelFromSketch(room);
    level->CompactVertices();
    EXPECT_EQ(level->vertexCount, 4u);
    EXPECT_EQ(level->LineDefs()[2].start, room.lineDefs[2].start);

    LevelSketch bare;
    // No linedef refers to this vertex, so compaction leaves none.
    bare.Vertex(1, 1);
    auto empty = LevelFromSketch(bare);
    empty->CompactVertices();
    EXPECT_EQ(empty->vertexCount, 0u);
}

TEST(AddVertex, FindsTheLowestEqualPointOrAppends) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    // Points 1 and 2 are equal, and the lookup must answer with the lower number. The 4 is spare
    // room for added points.
    StartBuilder(builder, {{0, 0}, {5, 7}, {5, 7}, {-3, 2}}, 4);
    EXPECT_EQ(access.AddVertex(5, 7), 1);
    EXPECT_EQ(access.AddVertex(-3, 2), 3);
    EXPECT_EQ(access.VertexCount(), 4);
    EXPECT_EQ(access.AddVertex(9, 9), 4);
    EXPECT_EQ(access.AddVertex(9, 9), 4);
    EXPECT_EQ(access.VertexCount(), 5);
}

TEST(AddVertex, FullPoolIsFatalEvenForAKnownPoint) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    // Without spare room the pool is full at two points. (5, 7) is already vertex 1, yet the call
    // is fatal: the capacity check comes before the lookup.
    StartBuilder(builder, {{0, 0}, {5, 7}}, 0);
    EXPECT_EQ(FatalText([&] { access.AddVertex(5, 7); }), "\nError: maximum number of vertices exceeded.");
}

// Numbers past 32767 are for extended nodes; the pool's capacity is the only limit.
TEST(AddVertex, NumbersVerticesBeyondSixteenBits) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    std::vector<WadVertex> many(32768);
    // x runs from 0 to 255 and y from 0 to 127, so all points differ and the last, 127 * 256 + 255
    // = 32767, is (255, 127). None is negative, so the points added below are new.
    for (size_t i = 0; i < many.size(); ++i) many[i] = {static_cast<int16_t>(i % 256), static_cast<int16_t>(i / 256)};
    StartBuilder(builder, many, 8);
    EXPECT_EQ(access.AddVertex(255, 127), 32767) << "known points are still found";
    EXPECT_EQ(access.AddVertex(-1, -1), 32768);
    EXPECT_EQ(access.AddVertex(-2, -1), 32769);
    EXPECT_EQ(access.AddVertex(-1, -1), 32768);
    EXPECT_EQ(access.PoolVertex(32769).x, -2);
}
