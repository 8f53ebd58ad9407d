// Every leaf lies in one sector: the leaf checker on hand-made trees, a stray seg shoved out of its leaf, and every real level as the builder and the peer write it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "formats/node_formats.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/leaf_sectors.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

void SetFloor(LevelLumps& lumps, int sector, int16_t floor) {
    reinterpret_cast<WadSector*>(lumps.sectors.data())[sector].floorHeight = floor;
}

// A 256-unit room (sector 0) around a 64-unit platform (sector 1) 24 units up.
LevelLumps RoomWithPlatform() {
    LevelSketch sketch;
    int room = sketch.Box(0, 0, 256, 256);
    sketch.Platform(96, 96, 160, 160, room);
    LevelLumps lumps = MakeLumps(sketch);
    SetFloor(lumps, 1, 24);
    return lumps;
}

// One leaf holding a seg along each of the given linedef sides, no node.
LeafTree OneLeafOf(const Level& level, const std::vector<std::pair<uint32_t, uint8_t>>& sides) {
    LeafTree tree;
    for (uint32_t i = 0; i < level.vertexCount; ++i)
        tree.vertices.emplace_back(level.Vertices()[i].x, level.Vertices()[i].y);
    for (auto [l, side] : sides) {
        const WadLineDef& line = level.LineDefs()[l];
        tree.segs.push_back({side ? line.end : line.start, side ? line.start : line.end, l, side});
    }
    tree.subsectors.emplace_back(0, static_cast<uint32_t>(tree.segs.size()));
    return tree;
}

template <typename T>
std::vector<T> RecordsOf(const Bytes& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// The tree a WAD's level holds in its vanilla lumps.
LeafTree StoredTree(WadArchive& archive, const char* name) {
    const WadDirEntry* marker = archive.FindEntry(name);
    BuiltLumps stored;
    stored.vertexes = RecordsOf<WadVertex>(FirstLumpAfter(archive, marker, "VERTEXES"));
    stored.segs = RecordsOf<WadSeg>(FirstLumpAfter(archive, marker, "SEGS"));
    stored.subsectors = RecordsOf<WadSubsector>(FirstLumpAfter(archive, marker, "SSECTORS"));
    stored.nodes = RecordsOf<WadNode>(FirstLumpAfter(archive, marker, "NODES"));
    return TreeOf(stored);
}

std::string Listed(const std::vector<LeafFault>& faults) {
    std::string text;
    for (const LeafFault& f : faults) text += "\n  " + f.Describe();
    return text;
}

} // namespace

TEST(LeafSectors, SectorAtFollowsTheLinesAroundAPoint) {
    LevelLumps lumps = RoomWithPlatform();
    auto level = LevelFromLumps(lumps);
    struct Case {
        double x, y;
        int32_t sector;
        const char* where;
    } cases[] = {
        {32, 32, 0, "in the room"},
        {128, 128, 1, "on the platform"},
        {128, 96.5, 1, "just inside the platform's edge"},
        {128, 95.5, 0, "just outside it"},
        {300, 128, -1, "east of the room"},
        {-10, 128, -1, "west of the room, every line east of it"},
        {50, 96, 0, "level with the platform's corner"},
        {50, 160, 0, "level with its other corner"},
    };
    for (const Case& c : cases) EXPECT_EQ(SectorAt(*level, c.x, c.y), c.sector) << c.where;
}

