// GL nodes as the program writes them: every layout read back and checked on its own, on small levels and freedoom2's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/gl_nodes.h"
#include "formats/gl_tree.h"
#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/gl_check.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

Bytes Span(const LumpBuffer& lump, size_t size) { return Bytes(lump.get(), lump.get() + size); }

// Reads the GL nodes back from wherever the layout put them.
std::string ReadBack(RebuiltLumps& lumps, GlRead* gl) {
    Bytes vertexes = Span(lumps.vertexes, 4 * static_cast<size_t>(lumps.vertexCount));
    if (lumps.glLumps.size() == 4)
        return ReadGlLumps(vertexes, lumps.glLumps[0].bytes, lumps.glLumps[1].bytes, lumps.glLumps[2].bytes,
                           lumps.glLumps[3].bytes, gl);
    if (lumps.subsectorsSized) return ReadExtendedGl(vertexes, Span(lumps.subsectors, lumps.subsectorsSize), gl);
    return "no GL nodes were written";
}

// The options of every way the command line asks for GL nodes, and the
// layout each gives a level of ordinary size.
struct Asked {
    const char* what;
    NodeOutputOptions options;
    const char* layout;
};
const Asked kAsked[] = {
    {"--gl", {.glNodes = true}, "v2"},
    {"--gl --gl-v5", {.glNodes = true, .glV5 = true}, "v5"},
    {"--gl --extended", {.extended = true, .glNodes = true}, "XGLN"},
    {"--gl --compress", {.compress = true, .glNodes = true}, "ZGLN"},
    {"--gl --compress-normal", {.compressNormal = true, .glNodes = true}, "v2"},
    {"--gl-only", {.glOnly = true}, "v2"},
    {"--gl-only --compress", {.compress = true, .glOnly = true}, "ZGLN"},
};

// Every GL row of the table, written from one tree: those no option picks
// for a level of ordinary size (XGL2, XGL3 and theirs) included.
// With `counts`, leaves the tree left unable to bound a convex region are
// counted there (those of the v2 row) rather than failed, and the minisegs
// with and without partners.
struct GlCounts {
    int excused = 0, subsectors = 0, minisegs = 0, partnered = 0;
};

void ExpectEveryGlRowSound(Level& level, GlCounts* counts = nullptr) {
    NodeBuilder builder;
    builder.BuildNodes(level);
    BuiltTree tree = builder.TakeTree();
    GlTree gl = BuildGlTree(tree);
    for (const NodeLayout& layout : NodeLayouts()) {
        if (layout.kind != NodeLayout::Kind::Gl) continue;
        SCOPED_TRACE(layout.name);
        RebuiltLumps lumps;
        NodeSet nodes{tree, &gl};
        // The extended forms count VERTEXES as the level's own vertices.
        bool inSubsectors = layout.name[0] == 'X' || layout.name[0] == 'Z';
        FindLayout(inSubsectors ? "XNOD" : nullptr)->write(nodes, lumps);
        layout.write(nodes, lumps);
        GlRead read;
        ASSERT_EQ(ReadBack(lumps, &read), "");
        EXPECT_EQ(read.layout, layout.name);
        std::vector<uint32_t> leaves;
        EXPECT_EQ(FirstGlFault(level, read, counts ? &leaves : nullptr), "");
        if (counts && std::strcmp(layout.name, "v2") == 0) {
            counts->excused += static_cast<int>(leaves.size());
            counts->subsectors += static_cast<int>(read.subsectors.size());
            for (const GlRead::Seg& s : read.segs) {
                counts->minisegs += s.linedef == GlRead::kNone;
                counts->partnered += s.linedef == GlRead::kNone && s.partner != GlRead::kNone;
            }
        }
    }
}

LevelSketch RoomWithPillar() {
    LevelSketch s;
    int room = s.Box(0, 0, 128, 64);
    s.Pillar(48, 16, 80, 48, room);
    return s;
}

} // namespace

