// Sector bounds, containment and the per-alias side codes of whole sectors.
#include <gtest/gtest.h>

#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

// Side codes of every sector against the alias line of linedef `line`.
std::vector<int> RowOf(const LevelSketch& sketch, int line) {
    auto level = LevelFromSketch(sketch);
    int32_t count = 0;
    PrepareLevel(*level, &count);
    const int8_t* row = builder.sideInfo.get() +
                        static_cast<size_t>(builder.lineAlias[line].alias) * static_cast<size_t>(builder.sectorCount);
    return std::vector<int>(row, row + builder.sectorCount);
}

} // namespace

TEST(CreateSideInfo, BoxCases) {
    // Box walls in order: west (north), top (east), east (south), bottom (west).
    LevelSketch box;
    box.Box(0, 0, 64, 64);

    // An east-running line along the box's bottom edge, made first so it leads the alias.
    LevelSketch eastAlong;
    int beside = eastAlong.Sector();
    eastAlong.Line(eastAlong.VertexAt(100, 0), eastAlong.VertexAt(200, 0), beside);
    eastAlong.Box(0, 0, 64, 64);

    // Sector 0 is faced by nothing: an inverted box, in every containment list.
    LevelSketch unused;
    unused.Sector();
    unused.Box(0, 0, 64, 64);

    LevelSketch platform;
    int room = platform.Box(0, 0, 256, 256);
    platform.Platform(16, 16, 48, 48, room);

    LevelSketch single;
    int s = single.Sector();
    single.Line(single.VertexAt(0, 0), single.VertexAt(64, 0), s);

    struct Row {
        const char* what;
        const LevelSketch& sketch;
        int line;
        std::vector<int> codes;
    } rows[] = {
        {"west along the bottom edge: the edge counts +1, the box lies right", box, 3, {1}},
        {"east along the bottom edge: bottom +1, top -1", eastAlong, 0, {1, 0}},
        {"the wall opposite: the box lies right of every wall", box, 1, {1}},
        {"a box found one-sided settles the inverted box that had 0", unused, 3, {1, 1}},
        {"a crossed box gets 0, the box inside it is tested alone", platform, 6, {0, 1}},
        {"one alias and one sector: a table of one byte", single, 0, {1}},
    };
    for (const Row& r : rows) EXPECT_EQ(RowOf(r.sketch, r.line), r.codes) << r.what;
}

TEST(GetContainedSectors, ListsNestedEqualAndInvertedBoxes) {
    std::vector<SectorBounds> bounds = {
        {64, 0, 0, 64},                  // 0: outer
        {32, 16, 16, 32},                // 1: inside 0
        {64, 0, 0, 64},                  // 2: equal to 0
        {-32768, 32767, 32767, -32768},  // 3: faced by nothing
        {200, 100, 100, 200},            // 4: apart
    };
    std::vector<std::vector<int32_t>> expected = {{0, 1, 2, 3}, {1, 3}, {0, 1, 2, 3}, {3}, {3, 4}};
    EXPECT_EQ(GetContainedSectors(5, bounds), expected);
}

TEST(CreateSideInfo, LeavesOnlyDecidedCodes) {
    auto level = LevelFromSketch(MakeHall(4, 7));
    int32_t count = 0;
    PrepareLevel(*level, &count);
    size_t cells = static_cast<size_t>(builder.aliasCount) * static_cast<size_t>(builder.sectorCount);
    ASSERT_GT(cells, 0u);
    for (size_t i = 0; i < cells; ++i) {
        int code = builder.sideInfo[i];
        ASSERT_TRUE(code == 1 || code == -1 || code == 0) << "cell " << i << " holds " << code;
    }
}