TEST(LeafSectors, CheckerFindsBothKindsOfFaultyLeaf) {
    LevelLumps lumps = RoomWithPlatform();
    auto level = LevelFromLumps(lumps);

    // The room's four walls alone in one leaf: the platform's area lies in it.
    std::vector<LeafFault> lying = FaultyLeaves(*level, OneLeafOf(*level, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    ASSERT_EQ(lying.size(), 1u) << Listed(lying);
    EXPECT_EQ(lying[0].kind, LeafFault::LiesInAnotherSector);
    EXPECT_EQ(lying[0].sector, 0);
    EXPECT_EQ(lying[0].other, 1);
    EXPECT_NEAR(lying[0].area, 64 * 64, 64);

    // A wall and the back of a platform edge, both facing the room: the
    // region in front of both holds no platform.
    EXPECT_EQ(Listed(FaultyLeaves(*level, OneLeafOf(*level, {{0, 0}, {4, 1}}))), "");
    // The platform edge's front with a wall: a seg facing the platform.
    std::vector<LeafFault> mixed = FaultyLeaves(*level, OneLeafOf(*level, {{0, 0}, {4, 0}}));
    ASSERT_FALSE(mixed.empty());
    EXPECT_EQ(mixed[0].kind, LeafFault::MixedSectors);
    EXPECT_EQ(mixed[0].other, 1);

    // The same sectors alike in play: neither mixed nor lying.
    SetFloor(lumps, 1, 0);
    auto alike = LevelFromLumps(lumps);
    std::vector<LeafFault> none = FaultyLeaves(*alike, OneLeafOf(*alike, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_TRUE(none.empty()) << Listed(none);
}

TEST(LeafSectors, StraySegOfAConvexRoomGetsALeafOfItsOwn) {
    // A convex room whose east wall's sidedef names another sector, lower
    // and darker: every wall is in front of every other, so the room is one
    // leaf unless the stray wall is shoved out of it.
    LevelSketch sketch;
    int room = sketch.Box(0, 0, 128, 128);
    int other = sketch.Sector();
    for (WadLineDef& line : sketch.lineDefs)
        if (sketch.vertices[line.start].x == 128 && sketch.vertices[line.end].x == 128)
            sketch.sideDefs[line.rightSide].sector = static_cast<uint16_t>(other);
    LevelLumps lumps = MakeLumps(sketch);
    SetFloor(lumps, other, -16);
    (void)room;
    auto level = LevelFromLumps(lumps);
    BuiltLumps built = BuildAndExport(*level);
    EXPECT_EQ(FirstBspFault(*level, built), "");
    ASSERT_EQ(built.nodes.size(), 1u);
    ASSERT_EQ(built.subsectors.size(), 2u);
    // The node runs along the stray wall; the wall alone is behind it.
    const WadNode& node = built.nodes[0];
    EXPECT_EQ(node.x, 128);
    EXPECT_EQ(node.dx, 0);
    EXPECT_EQ(built.subsectors[node.leftChild & 0x7FFF].segCount, 1);
    EXPECT_EQ(built.subsectors[node.rightChild & 0x7FFF].segCount, 3);
    // (The room's sectors disagree at its east wall, so the checker's sector
    // look-up has no one answer there; only the segs are its to judge.)
    for (const LeafFault& f : FaultyLeaves(*level, TreeOf(built)))
        EXPECT_NE(f.kind, LeafFault::MixedSectors) << f.Describe();

    // Sectors that only differ in number look alike: the room stays one leaf.
    SetFloor(lumps, other, 0);
    auto alike = LevelFromLumps(lumps);
    EXPECT_EQ(BuildAndExport(*alike).subsectors.size(), 1u);
}

// No leaf a player can see wrongly on any freedoom2 level, in the vanilla
// and the extended records alike: none whose segs face unlike sectors, none
// reaching into a sector of another floor. Four levels need the mending
// build for the second (slivers where a partition runs nearly along a line
// and past its end, a divided piece rounded across its own linedef); only
// those four are built that way.
TEST(LeafSectors, EveryFreedoom2LevelKeepsItsLeavesInOneSector) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    std::string mended;
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    for (int map = 1; map <= 32; ++map) {
        char name[8];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        SCOPED_TRACE(name);
        auto level = LevelFromLumps(GeometryOf(archive, name));
        std::vector<LeafFault> vanilla = FaultyLeaves(*level, TreeOf(BuildAndExport(*level)));
        EXPECT_EQ(Listed(vanilla), "");
        for (bool compress : {false, true}) {
            SCOPED_TRACE(compress ? "ZNOD" : "XNOD");
            auto again = LevelFromLumps(GeometryOf(archive, name));
            NodeBuilder builder;
            builder.BuildNodes(*again);
            if (!compress && NodeBuilderAccess(builder).BuiltMending())
                mended += std::string(mended.empty() ? "" : " ") + name;
            NodeOutputOptions format;
            format.extended = !compress;
            format.compress = compress;
            RebuiltLumps written = TakeRebuiltLumps(builder, format);
            ExtendedLump read;
            ASSERT_EQ(ReadExtended(Bytes(written.nodes.get(), written.nodes.get() + written.nodesSize), &read), "");
            std::vector<WadVertex> vertexes(again->Vertices(), again->Vertices() + again->vertexCount);
            EXPECT_EQ(Listed(FaultyLeaves(*again, TreeOf(read, vertexes))), "");
        }
    }
    EXPECT_EQ(mended, "MAP01 MAP13 MAP14 MAP27");
}

// The mending build on its own: every freedoom2 level built that way has
// no faulty leaf either, and a sound tree, with at most 0.5 % more segs
// and nodes in all than the trees the levels keep; a level mended after
// its first tree comes out as if mended from the start.
TEST(LeafSectors, MendingBuildKeepsEveryLevelsLeavesInOneSector) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    size_t segs = 0, nodes = 0, mendedSegs = 0, mendedNodes = 0;
    for (int map = 1; map <= 32; ++map) {
        char name[8];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        SCOPED_TRACE(name);
        auto level = LevelFromLumps(GeometryOf(archive, name));
        NodeBuilder builder;
        NodeBuilderAccess(builder).SetMendLeaves(true);
        BuiltLumps built = BuildAndExport(builder, *level);
        EXPECT_EQ(FirstBspFault(*level, built, false), "");
        EXPECT_EQ(Listed(FaultyLeaves(*level, TreeOf(built))), "");
        mendedSegs += built.segs.size(), mendedNodes += built.nodes.size();
        auto again = LevelFromLumps(GeometryOf(archive, name));
        NodeBuilder keeper;
        BuiltLumps kept = BuildAndExport(keeper, *again);
        segs += kept.segs.size(), nodes += kept.nodes.size();
        // A level mended after its first tree gets the very tree a build
        // that mends from the start makes.
        if (NodeBuilderAccess(keeper).BuiltMending()) {
            EXPECT_EQ(kept.segs.size(), built.segs.size());
            EXPECT_TRUE(kept.segs.size() == built.segs.size() &&
                        std::memcmp(kept.segs.data(), built.segs.data(), kept.segs.size() * sizeof(WadSeg)) == 0);
            EXPECT_TRUE(kept.nodes.size() == built.nodes.size() &&
                        std::memcmp(kept.nodes.data(), built.nodes.data(), kept.nodes.size() * sizeof(WadNode)) == 0);
        }
    }
    EXPECT_LE(mendedSegs * 1000, segs * 1005);
    EXPECT_LE(mendedNodes * 1000, nodes * 1005);
}

// The checker is held to a builder whose leaves keep to one sector: ZDBSP's
// nodes for the same file show no faulty leaf at all.
TEST(LeafSectors, CheckerPassesThePeersNodes) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    if (RunShell("command -v zdbsp").status != 0) GTEST_SKIP() << "zdbsp is not installed (apt-get install zdbsp)";
    TempDir dir;
    std::string in = dir.File("in.wad"), out = dir.File("out.wad");
    WriteFile(in, ReadFile(shared));
    ShellRun peer = RunShell("zdbsp -o '" + out + "' '" + in + "'");
    ASSERT_EQ(peer.status, 0) << peer.output;
    OpenedWad built(out);
    WadArchive& archive = built.Archive();
    for (int map = 1; map <= 32; ++map) {
        char name[8];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        auto level = LevelFromLumps(GeometryOf(archive, name));
        std::vector<LeafFault> faults = FaultyLeaves(*level, StoredTree(archive, name));
        EXPECT_TRUE(faults.empty()) << name << Listed(faults);
    }
}

// Every seg lies on its side of each partition above it, but for the unit
// or two rounding moves a divided piece: a stray shoved out of its leaf
// leaves the rest on the side of its line where they are, even where that
// rest holds the stray's own partner facing the other way.
TEST(LeafSectors, EverySegLiesOnItsSideOfThePartitionsAboveIt) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    for (int map = 1; map <= 32; ++map) {
        char name[8];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        auto level = LevelFromLumps(GeometryOf(archive, name));
        BuiltLumps b = BuildAndExport(*level);
        std::function<void(uint16_t, std::vector<int>&)> segsUnder = [&](uint16_t child, std::vector<int>& out) {
            if (child & 0x8000) {
                const WadSubsector& s = b.subsectors[child & 0x7FFF];
                for (int i = s.firstSeg; i < s.firstSeg + s.segCount; ++i) out.push_back(i);
                return;
            }
            segsUnder(b.nodes[child].rightChild, out);
            segsUnder(b.nodes[child].leftChild, out);
        };
        for (size_t i = 0; i < b.nodes.size(); ++i) {
            const WadNode& n = b.nodes[i];
            double length = std::hypot(double(n.dx), double(n.dy));
            for (int side = 0; side < 2; ++side) {
                std::vector<int> segs;
                segsUnder(side ? n.leftChild : n.rightChild, segs);
                for (int s : segs)
                    for (int v : {b.segs[s].start, b.segs[s].end}) {
                        double behind =
                            (double(n.dx) * (b.vertexes[v].y - n.y) - double(n.dy) * (b.vertexes[v].x - n.x)) /
                            length;
                        EXPECT_LT(side ? -behind : behind, 2)
                            << name << " node " << i << ": seg " << s << " lies on the wrong side";
                    }
            }
        }
    }
}
