// Linedef and sidedef indices read as unsigned 16-bit numbers: high indices build as low ones do.
#include <gtest/gtest.h>

#include "level/level_check.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace quorbit;

using namespace fixture;

namespace {

// A room with a raised platform, so some linedefs have a left sidedef.
LevelSketch RoomWithPlatform() {
    LevelSketch s;
    int room = s.Box(0, 0, 512, 384);
    s.Platform(128, 96, 320, 256, room);
    s.Pillar(384, 64, 448, 320, room);
    return s;
}

// The same level with `vertices` unused vertices and `sides` unused sidedefs
// placed before its own, so every reference grows by that much.
LevelSketch Shifted(const LevelSketch& level, int vertices, int sides) {
    LevelSketch s;
    s.sectorCount = level.sectorCount;
    s.vertices.assign(static_cast<size_t>(vertices), WadVertex{-7, -7});
    s.vertices.insert(s.vertices.end(), level.vertices.begin(), level.vertices.end());
    s.sideDefs.assign(static_cast<size_t>(sides), level.sideDefs[0]);
    s.sideDefs.insert(s.sideDefs.end(), level.sideDefs.begin(), level.sideDefs.end());
    for (WadLineDef line : level.lineDefs) {
        line.start = static_cast<uint16_t>(line.start + vertices);
        line.end = static_cast<uint16_t>(line.end + vertices);
        line.rightSide = static_cast<uint16_t>(line.rightSide + sides);
        if (line.leftSide != kNoSideDef) line.leftSide = static_cast<uint16_t>(line.leftSide + sides);
        s.lineDefs.push_back(line);
    }
    return s;
}

} // namespace

TEST(UnsignedIndices, HighVertexAndSideDefIndicesBuildTheSameNodes) {
    const LevelSketch plain = RoomWithPlatform();
    auto reference = LevelFromSketch(plain);
    BuiltLumps expected = BuildAndExport(*reference);

    const int sides = static_cast<int>(plain.sideDefs.size());
    const int vertices = static_cast<int>(plain.vertices.size());
    struct Case {
        const char* what;
        int vertexShift, sideShift;
    } cases[] = {
        {"sidedefs from 32768 on", 0, 32768},
        // The last sidedef is 65534: 0xFFFF is "none".
        {"sidedefs up to 65534", 0, 65535 - sides},
        {"vertices up to 32767", 32768 - vertices, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelSketch shifted = Shifted(plain, c.vertexShift, c.sideShift);
        auto level = LevelFromSketch(shifted);
        ASSERT_EQ(CheckLevel(*level), "");
        BuiltLumps built = BuildAndExport(*level);
        EXPECT_EQ(FirstBspFault(*level, built), "");
        EXPECT_EQ(ToBytes(built.vertexes), ToBytes(expected.vertexes));
        EXPECT_EQ(ToBytes(built.segs), ToBytes(expected.segs));
        EXPECT_EQ(ToBytes(built.subsectors), ToBytes(expected.subsectors));
        EXPECT_EQ(ToBytes(built.nodes), ToBytes(expected.nodes));
    }
}
