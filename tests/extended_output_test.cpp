// Extended nodes as the program writes them: a small level byte for byte, the limits, big levels, ZNOD.
#include <gtest/gtest.h>

#include <string>

#include "driver/report.h"
#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/extended_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

// A 128×64 room around a 32-unit square pillar: vertices 0-3 the room's
// corners (0,0) (0,64) (128,64) (128,0), 4-7 the pillar's (48,16) (80,16)
// (80,48) (48,48); linedefs 0-3 the walls, 4-7 the pillar's faces.
LevelSketch RoomWithPillar() {
    LevelSketch s;
    int room = s.Box(0, 0, 128, 64);
    s.Pillar(48, 16, 80, 48, room);
    return s;
}

// Its NODES with -x, checked by hand. The tree: node 2, the root, divides
// along the pillar's west face (48,48) south; west of it subsector 0. Its
// left, node 1, divides along the pillar's south face (48,16) east; south of
// it subsector 1. Node 1's left, node 0, along the north face (80,48) west:
// subsector 2 north of it, subsector 3 (the east wall's middle and the east
// face) south. Four new vertices where those lines cut the walls.
const Bytes kRoomWithPillarXnod = {
    'X', 'N', 'O', 'D', 8,   0,   0,   0,   4,  0, 0,  0,                            // 8 own vertices, 4 new:
    0,   0,   48,  0,   0,   0,   0,   0,                                            // 8: (48, 0)
    0,   0,   48,  0,   0,   0,   64,  0,                                            // 9: (48, 64)
    0,   0,   128, 0,   0,   0,   16,  0,                                            // 10: (128, 16)
    0,   0,   128, 0,   0,   0,   48,  0,                                            // 11: (128, 48)
    4,   0,   0,   0,   4,   0,   0,   0,   3,  0, 0,  0, 3,  0, 0,   0, 2, 0, 0, 0, // 4 subsectors of 4, 3, 3, 2 segs
    12,  0,   0,   0,                                 // 12 segs: start, end, linedef, side
    7,   0,   0,   0,   4,   0,   0,   0,   7,  0, 0, // subsector 0: the west face,
    8,   0,   0,   0,   0,   0,   0,   0,   3,  0, 0, //   the south wall's west part,
    1,   0,   0,   0,   9,   0,   0,   0,   1,  0, 0, //   the north wall's west part,
    0,   0,   0,   0,   1,   0,   0,   0,   0,  0, 0, //   the west wall
    10,  0,   0,   0,   3,   0,   0,   0,   2,  0, 0, // subsector 1: the east wall's south part,
    3,   0,   0,   0,   8,   0,   0,   0,   3,  0, 0, //   the south wall's east part,
    4,   0,   0,   0,   5,   0,   0,   0,   4,  0, 0, //   the south face
    6,   0,   0,   0,   7,   0,   0,   0,   6,  0, 0, // subsector 2: the north face,
    2,   0,   0,   0,   11,  0,   0,   0,   2,  0, 0, //   the east wall's north part,
    9,   0,   0,   0,   2,   0,   0,   0,   1,  0, 0, //   the north wall's east part
    11,  0,   0,   0,   10,  0,   0,   0,   2,  0, 0, // subsector 3: the east wall's middle,
    5,   0,   0,   0,   6,   0,   0,   0,   5,  0, 0, //   the east face
    3,   0,   0,   0,                     // 3 nodes: x, y, dx, dy, boxes (top, bottom, left, right), children
    80,  0,   48,  0,   224, 255, 0,   0, // node 0: (80,48) by (-32,0)
    64,  0,   48,  0,   48,  0,   128, 0,   48, 0, 16, 0, 80, 0, 128, 0, 2, 0, 0, 128, 3,
    0,   0,   128,                        //   subsectors 2 and 3
    48,  0,   16,  0,   32,  0,   0,   0, // node 1: (48,16) by (32,0)
    16,  0,   0,   0,   48,  0,   128, 0,   64, 0, 16, 0, 48, 0, 128, 0, 1, 0, 0, 128, 0,
    0,   0,   0,                            //   subsector 1 and node 0
    48,  0,   48,  0,   0,   0,   224, 255, // node 2: (48,48) by (0,-32)
    64,  0,   0,   0,   0,   0,   48,  0,   64, 0, 0,  0, 48, 0, 128, 0, 0, 0, 0, 128, 1,
    0,   0,   0, //   subsector 0 and node 1
};

// The four lumps the update rewrites, as the file holds them after a run.
struct Written {
    Bytes vertexes, segs, subsectors, nodes;
};

