// The leaf seg order seen in a real engine: the height dsda-doom gives a player standing in MAP20's mended leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "formats/node_formats.h"
#include "level/level_update.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/engine_run.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/tree_order.h"

using namespace quorbit;

using namespace fixture;

namespace {

template <typename T>
std::vector<T> RecordsOf(const Bytes& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// The subsector holding a point, found as the engine finds it: from the
// root, the right child when the point is in front of the partition.
int SubsectorAt(const std::vector<WadNode>& nodes, int x, int y) {
    if (nodes.empty()) return 0;
    uint16_t id = static_cast<uint16_t>(nodes.size() - 1);
    while (!(id & 0x8000)) {
        const WadNode& n = nodes[id];
        int64_t left = int64_t{n.dy} * (x - n.x), right = int64_t{y - n.y} * n.dx;
        id = right < left ? n.rightChild : n.leftChild;
    }
    return id & 0x7FFF;
}

// A point inside a subsector: the mean of the lattice points around its
// segs that lie in it (its region is convex), or one of them.
bool PointIn(const BuiltLumps& built, int subsector, int* px, int* py) {
    const WadSubsector& s = built.subsectors[static_cast<size_t>(subsector)];
    int x0 = 32767, x1 = -32768, y0 = 32767, y1 = -32768;
    for (int i = s.firstSeg; i < s.firstSeg + s.segCount; ++i)
        for (uint16_t v : {built.segs[i].start, built.segs[i].end}) {
            x0 = std::min<int>(x0, built.vertexes[v].x), x1 = std::max<int>(x1, built.vertexes[v].x);
            y0 = std::min<int>(y0, built.vertexes[v].y), y1 = std::max<int>(y1, built.vertexes[v].y);
        }
    int64_t sx = 0, sy = 0, n = 0;
    for (int x = x0 - 64; x <= x1 + 64; ++x)
        for (int y = y0 - 64; y <= y1 + 64; ++y)
            if (SubsectorAt(built.nodes, x, y) == subsector) {
                if (n == 0) *px = x, *py = y;
                sx += x, sy += y, ++n;
            }
    if (n == 0) return false;
    int mx = static_cast<int>(sx / n), my = static_cast<int>(sy / n);
    if (SubsectorAt(built.nodes, mx, my) == subsector) *px = mx, *py = my;
    return true;
}

// The level's ten lumps with the given nodes, and the last player-1 start
// (the one the engine uses) moved to (x, y).
Bytes LevelWad(const char* name, LevelLumps lumps, int x, int y) {
    std::vector<WadThing> things = RecordsOf<WadThing>(lumps.things);
    for (size_t i = things.size(); i-- > 0;)
        if (things[i].type == 1) {
            things[i].x = static_cast<int16_t>(x);
            things[i].y = static_cast<int16_t>(y);
            break;
        }
    lumps.things = ToBytes(things);
    return WadBuilder().Level(name, lumps).Build();
}

LevelLumps WithNodes(LevelLumps lumps, const Level& level, const BuiltLumps& built) {
    const uint8_t* lines = level.lineDefs.get();
    lumps.lineDefs.assign(lines, lines + level.lineDefCount * sizeof(WadLineDef));
    lumps.vertexes = ToBytes(built.vertexes);
    lumps.segs = ToBytes(built.segs);
    lumps.ssectors = ToBytes(built.subsectors);
    lumps.nodes = ToBytes(built.nodes);
    return lumps;
}

// The same level built into extended nodes: all in NODES, SEGS and
// SSECTORS empty.
LevelLumps WithExtendedNodes(LevelLumps lumps) {
    auto level = LevelFromLumps(lumps);
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps built = TakeRebuiltLumps(builder, {.extended = true});
    const uint8_t* lines = level->lineDefs.get();
    lumps.lineDefs.assign(lines, lines + level->lineDefCount * sizeof(WadLineDef));
    const uint8_t* vertices = built.vertexes.get();
    lumps.vertexes.assign(vertices, vertices + static_cast<size_t>(built.vertexCount) * sizeof(WadVertex));
    lumps.segs.clear();
    lumps.ssectors.clear();
    lumps.nodes.assign(built.nodes.get(), built.nodes.get() + built.nodesSize);
    return lumps;
}

Bytes LumpAfter(WadArchive& archive, const WadDirEntry* marker, const char* name) {
    uint32_t size = 0;
    LumpBuffer bytes = archive.ReadNamedLump(name, &size, marker);
    return bytes ? Bytes(bytes.get(), bytes.get() + size) : Bytes{};
}

} // namespace

// The leaves of MAP20 whose first seg the export order changes are those of
// the blood floor, where the tree order leads with a self-referencing line
// of the trick sector, 2 units deeper. Standing in each, the player must be
// at the height the shipped level gives, in vanilla and extended nodes
// alike, and the tree order must not.
TEST(LeafOrderInEngine, PlayerInMap20BloodFloorLeavesStandsAsOnTheShippedLevel) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    std::string engine = FindDsdaDoom();
    if (engine.empty()) GTEST_SKIP() << "dsda-doom is not available";
    OpenedWad iwad(shared);
    WadArchive& archive = iwad.Archive();
    ASSERT_TRUE(archive.IsValid());
    const WadDirEntry* marker = archive.FindEntry("MAP20");
    ASSERT_NE(marker, nullptr);
    LevelLumps shipped = GeometryOf(archive, "MAP20");
    const char* names[] = {"THINGS", "SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP"};
    Bytes* parts[] = {&shipped.things, &shipped.segs,   &shipped.ssectors,
                      &shipped.nodes,  &shipped.reject, &shipped.blockmap};
    for (size_t i = 0; i < std::size(names); ++i) *parts[i] = LumpAfter(archive, marker, names[i]);

    auto treeLevel = LevelFromLumps(shipped);
    BuiltLumps tree = BuildInTreeOrder(*treeLevel);
    auto level = LevelFromLumps(shipped);
    BuiltLumps built = BuildAndExport(*level);
    LevelLumps rebuilt = WithNodes(shipped, *level, built), treeOrder = WithNodes(shipped, *treeLevel, tree);
    LevelLumps extended = WithExtendedNodes(shipped);

    std::vector<Leaf> before = LeavesOf(tree), after = LeavesOf(built);
    ASSERT_EQ(before.size(), after.size());
    TempDir dir;
    int checked = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        if (std::memcmp(&before[i][0], &after[i][0], sizeof(WadSeg)) == 0) continue;
        int x = 0, y = 0;
        ASSERT_TRUE(PointIn(built, static_cast<int>(i), &x, &y)) << "subsector " << i;
        SCOPED_TRACE("subsector " + std::to_string(i) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        auto standAt = [&](const LevelLumps& lumps, const char* which) {
            std::string pwad = dir.File(std::string(which) + ".wad"), log;
            WriteFile(pwad, LevelWad("MAP20", lumps, x, y));
            std::vector<GhostTic> tics = PlayIdleTics(engine, dir.Path(), iwad.FileName(), pwad, 20, 8, &log);
            EXPECT_FALSE(tics.empty()) << which << ": " << log;
            if (tics.empty()) return 0;
            EXPECT_EQ(tics.back().x, x * 65536) << which;
            EXPECT_EQ(tics.back().y, y * 65536) << which;
            return tics.back().z / 65536;
        };
        int asShipped = standAt(shipped, "shipped");
        EXPECT_EQ(standAt(rebuilt, "rebuilt"), asShipped);
        EXPECT_EQ(standAt(extended, "extended"), asShipped);
        EXPECT_NE(standAt(treeOrder, "tree-order"), asShipped);
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}