// The room around a pillar: four leaves, each closed by two minisegs along
// the partitions through the pillar's faces, every miniseg with its
// partner, and every corner a vertex the tree has already.
TEST(GlNodes, RoomWithPillarClosesEachLeafAlongThePartitions) {
    auto level = LevelFromSketch(RoomWithPillar());
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps lumps = TakeRebuiltLumps(builder, {.glNodes = true});
    ASSERT_STREQ(lumps.glFormat, "v2");
    GlRead gl;
    ASSERT_EQ(ReadBack(lumps, &gl), "");
    EXPECT_EQ(FirstGlFault(*level, gl), "");
    ASSERT_EQ(gl.subsectors.size(), 4u);
    EXPECT_EQ(gl.segs.size(), 20u);
    int minisegs = 0, partnered = 0;
    for (const GlRead::Seg& s : gl.segs) {
        minisegs += s.linedef == GlRead::kNone;
        partnered += s.linedef == GlRead::kNone && s.partner != GlRead::kNone;
    }
    EXPECT_EQ(minisegs, 8);
    EXPECT_EQ(partnered, 8);
    EXPECT_EQ(lumps.glLumps[0].bytes.size(), 4u + 8 * 4) << "GL_VERT: the tree's four new vertices, no corner";
    EXPECT_EQ(lumps.glSegCount, 20);
    EXPECT_EQ(lumps.glSubsectorCount, 4);
}

// Each option leads to its layout, and the normal nodes beside GL nodes are
// the very bytes a run without them writes.
TEST(GlNodes, EachOptionWritesItsLayoutBesideTheSameNormalNodes) {
    auto level = LevelFromSketch(MakeHall(6));
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps plain = TakeRebuiltLumps(builder);
    for (const Asked& a : kAsked) {
        SCOPED_TRACE(a.what);
        builder.BuildNodes(*level);
        RebuiltLumps lumps = TakeRebuiltLumps(builder, a.options);
        ASSERT_STREQ(lumps.glFormat, a.layout);
        EXPECT_TRUE(lumps.replaceGl);
        GlRead gl;
        ASSERT_EQ(ReadBack(lumps, &gl), "");
        EXPECT_EQ(FirstGlFault(*level, gl), "");
        if (a.options.glOnly) {
            EXPECT_EQ(lumps.nodesSize, 0u);
            EXPECT_EQ(lumps.nodeCount, 0);
            EXPECT_EQ(lumps.format, nullptr);
        } else if (!a.options.extended && !a.options.compress && !a.options.compressNormal) {
            ASSERT_EQ(lumps.nodeCount, plain.nodeCount);
            EXPECT_EQ(Span(lumps.nodes, 28u * lumps.nodeCount), Span(plain.nodes, 28u * plain.nodeCount));
            EXPECT_EQ(Span(lumps.segs, 12u * lumps.segCount), Span(plain.segs, 12u * plain.segCount));
            EXPECT_EQ(Span(lumps.vertexes, 4u * lumps.vertexCount), Span(plain.vertexes, 4u * plain.vertexCount));
        }
    }
}

// Faults the check must catch, each made in GL nodes that were sound.
TEST(GlNodes, TheCheckCatchesDamagedGlNodes) {
    auto level = LevelFromSketch(RoomWithPillar());
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps lumps = TakeRebuiltLumps(builder, {.glNodes = true});
    GlRead sound;
    ASSERT_EQ(ReadBack(lumps, &sound), "");
    ASSERT_EQ(FirstGlFault(*level, sound), "");
    auto firstMiniseg = [](GlRead& gl) -> GlRead::Seg& {
        for (GlRead::Seg& s : gl.segs)
            if (s.linedef == GlRead::kNone) return s;
        return gl.segs[0];
    };
    struct Damage {
        const char* what;
        void (*apply)(GlRead&, GlRead::Seg& miniseg);
        const char* fault;
    } damages[] = {
        {"a loop left open", [](GlRead& gl, GlRead::Seg&) { gl.segs[0].end = gl.segs[0].start == 0 ? 1 : 0; },
         "is not closed"},
        {"a partner that names another",
         [](GlRead& gl, GlRead::Seg& m) {
             gl.segs[m.partner].partner = static_cast<uint32_t>(&m - gl.segs.data()) + 1;
         },
         "names another"},
        {"a subsector the tree does not reach",
         [](GlRead& gl, GlRead::Seg&) { gl.nodes.back().child[0] = gl.nodes.back().child[1]; }, "reached"},
        {"a wall's seg taken for a miniseg", [](GlRead& gl, GlRead::Seg&) { gl.segs[0].linedef = GlRead::kNone; },
         "is covered only"},
        {"a loop run the wrong way",
         [](GlRead& gl, GlRead::Seg&) {
             auto [first, count] = gl.subsectors[0];
             std::reverse(gl.segs.begin() + first, gl.segs.begin() + first + count);
             for (uint32_t i = first; i < first + count; ++i) std::swap(gl.segs[i].start, gl.segs[i].end);
         },
         "convex"},
        {"a corner moved across a partition", [](GlRead& gl, GlRead::Seg& m) { gl.vertices[m.end].first += 40; }, ""},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        GlRead gl = sound;
        d.apply(gl, firstMiniseg(gl));
        std::string fault = FirstGlFault(*level, gl);
        EXPECT_NE(fault, "");
        EXPECT_NE(fault.find(d.fault), std::string::npos) << fault;
    }
}