Written RunOn(const LevelSketch& level, const std::vector<std::string>& options, std::string* out = nullptr,
              std::string* err = nullptr) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", level).Build());
    std::vector<std::string> args = options;
    args.push_back("T.WAD");
    RunResult run = RunQuorbit(args, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    if (out) *out = run.out;
    if (err) *err = run.err;
    Bytes wad = ReadFile(dir.File("T.WAD"));
    Written w;
    for (const WadDirEntry& e : DirectoryOf(wad)) {
        std::string name(e.name, strnlen(e.name, 8));
        if (name == "VERTEXES") w.vertexes = LumpOf(wad, e);
        if (name == "SEGS") w.segs = LumpOf(wad, e);
        if (name == "SSECTORS") w.subsectors = LumpOf(wad, e);
        if (name == "NODES") w.nodes = LumpOf(wad, e);
    }
    return w;
}

Bytes Span(const LumpBuffer& bytes, size_t size) { return Bytes(bytes.get(), bytes.get() + size); }

} // namespace

TEST(ExtendedOutput, SmallLevelForcedExtendedIsExact) {
    const LevelSketch level = RoomWithPillar();
    std::string out, err;
    Written x = RunOn(level, {"-X"}, &out, &err);
    EXPECT_EQ(x.nodes, kRoomWithPillarXnod);
    EXPECT_EQ(x.segs, Bytes{});
    EXPECT_EQ(x.subsectors, Bytes{});
    EXPECT_EQ(x.vertexes, ToBytes(level.vertices)) << "the level's own vertices only";
    EXPECT_EQ(NormaliseRunOutput(out),
              "Working on: T.WAD\n\n  MAP01: " + NormaliseRunOutput(FormatResultLine(3, 0, 12, 0, 0, "XNOD")) +
                  "\nSaving to T.WAD...\n\n1 Level processed in <t> - 1 Level needed updating.\n");
    EXPECT_NE(err.find(FormatExtendedNote("MAP01", "XNOD", false)), std::string::npos) << err;

    // The same tree as the vanilla records, which the level fits.
    auto built = LevelFromSketch(level);
    EXPECT_EQ(FirstExtendedFault(*built, x.vertexes, x.nodes), "");
    Written vanilla = RunOn(level, {});
    EXPECT_EQ(vanilla.segs.size(), 12 * sizeof(WadSeg));
    EXPECT_EQ(vanilla.nodes.size(), 3 * sizeof(WadNode));

    // Compressed, the stream inflates to the very same bytes.
    Written z = RunOn(level, {"--compress"});
    ASSERT_GE(z.nodes.size(), 4u);
    EXPECT_EQ(std::string(z.nodes.begin(), z.nodes.begin() + 4), "ZNOD");
    EXPECT_EQ(InflateZnod(z.nodes), kRoomWithPillarXnod);
    EXPECT_EQ(z.vertexes, x.vertexes);
    EXPECT_EQ(z.segs, Bytes{});
}

namespace {

// `count` one-sided linedefs end to end along x = 0 from y = -32767 up,
// each with its own sidedef; the last one two-sided when `twoSidedLast`.
LevelSketch Chain(int count, bool twoSidedLast = false) {
    LevelSketch s;
    int sector = s.Sector();
    for (int i = 0; i <= count; ++i) s.Vertex(0, -32767 + i);
    for (int i = 0; i < count; ++i) s.Line(i, i + 1, sector, twoSidedLast && i == count - 1 ? sector : -1);
    return s;
}

// `count` one-sided linedefs of one unit along y = 0, each with two vertices of its own.
LevelSketch Dashes(int count) {
    LevelSketch s;
    int sector = s.Sector();
    for (int i = 0; i < count; ++i) s.Line(s.Vertex(2 * i - 32000, 0), s.Vertex(2 * i - 31999, 0), sector);
    return s;
}

// A room 40,000 units wide with a pillar near its west end, whose faces cut
// the long walls far beyond 32767 units from where they start.
LevelSketch LongRoom() {
    LevelSketch s;
    int room = s.Box(-20000, 0, 20000, 256);
    s.Pillar(-15000, 64, -14900, 192, room);
    return s;
}

LevelSketch WithSideDefsFrom(LevelSketch s, int first) {
    s.sideDefs.insert(s.sideDefs.begin(), static_cast<size_t>(first), s.sideDefs[0]);
    for (WadLineDef& line : s.lineDefs) {
        line.rightSide = static_cast<uint16_t>(line.rightSide + first);
        if (line.leftSide != kNoSideDef) line.leftSide = static_cast<uint16_t>(line.leftSide + first);
    }
    return s;
}

} // namespace

