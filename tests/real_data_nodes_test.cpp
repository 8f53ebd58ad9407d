// The node builder on every level of the shared real WAD: invariants of the rebuilt lumps, and a stable rebuild.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

// Builds nodes for MAP01 to MAP32 of a shared WAD, checks the tree with FirstBspFault, then feeds
// the result through a second build and expects the same bytes in all four rebuilt lumps. The test
// is skipped when the WAD is absent, and a faulty tree ends it at once, before the rebuild of that
// level.
TEST(RealData, EveryLevelBuildsSoundLumpsAndRebuildsTheSame) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    ASSERT_TRUE(archive.IsValid());

    int levels = 0;
    for (int map = 1; map <= 32; ++map) {
        char name[9];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        LevelLumps lumps = GeometryOf(archive, name);
        if (lumps.lineDefs.empty()) continue;
        SCOPED_TRACE(name);
        ++levels;
        auto level = LevelFromLumps(lumps);
        BuiltLumps built = BuildAndExport(*level);
        ASSERT_EQ(FirstBspFault(*level, built), "");
        RecordProperty(std::string(name) + "_nodes", static_cast<int>(built.nodes.size()));
        RecordProperty(std::string(name) + "_segs", static_cast<int>(built.segs.size()));

        // A second run loads the rebuilt vertices and renumbered linedefs.
        lumps.lineDefs.assign(level->lineDefs.get(),
                              level->lineDefs.get() + level->lineDefCount * sizeof(WadLineDef));
        // Vertices and linedefs have to be replaced together, because a linedef names its ends by
        // index into the vertex lump. The other lumps stay as first loaded.
        lumps.vertexes = ToBytes(built.vertexes);
        auto again = LevelFromLumps(lumps);
        BuiltLumps second = BuildAndExport(*again);
        EXPECT_EQ(ToBytes(second.vertexes), ToBytes(built.vertexes));
        EXPECT_EQ(ToBytes(second.segs), ToBytes(built.segs));
        EXPECT_EQ(ToBytes(second.subsectors), ToBytes(built.subsectors));
        EXPECT_EQ(ToBytes(second.nodes), ToBytes(built.nodes));
    }
    // Catches levels passed over above for want of linedefs.
    EXPECT_EQ(levels, 32);
}