// Slanted walls cut at fractional points: corners of their own, kept in 16.16.
TEST(GlNodes, SlantedRoomsInEveryGlLayout) {
    auto level = LevelFromSketch(MakeSlantedRooms(12));
    ExpectEveryGlRowSound(*level);
}

TEST(GlNodes, EveryFreedoom2LevelInEveryGlLayout) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad copy(shared);
    WadArchive& archive = copy.Archive();
    ASSERT_TRUE(archive.IsValid());
    GlCounts counts;
    for (int map = 1; map <= 32; ++map) {
        char name[8];
        std::snprintf(name, sizeof name, "MAP%02d", map);
        SCOPED_TRACE(name);
        LevelLumps lumps = GeometryOf(archive, name);
        ASSERT_FALSE(lumps.lineDefs.empty());
        ExpectEveryGlRowSound(*LevelFromLumps(lumps), &counts);
    }
    std::printf(
        "freedoom2: %d GL subsectors, %d of them leaves no convex polygon can close; %d of %d minisegs "
        "partnered\n",
        counts.subsectors, counts.excused, counts.partnered, counts.minisegs);
    // A miniseg lacks a partner only where the other side met the partition
    // at points rounded apart from this side's.
    EXPECT_GT(counts.partnered, counts.minisegs * 95 / 100);
}

// Beyond version 2's numbers the GL lumps come in version 5, with a note
// saying so; the normal nodes beside them are extended as the level needs.
TEST(GlNodes, LevelsBeyondVersionTwoGetVersionFive) {
    auto level = LevelFromSketch(MakeSlantedRooms(36));
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps lumps = TakeRebuiltLumps(builder, {.glNodes = true});
    ASSERT_STREQ(lumps.glFormat, "v5");
    EXPECT_STREQ(lumps.format, "XNOD");
    EXPECT_GT(lumps.glSegCount, 65534);
    EXPECT_NE(lumps.glNote.find("version 5"), std::string::npos) << lumps.glNote;
    GlRead gl;
    ASSERT_EQ(ReadBack(lumps, &gl), "");
    // Its slanted walls are divided into pieces that become partitions (see
    // FirstGlFault): some 3 % of its leaves have rounded seg ends across a
    // partition above them, and no convex loop can hold such segs.
    std::vector<uint32_t> excused;
    EXPECT_EQ(FirstGlFault(*level, gl, &excused, false), "");
    EXPECT_LT(excused.size(), gl.subsectors.size() / 20) << "leaves whose segs bound no convex region";
}

// Levels the builder fuzz target found odd: lines of one point, lines over
// lines facing each other, walls at the edge of the 16-bit map. The loops
// still close (and, where the tree's leaf allows, are convex).
TEST(GlNodes, OddLevelsStillClose) {
    struct Odd {
        const char* what;
        LevelSketch (*make)();
    } odd[] = {
        {"lines of one point in a room",
         [] {
             LevelSketch s;
             int room = s.Box(0, 0, 128, 128);
             int v = s.Vertex(64, 64);
             s.Line(v, s.Vertex(64, 64), room, room);
             s.Line(s.Vertex(32, 32), s.Vertex(32, 32), room);
             return s;
         }},
        {"a two-sided line over a room's wall",
         [] {
             LevelSketch s;
             int room = s.Box(0, 0, 64, 64);
             s.Line(s.VertexAt(0, 0), s.VertexAt(0, 64), room, room);
             s.Line(s.VertexAt(64, 64), s.VertexAt(64, 0), room);
             return s;
         }},
        {"a room at the edge of the map",
         [] {
             LevelSketch s;
             s.Box(-32768, -32768, -20000, -24000);
             return s;
         }},
    };
    for (const Odd& o : odd) {
        SCOPED_TRACE(o.what);
        auto level = LevelFromSketch(o.make());
        NodeBuilder builder;
        builder.BuildNodes(*level);
        RebuiltLumps lumps = TakeRebuiltLumps(builder, {.glNodes = true});
        GlRead gl;
        ASSERT_EQ(ReadBack(lumps, &gl), "");
        std::vector<uint32_t> excused;
        EXPECT_EQ(FirstGlFault(*level, gl, &excused), "");
    }
}