TEST(ExtendedOutput, LevelsJustOverEachLimitGoExtended) {
    struct Case {
        const char* what;
        LevelSketch level;
        bool fits;
    } cases[] = {
        {"32767 segs", Chain(32767), true},
        {"32768 segs", Chain(32768), false},
        {"vertex numbers up to 32767", Dashes(16384), true},
        {"vertex numbers past 32767", Dashes(16385), false},
        {"sidedef numbers from 40000: no node record holds them", WithSideDefsFrom(RoomWithPillar(), 40000), true},
        {"40,000-unit walls cut far along", LongRoom(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto level = LevelFromSketch(c.level);
        NodeBuilder builder;
        builder.BuildNodes(*level);
        BuiltTree tree = builder.TakeTree();
        EXPECT_EQ(FitsVanilla(tree), c.fits);
        RebuiltLumps lumps = WriteNodeLumps(std::move(tree));
        if (c.fits) {
            EXPECT_EQ(lumps.format, nullptr);
            continue;
        }
        ASSERT_STREQ(lumps.format, "XNOD");
        EXPECT_EQ(lumps.vertexCount, static_cast<int32_t>(level->vertexCount));
        EXPECT_EQ(FirstExtendedFault(*level, Span(lumps.vertexes, 4 * static_cast<size_t>(lumps.vertexCount)),
                                     Span(lumps.nodes, lumps.nodesSize)),
                  "");
    }
}

TEST(ExtendedOutput, UnsignedIndicesUpTo65534) {
    // 65535 vertices from y = -32767 to 32767; 65535 sidedefs, the last
    // one the back of the last line.
    auto level = LevelFromSketch(Chain(65534, true));
    ASSERT_EQ(level->vertexCount, 65535u);
    ASSERT_EQ(level->sideDefCount, 65535u);
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps chain = TakeRebuiltLumps(builder);
    ASSERT_STREQ(chain.format, "XNOD");
    Bytes nodes = Span(chain.nodes, chain.nodesSize);
    EXPECT_EQ(FirstExtendedFault(*level, Span(chain.vertexes, 4 * 65535), nodes), "");
    ExtendedLump read;
    ASSERT_EQ(ReadExtended(nodes, &read), "");
    uint32_t highest = 0;
    for (const ExtendedLump::Seg& seg : read.segs) highest = std::max({highest, seg.start, seg.end});
    EXPECT_EQ(highest, 65534u);
    EXPECT_EQ(read.segs.size(), 65535u);

    // A sidedef's sector read unsigned: sector 65534 of 65535.
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    room.sideDefs[2].sector = 65534;
    LevelLumps lumps = MakeLumps(room);
    lumps.sectors.resize(65535 * sizeof(WadSector));
    auto high = LevelFromLumps(lumps);
    NodeBuilder segsOnly;
    NodeBuilderAccess access(segsOnly);
    access.FillVertexPool(high->Vertices(), static_cast<int32_t>(high->vertexCount));
    int32_t count = 0;
    BuildSeg* head = access.CreateSegs(*high, &count);
    ASSERT_EQ(count, 4);
    int32_t found = -1;
    for (BuildSeg* seg = head; seg != access.SegRing(); seg = seg->next)
        if (seg->linedef == 2) found = seg->sector;
    EXPECT_EQ(found, 65534);
}

TEST(ExtendedOutput, BigSyntheticLevelsHoldTogether) {
    struct Case {
        const char* what;
        LevelSketch level;
        bool fits;
    } cases[] = {
        {"slanted rooms", MakeSlantedRooms(36), false},
        {"strips", MakeStrips(4000), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto level = LevelFromSketch(c.level);
        NodeBuilder builder;
        if (c.fits) {
            BuiltLumps built = BuildAndExport(builder, *level);
            EXPECT_EQ(FirstBspFault(*level, built, false), "");
            continue;
        }
        builder.BuildNodes(*level);
        RebuiltLumps lumps = TakeRebuiltLumps(builder, {.compress = true});
        ASSERT_STREQ(lumps.format, "ZNOD");
        // Its rooms' slanted walls are divided into pieces that become partitions.
        EXPECT_EQ(FirstExtendedFault(*level, Span(lumps.vertexes, 4 * static_cast<size_t>(lumps.vertexCount)),
                                     Span(lumps.nodes, lumps.nodesSize), false),
                  "");
    }
}

TEST(ExtendedOutput, SecondRunReadsTheStoredCountsAndChangesNothing) {
    for (const char* option : {"-X", "-z"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", RoomWithPillar()).Build());
        ASSERT_EQ(RunQuorbit({option, "T.WAD"}, dir.Path()).status, 0);
        Bytes once = ReadFile(dir.File("T.WAD"));
        RunResult again = RunQuorbit({option, "T.WAD"}, dir.Path());
        EXPECT_EQ(again.status, 0);
        std::string format = option == std::string("-X") ? "XNOD" : "ZNOD";
        EXPECT_EQ(
            NormaliseRunOutput(again.out),
            "Working on: T.WAD\n\n  MAP01: " + NormaliseRunOutput(FormatResultLine(3, 3, 12, 12, 0, format.c_str())) +
                "\nSaving to T.WAD...\n\n1 Level processed in <t> - No Levels needed updating.\n");
        EXPECT_EQ(again.err, BannerText() + FormatExtendedNote("MAP01", format.c_str(), false));
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), once);
    }
}
