// Sector bounds, containment and the per-alias side codes of whole sectors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "nodes/boxes.h"
#include "nodes/side_test.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/sha256.h"
#include "tests/fixtures/synthetic_levels.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

// A table for every level, and codes found from the boxes for every level.
const uint64_t kTableLimits[] = {UINT64_MAX, 0};
std::string LimitName(uint64_t limit) { return limit ? " (table)" : " (from the boxes)"; }

// Side codes of every sector against the alias line of linedef `line`.
std::vector<int> RowOf(const LevelSketch& sketch, int line, uint64_t tableLimit) {
    auto level = LevelFromSketch(sketch);
    int32_t count = 0;
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    access.SetSideTableLimit(tableLimit);
    PrepareLevel(builder, *level, &count);
    std::vector<int8_t> row = access.SideInfoRow(access.AliasOf(line).alias);
    return std::vector<int>(row.begin(), row.end());
}

// The table filled the plain way, one box edge test after another in sector
// order, with the containment lists taken straight from their definition;
// for a level already prepared, so the aliases and compacted vertices exist.
std::vector<int8_t> SectorBySectorTable(NodeBuilder& builder, const Level& level) {
    NodeBuilderAccess access(builder);
    std::vector<WadBox> bounds = GetSectorBounds(level);
    size_t sectors = bounds.size();
    std::vector<std::vector<size_t>> inside(sectors);
    for (size_t s = 0; s < sectors; ++s)
        for (size_t t = 0; t < sectors; ++t) {
            const WadBox& o = bounds[s];
            const WadBox& i = bounds[t];
            if (o.left <= i.left && i.right <= o.right && o.bottom <= i.bottom && i.top <= o.top)
                inside[s].push_back(t);
        }
    std::vector<int8_t> table(static_cast<size_t>(access.AliasCount()) * sectors, static_cast<int8_t>(254));
    std::vector<bool> founded(static_cast<size_t>(access.AliasCount()));
    for (uint32_t line = 0; line < level.lineDefCount; ++line) {
        size_t a = static_cast<size_t>(access.AliasOf(static_cast<int32_t>(line)).alias);
        if (founded[a]) continue;
        founded[a] = true;
        BuildSeg lineSeg{};
        lineSeg.start = level.LineDefs()[line].start;
        lineSeg.end = level.LineDefs()[line].end;
        lineSeg.linedef = static_cast<int16_t>(line);
        const Partition p = access.PartitionOf(&lineSeg);
        int8_t* row = table.data() + a * sectors;
        for (size_t s = 0; s < sectors; ++s) {
            if (row[s] != static_cast<int8_t>(254)) continue;
            const WadBox& b = bounds[s];
            int32_t r1 = ClassifyEnds(p, {b.left, b.bottom}, {b.right, b.bottom}, 0);
            int32_t r2 = r1 == 0 ? 0 : ClassifyEnds(p, {b.left, b.top}, {b.right, b.top}, 0);
            if (r1 == 0 || r2 != r1) {
                row[s] = 0;
                continue;
            }
            for (size_t t : inside[s]) row[t] = static_cast<int8_t>(r1);
        }
    }
    return table;
}

// Prepares the level and compares its codes with the plain fill; the first
// differing cell, or "". The codes fill a table for levels of up to
// tableLimit aliases times sectors and are found from the boxes otherwise.
std::string FirstTableDifference(Level& level, uint64_t tableLimit) {
    int32_t count = 0;
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    access.SetSideTableLimit(tableLimit);
    PrepareLevel(builder, level, &count);
    std::vector<int8_t> expected = SectorBySectorTable(builder, level);
    size_t sectors = static_cast<size_t>(access.SideInfoSectors());
    std::vector<int8_t> table = access.SideInfoTable();
    if (table.size() != expected.size()) return "the table holds " + std::to_string(table.size()) + " codes";
    for (size_t i = 0; i < expected.size(); ++i)
        if (table[i] != expected[i])
            return "alias " + std::to_string(i / sectors) + ", sector " + std::to_string(i % sectors) + ": " +
                   std::to_string(table[i]) + " instead of " + std::to_string(expected[i]);
    return "";
}

// Pseudo-random slanted quadrilaterals over the whole coordinate range,
// nested ones among them, with unfaced sectors between: lines longer than
// 32767 units, corners just off slanted lines and inverted boxes.
LevelSketch Scatter(unsigned seed, int quads, int span) {
    LevelSketch s;
    uint32_t state = seed;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    for (int q = 0; q < quads; ++q) {
        if (next(5) == 0) s.Sector();
        int cx = next(2 * span) - span, cy = next(2 * span) - span;
        int r = 8 + next(span / 2);
        int sector = s.Sector();
        std::vector<std::pair<int, int>> points = {{cx - r + next(r), cy - next(r)},
                                                   {cx - next(r), cy + r - next(r)},
                                                   {cx + r - next(r), cy + next(r)},
                                                   {cx + next(r), cy - r + next(r)}};
        for (auto& [x, y] : points) {
            x = std::max(-32768, std::min(32767, x));
            y = std::max(-32768, std::min(32767, y));
        }
        s.Loop(points, sector);
        // A slightly tilted box inside, two-sided against the quadrilateral.
        if (next(2) == 0) {
            int inner = s.Sector();
            int h = std::max(2, r / 4);
            std::vector<int> v = {s.VertexAt(cx - h, cy - h + 1), s.VertexAt(cx - h, cy + h),
                                  s.VertexAt(cx + h + 1, cy + h), s.VertexAt(cx + h, cy - h)};
            for (size_t i = 0; i < v.size(); ++i) s.Line(v[i], v[(i + 1) % v.size()], inner, sector);
        }
    }
    return s;
}

// Like Scatter, but buildable: a grid of cells×cells slanted quadrilaterals
// apart from each other, two-sided against one sector around them all whose
// walls are longer than 32767 units when `span` is; about half hold a tilted
// box, numbered before or after them, and unfaced sectors lie between.
LevelSketch Spread(unsigned seed, int cells, int span) {
    LevelSketch s;
    uint32_t state = seed;
    auto next = [&](int n) {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
    };
    int outer = s.Sector();
    int cell = span / cells, half = span / 2;
    s.Loop({{-half - 8, -half - 8}, {-half - 8, half + 8}, {half + 8, half + 8}, {half + 8, -half - 8}}, outer);
    for (int row = 0; row < cells; ++row)
        for (int column = 0; column < cells; ++column) {
            if (next(5) == 0) s.Sector();
            bool boxed = next(2) == 0;
            bool innerFirst = next(2) == 0;
            int inner = boxed && innerFirst ? s.Sector() : -1;
            int quad = s.Sector();
            if (boxed && !innerFirst) inner = s.Sector();
            int r = cell / 4 + next(cell / 5);
            int cx = -half + column * cell + cell / 2 + next(cell / 10 + 1) - cell / 20;
            int cy = -half + row * cell + cell / 2 + next(cell / 10 + 1) - cell / 20;
            std::vector<int> v = {s.VertexAt(cx - r + next(r / 2), cy - next(r / 2)),
                                  s.VertexAt(cx - next(r / 2), cy + r - next(r / 2)),
                                  s.VertexAt(cx + r - next(r / 2), cy + next(r / 2)),
                                  s.VertexAt(cx + next(r / 2), cy - r + next(r / 2))};
            for (size_t i = 0; i < v.size(); ++i) s.Line(v[i], v[(i + 1) % v.size()], quad, outer);
            if (!boxed) continue;
            int h = std::max(2, r / 4);
            std::vector<int> b = {s.VertexAt(cx - h, cy - h + 1), s.VertexAt(cx - h, cy + h),
                                  s.VertexAt(cx + h + 1, cy + h), s.VertexAt(cx + h, cy - h)};
            for (size_t i = 0; i < b.size(); ++i) s.Line(b[i], b[(i + 1) % b.size()], inner, quad);
        }
    return s;
}

// The hashes of the lumps a whole build gives the level update, or why the
// level was refused: with the side codes from a table for levels of up to
// tableLimit aliases times sectors, and with or without the far blocks.
std::string BuiltBytes(const LevelSketch& sketch, uint64_t tableLimit, bool farBlocks) {
    auto level = LevelFromSketch(sketch);
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    access.SetSideTableLimit(tableLimit);
    access.SetFarBlocks(farBlocks);
    try {
        builder.BuildNodes(*level);
    } catch (const BuildRefused& refused) {
        return std::string("refused: ") + refused.what();
    } catch (const BuildFatal& fatal) {
        return std::string("fatal: ") + fatal.what();
    }
    BuiltTree tree = builder.TakeTree();
    bool vanilla = FitsVanilla(tree);
    RebuiltLumps lumps = WriteNodeLumps(std::move(tree));
    auto hash = [](const LumpBuffer& lump, size_t bytes) { return Sha256Hex(lump.get(), bytes) + " "; };
    std::string out = vanilla ? "vanilla " : "extended ";
    out += hash(lumps.vertexes, sizeof(WadVertex) * static_cast<size_t>(lumps.vertexCount));
    if (!vanilla) return out + hash(lumps.nodes, lumps.nodesSize);
    return out + hash(lumps.segs, sizeof(WadSeg) * static_cast<size_t>(lumps.segCount)) +
           hash(lumps.subsectors, sizeof(WadSubsector) * static_cast<size_t>(lumps.subsectorCount)) +
           hash(lumps.nodes, sizeof(WadNode) * static_cast<size_t>(lumps.nodeCount));
}

// A hall of side cells, and a linedef of length zero in it: it leads an
// alias of its own, a line without direction.
LevelSketch HallWithAPoint(int side) {
    LevelSketch point = MakeHall(side, 5);
    int spot = point.Vertex(200, 200);
    point.Line(spot, spot, 0);
    return point;
}

// Rooms that each hold a platform, apart from the rest, all inside one more sector.
LevelSketch EnclosedRooms(int side) {
    LevelSketch enclosed = MakeSlantedRooms(side, 9);
    enclosed.Box(-64, -64, side * 256 + 64, side * 256 + 64);
    return enclosed;
}

} // namespace

// Whole builds, beyond the codes: a table, and every code from the boxes
// with the large seg sets counted a far block at a time or each sector group
// on its own, must give the same bytes. Seg sets of 128 sector groups or more
// take the blocks, so every level here holds more sectors than that.
TEST(CreateSideInfo, EveryWayOfFindingCodesBuildsTheSameBytes) {
    LevelSketch point = HallWithAPoint(16);
    LevelSketch enclosed = EnclosedRooms(9);
    struct Case {
        std::string what;
        LevelSketch sketch;
    } cases[] = {
        {"hall of 256 cells", MakeHall(16, 3)},
        {"hall with a linedef of length zero", point},
        {"slanted rooms", MakeSlantedRooms(9, 2)},
        {"slanted rooms inside another sector", enclosed},
        {"strips", MakeStrips(200, 4)},
        {"quadrilaterals spread over 2,400 units", Spread(1, 12, 2400)},
        {"quadrilaterals spread over the whole range", Spread(7, 14, 64000)},
    };
    for (Case& c : cases) {
        std::string expected = BuiltBytes(c.sketch, UINT64_MAX, true);
        EXPECT_TRUE(expected.rfind("vanilla", 0) == 0 || expected.rfind("extended", 0) == 0)
            << c.what << ": " << expected;
        for (bool farBlocks : {true, false})
            EXPECT_EQ(BuiltBytes(c.sketch, 0, farBlocks), expected)
                << c.what << " (from the boxes" << (farBlocks ? ", far blocks)" : ", each group alone)");
    }
}

TEST(CreateSideInfo, FillsTheTableSectorBySector) {
    LevelSketch point = HallWithAPoint(3);
    LevelSketch enclosed = EnclosedRooms(4);
    struct Case {
        std::string what;
        LevelSketch sketch;
    } cases[] = {
        {"hall of 36 cells", MakeHall(6, 3)},      {"hall of 100 cells", MakeHall(10, 11)},
        {"small scatter", Scatter(1, 40, 600)},    {"scatter over the whole range", Scatter(7, 60, 32000)},
        {"dense scatter", Scatter(5, 300, 3000)},  {"hall with a linedef of length zero", point},
        {"slanted rooms", MakeSlantedRooms(6, 2)}, {"slanted rooms inside another sector", enclosed},
    };
    for (Case& c : cases) {
        auto level = LevelFromSketch(c.sketch);
        for (uint64_t limit : kTableLimits)
            EXPECT_EQ(FirstTableDifference(*level, limit), "") << c.what << LimitName(limit);
    }
}

TEST(CreateSideInfo, FillsTheTableSectorBySectorOnRealLevels) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    ASSERT_TRUE(archive.IsValid());
    for (int map = 1; map <= 32; ++map) {
        char name[9];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        LevelLumps lumps = GeometryOf(archive, name);
        if (lumps.lineDefs.empty()) continue;
        for (uint64_t limit : kTableLimits)
            EXPECT_EQ(FirstTableDifference(*LevelFromLumps(lumps), limit), "") << name << LimitName(limit);
    }
}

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
    for (const Row& r : rows)
        for (uint64_t limit : kTableLimits)
            EXPECT_EQ(RowOf(r.sketch, r.line, limit), r.codes) << r.what << LimitName(limit);
}

TEST(GetContainedSectors, ListsNestedEqualAndInvertedBoxes) {
    std::vector<WadBox> bounds = {
        {.top = 64, .bottom = 0, .left = 0, .right = 64},       // 0: outer
        {.top = 32, .bottom = 16, .left = 16, .right = 32},     // 1: inside 0
        {.top = 64, .bottom = 0, .left = 0, .right = 64},       // 2: equal to 0
        kEmptyBox,                                              // 3: faced by nothing
        {.top = 200, .bottom = 100, .left = 100, .right = 200}, // 4: apart
    };
    std::vector<std::vector<int32_t>> expected = {{0, 1, 2, 3}, {1, 3}, {0, 1, 2, 3}, {3}, {3, 4}};
    ContainedSectors contained = GetContainedSectors(5, bounds);
    ASSERT_EQ(contained.first.size(), 6u);
    std::vector<std::vector<int32_t>> lists;
    for (size_t s = 0; s < 5; ++s)
        lists.emplace_back(contained.sectors.begin() + contained.first[s],
                           contained.sectors.begin() + contained.first[s + 1]);
    EXPECT_EQ(lists, expected);
}

TEST(CreateSideInfo, LeavesOnlyDecidedCodes) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    auto level = LevelFromSketch(MakeHall(4, 7));
    int32_t count = 0;
    PrepareLevel(builder, *level, &count);
    size_t cells = static_cast<size_t>(access.AliasCount()) * static_cast<size_t>(access.SideInfoSectors());
    ASSERT_GT(cells, 0u);
    std::vector<int8_t> table = access.SideInfoTable();
    ASSERT_EQ(table.size(), cells);
    for (size_t i = 0; i < cells; ++i) {
        int code = table[i];
        ASSERT_TRUE(code == 1 || code == -1 || code == 0) << "cell " << i << " holds " << code;
    }
}
