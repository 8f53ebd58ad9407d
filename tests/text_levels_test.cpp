// Levels in text form built and written: the same tree as the binary level,
// ZNODES that the independent GL reader accepts, segs on their linedefs when
// the vertices lie off the grid, and every other lump kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "formats/node_formats.h"
#include "level/level.h"
#include "level/polyobjects.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/gl_check.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/rewrite_check.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/text_map_writer.h"

using namespace quorbit;

using namespace fixture;

namespace {

struct Built {
    BuiltTree tree;
    std::unique_ptr<OpenedWad> wad;
    std::unique_ptr<Level> level;
};

Built BuildFrom(const Bytes& file, const char* name) {
    Built b;
    b.wad = std::make_unique<OpenedWad>(file);
    b.level = std::make_unique<Level>(name, b.wad->Chain());
    EXPECT_EQ(b.level->textFault, "");
    NodeBuilder builder;
    builder.BuildNodes(*b.level, SurveyPolyobjects(*b.level).containers);
    b.tree = builder.TakeTree();
    return b;
}

Bytes BinaryFile(const BinaryLevel& level, const char* name) {
    WadBuilder wad;
    if (!level.hexen) return wad.Level(name, level.lumps).Build();
    wad.Level(name, level.lumps);
    wad.Lump("BEHAVIOR", Bytes(16, 0));
    return wad.Build();
}

Bytes TextFile(const BinaryLevel& level, const char* name, const TextMapStyle& style) {
    WadBuilder wad;
    TextLevel(wad, name, TextMapOf(level, style));
    return wad.Build();
}

// The first difference between two trees, vertices compared by place (the
// binary level's are compacted, the text level's kept in TEXTMAP's order).
std::string TreeDifference(const BuiltTree& a, const BuiltTree& b) {
    if (a.nodes.size() != b.nodes.size()) return "node counts differ";
    if (a.leaves.size() != b.leaves.size()) return "leaf counts differ";
    if (a.segs.size() != b.segs.size()) return "seg counts differ";
    for (size_t i = 0; i < a.nodes.size(); ++i) {
        const TreeNode &x = a.nodes[i], &y = b.nodes[i];
        if (x.x != y.x || x.y != y.y || x.dx != y.dx || x.dy != y.dy || x.rightChild != y.rightChild ||
            x.leftChild != y.leftChild || std::memcmp(&x.rightBox, &y.rightBox, sizeof x.rightBox) != 0 ||
            std::memcmp(&x.leftBox, &y.leftBox, sizeof x.leftBox) != 0)
            return "node " + std::to_string(i) + " differs";
    }
    for (size_t i = 0; i < a.leaves.size(); ++i)
        if (a.leaves[i].firstSeg != b.leaves[i].firstSeg || a.leaves[i].segCount != b.leaves[i].segCount)
            return "leaf " + std::to_string(i) + " differs";
    auto same = [](const WadVertex& p, const WadVertex& q) { return p.x == q.x && p.y == q.y; };
    for (size_t i = 0; i < a.segs.size(); ++i) {
        const TreeSeg &s = a.segs[i], &t = b.segs[i];
        if (s.linedef != t.linedef || s.side != t.side || s.angle != t.angle || s.offset != t.offset ||
            !same(a.Vertex(s.start), b.Vertex(t.start)) || !same(a.Vertex(s.end), b.Vertex(t.end)))
            return "seg " + std::to_string(i) + " differs";
    }
    return "";
}

std::vector<std::pair<double, double>> Exact(const TextMap& map) {
    std::vector<std::pair<double, double>> out;
    for (const TextVertex& v : map.vertices) out.push_back({v.fixedX / 65536.0, v.fixedY / 65536.0});
    return out;
}

// Reads the level's ZNODES back on its own and checks them against `judge`,
// a level of the same linedefs; the farthest a real seg's end lies from its
// linedef's exact line goes to `farthest`.
std::string CheckZnodes(const Bytes& znodes, const TextMap& exact, const Level& judge, double* farthest,
                        bool partitionSides = true) {
    GlRead gl;
    std::string fault = ReadZdoomGl(Exact(exact), znodes, &gl);
    if (!fault.empty()) return fault;
    *farthest = 0;
    for (const GlRead::Seg& s : gl.segs) {
        if (s.linedef == GlRead::kNone) continue;
        const TextLineDef& line = exact.lineDefs[s.linedef];
        const TextVertex &a = exact.vertices[line.v1], &b = exact.vertices[line.v2];
        double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        if (length == 0) continue;
        for (uint32_t v : {s.start, s.end}) {
            auto [x, y] = gl.vertices[v];
            *farthest = std::max(*farthest, std::fabs((x - a.x) * dy - (y - a.y) * dx) / length);
        }
    }
    std::vector<uint32_t> excused;
    return FirstGlFault(judge, gl, &excused, partitionSides);
}

BinaryLevel Hexen() {
    HexenSketch sketch;
    int room = sketch.geometry.Box(0, 0, 1024, 768);
    sketch.geometry.Box(256, 256, 384, 384);
    sketch.Polyobject(3, 600, 200, 48, room);
    sketch.SpawnSpot(3, 800, 500);
    sketch.Thing(1, 100, 100, 90);
    return {MakeHexenLumps(sketch), true};
}

} // namespace

// Every freedoom2 level in text form builds the tree of the binary level,
// and its ZNODES pass the GL reader's checks against the binary geometry.
TEST(TextLevels, Freedoom2InTextFormBuildsTheBinaryTrees) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    OpenedWad real(shared);
    for (int map = 1; map <= 32; ++map) {
        std::string name = MapName(map);
        SCOPED_TRACE(name);
        BinaryLevel binary = BinaryLevelOf(real.Archive(), name.c_str());
        TextMapStyle style{map % 2 ? "doom" : "zdoom", false, map % 5 == 0};
        Built fromBinary = BuildFrom(BinaryFile(binary, name.c_str()), name.c_str());
        Built fromText = BuildFrom(TextFile(binary, name.c_str(), style), name.c_str());
        ASSERT_EQ(TreeDifference(fromBinary.tree, fromText.tree), "");

        RebuiltLumps lumps = WriteNodeLumps(std::move(fromText.tree), {}, nullptr, fromText.level.get());
        ASSERT_STREQ(lumps.glFormat, "XGL3");
        Level judge(name.c_str(), real.Chain());
        double farthest = 0;
        EXPECT_EQ(CheckZnodes(lumps.textNodes, ExpectedTextMap(binary, style), judge, &farthest), "");
        EXPECT_LT(farthest, 1.0 / 65536);
    }
}

// A Hexen level with a polyobject, in both namespaces that carry Hexen
// specials: the polyobject's sector is kept whole as in the binary level.
TEST(TextLevels, PolyobjectLevelsBuildTheBinaryTree) {
    BinaryLevel binary = Hexen();
    Built fromBinary = BuildFrom(BinaryFile(binary, "MAP01"), "MAP01");
    ASSERT_FALSE(SurveyPolyobjects(*fromBinary.level).containers.empty());
    for (const char* space : {"zdoom", "hexen"}) {
        SCOPED_TRACE(space);
        Built fromText = BuildFrom(TextFile(binary, "MAP01", {space, false, false}), "MAP01");
        EXPECT_EQ(SurveyPolyobjects(*fromText.level).containers.size(),
                  SurveyPolyobjects(*fromBinary.level).containers.size());
        EXPECT_EQ(TreeDifference(fromBinary.tree, fromText.tree), "");
    }
}

// Vertices off the grid: the build works on them rounded, and the written
// nodes name TEXTMAP's exact ones, with every added vertex on the exact line
// of the linedef it divides.
TEST(TextLevels, FractionalVerticesKeepEverySegOnItsLinedef) {
    // The real levels moved off the grid are checked without the side of
    // each partition: on some of them (MAP15, MAP28) the tree of the rounded
    // geometry leaves a leaf across a partition whatever the form, as the
    // binary level of the same rounded vertices shows.
    std::vector<std::pair<std::string, BinaryLevel>> levels = {
        {"slanted rooms", {MakeLumps(MakeSlantedRooms(4)), false}},
        {"hall", {MakeLumps(MakeHall(10)), false}},
        {"strips", {MakeLumps(MakeStrips(8)), false}},
        {"hexen", Hexen()},
    };
    std::string shared = SharedWad("freedoom2.wad");
    std::unique_ptr<OpenedWad> real;
    if (!shared.empty()) {
        real = std::make_unique<OpenedWad>(shared);
        for (const char* name : {"MAP01", "MAP12", "MAP15", "MAP28"})
            levels.push_back({name, BinaryLevelOf(real->Archive(), name)});
    }
    for (auto& [what, binary] : levels) {
        for (bool compress : {false, true}) {
            SCOPED_TRACE(what + (compress ? " compressed" : ""));
            TextMapStyle style{binary.hexen ? "zdoom" : "doom", true, false};
            Built fromText = BuildFrom(TextFile(binary, "MAP01", style), "MAP01");
            RebuiltLumps lumps =
                WriteNodeLumps(std::move(fromText.tree), {.compress = compress}, nullptr, fromText.level.get());
            ASSERT_STREQ(lumps.glFormat, compress ? "ZGL3" : "XGL3");
            double farthest = 0;
            bool synthetic = what.rfind("MAP", 0) != 0;
            EXPECT_EQ(
                CheckZnodes(lumps.textNodes, ExpectedTextMap(binary, style), *fromText.level, &farthest, synthetic),
                "");
            EXPECT_LT(farthest, 1.0 / 65536);
        }
    }
    if (!real) GTEST_SKIP() << "freedoom2.wad not available; the synthetic levels were checked";
}

// A run on a file of text and binary levels: ZNODES is inserted right after
// TEXTMAP or replaced where it stands, every other lump of a text level
// stays byte for byte (BLOCKMAP and REJECT neither made nor changed), and a
// second run finds nothing to do.
TEST(TextLevels, RunWritesZnodesAndKeepsEveryOtherLump) {
    BinaryLevel hall{MakeLumps(MakeHall(6)), false};
    BinaryLevel rooms{MakeLumps(MakeSlantedRooms(2)), false};
    const Bytes behavior(24, 7), scripts = {'s', 'c'}, blockmap(40, 1), reject(3, 9), stale = {'X', 'G', 'L', '3'};
    WadBuilder wad;
    wad.Lump("INFO", {'i'});
    TextLevel(wad, "MAP01", TextMapOf(hall, {"doom", true, true}), {{"BLOCKMAP", blockmap}, {"REJECT", reject}});
    wad.Level("MAP02", rooms.lumps);
    TextLevel(wad, "MAP03", TextMapOf(rooms, {"zdoom", false, false}),
              {{"BEHAVIOR", behavior}, {"ZNODES", stale}, {"SCRIPTS", scripts}});
    const Bytes input = wad.Build();

    struct Asked {
        std::vector<std::string> options;
        const char* layout;
        bool binaryGlGroup; // the binary level's GL nodes in lumps of their own
    };
    const Asked asked[] = {
        {{}, "XGL3", false},
        {{"-z"}, "ZGL3", false},
        {{"-c", "-X", "-j1"}, "XGL3", false},
        {{"-x"}, "XGL3", true},
    };
    for (const Asked& a : asked) {
        SCOPED_TRACE(a.options.empty() ? "defaults" : a.options[0]);
        TempDir dir;
        WriteFile(dir.File("T.WAD"), input);
        std::vector<std::string> args = a.options;
        args.push_back("T.WAD");
        RunResult run = RunQuorbit(args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("GL nodes (") + a.layout), std::string::npos) << run.out;
        // Notes of the binary level only: a text level's nodes are GL nodes whatever is asked.
        EXPECT_EQ(run.err.find("MAP01"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("MAP03"), std::string::npos) << run.err;
        Bytes after = ReadFile(dir.File("T.WAD"));

        std::vector<std::string> names;
        for (const WadDirEntry& e : DirectoryOf(after)) names.push_back(std::string(e.name, strnlen(e.name, 8)));
        std::vector<std::string> expected = {"INFO",   "MAP01",    "TEXTMAP", "ZNODES",   "BLOCKMAP", "REJECT",
                                             "ENDMAP", "MAP02",    "THINGS",  "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                             "SEGS",   "SSECTORS", "NODES",   "SECTORS",  "REJECT",   "BLOCKMAP"};
        if (a.binaryGlGroup)
            expected.insert(expected.end(), {"GL_MAP02", "GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES"});
        expected.insert(expected.end(), {"MAP03", "TEXTMAP", "BEHAVIOR", "ZNODES", "SCRIPTS", "ENDMAP"});
        ASSERT_EQ(names, expected);
        for (const std::string& lump : ChangedLumps(input, after))
            EXPECT_TRUE(lump.rfind("MAP02/", 0) == 0 || lump.rfind("GL_MAP02", 0) == 0 ||
                        lump == "MAP01/ZNODES (new)" || lump == "MAP03/ZNODES")
                << lump;

        // The entries of a text level by name, in the old file and the new.
        auto lumpOf = [](const Bytes& file, const char* level, const char* name) {
            std::vector<WadDirEntry> directory = DirectoryOf(file);
            bool in = false;
            for (const WadDirEntry& e : directory) {
                std::string n(e.name, strnlen(e.name, 8));
                if (n == level)
                    in = true;
                else if (in && n == name)
                    return LumpOf(file, e);
                else if (in && n == "ENDMAP")
                    break;
            }
            return Bytes{};
        };
        for (const char* level : {"MAP01", "MAP03"}) {
            Bytes znodes = lumpOf(after, level, "ZNODES");
            ASSERT_GE(znodes.size(), 4u);
            EXPECT_EQ(std::string(znodes.begin(), znodes.begin() + 4), a.layout);
            EXPECT_TRUE(lumpOf(after, level, "TEXTMAP") == lumpOf(input, level, "TEXTMAP"));
        }
        // Every other lump of the text levels, byte for byte.
        EXPECT_TRUE(lumpOf(after, "MAP01", "BLOCKMAP") == blockmap);
        EXPECT_TRUE(lumpOf(after, "MAP01", "REJECT") == reject);
        EXPECT_TRUE(lumpOf(after, "MAP03", "BEHAVIOR") == behavior);
        EXPECT_TRUE(lumpOf(after, "MAP03", "SCRIPTS") == scripts);

        RunResult again = RunQuorbit(args, dir.Path());
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(ReadFile(dir.File("T.WAD")) == after) << "a second run changed the file";
        EXPECT_NE(again.out.find("No Levels needed updating"), std::string::npos) << again.out;
    }
}

// Damaged text refuses its level with where and what was expected (status
// 1); the other levels are built and saved, the damaged one left as it was.
TEST(TextLevels, DamagedTextRefusesItsLevelAndTheRunGoesOn) {
    BinaryLevel hall{MakeLumps(MakeHall(3)), false};
    const std::string good = TextMapOf(hall, {"doom", false, false});
    struct Case {
        const char* what;
        std::string text;
        bool endMap;
        const char* message;
    };
    const Case cases[] = {
        {"syntax", "namespace = \"doom\";\nvertex { x = 1; y = 2 }\n", true,
         "MAP02: TEXTMAP line 2, column 23: expected ';'"},
        {"vertex out of range",
         "namespace = \"doom\";\nvertex { x = 0; y = 0; }\nsector { }\nsidedef { sector = 0; }\n"
         "linedef { v1 = 0; v2 = 5; sidefront = 0; }\n",
         true, "MAP02: TEXTMAP line 5, column 24: expected a vertex number from 0 to 0 for 'v2' of linedef 0, not 5"},
        {"no sidefront",
         "namespace = \"doom\";\nvertex { x = 0; y = 0; }\nvertex { x = 8; y = 0; }\nlinedef { v1 = 0; v2 = 1; }\n",
         true, "MAP02: TEXTMAP line 4, column 1:"},
        {"number too large", "namespace = \"doom\";\nvertex { x = 99999999999; y = 0; }\n", true,
         "MAP02: TEXTMAP line 2, column 14:"},
        {"unclosed comment", "namespace = \"doom\";\n/* never closed\n", true, "MAP02: TEXTMAP line 2, column 1:"},
        {"unclosed string", "namespace = \"doom;\n", true, "MAP02: TEXTMAP line 1, column 13:"},
        {"no ENDMAP", good, false, "MAP02: expected ENDMAP after the level's TEXTMAP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WadBuilder wad;
        TextLevel(wad, "MAP01", good);
        wad.Marker("MAP02");
        wad.Lump("TEXTMAP", Bytes(c.text.begin(), c.text.end()));
        if (c.endMap) wad.Marker("ENDMAP");
        wad.Level("MAP03", hall.lumps);
        const Bytes input = wad.Build();
        TempDir dir;
        WriteFile(dir.File("T.WAD"), input);
        RunResult run = RunQuorbit({"T.WAD"}, dir.Path());
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        Bytes after = ReadFile(dir.File("T.WAD"));
        std::vector<std::string> changed = ChangedLumps(input, after);
        bool mapOne = false, mapThree = false;
        for (const std::string& lump : changed) {
            EXPECT_NE(lump.rfind("MAP02", 0), 0u) << lump;
            mapOne |= lump == "MAP01/ZNODES (new)";
            mapThree |= lump.rfind("MAP03/", 0) == 0;
        }
        EXPECT_TRUE(mapOne && mapThree) << "the sound levels were not saved";
    }
}

// ZDBSP's ZNODES for the same text maps pass the same reader and checks:
// what judges ours is no reading of our own making.
TEST(TextLevels, ZdbspsZnodesPassTheSameChecks) {
    if (RunShell("command -v zdbsp").status != 0) GTEST_SKIP() << "zdbsp is not installed";
    std::vector<std::pair<std::string, BinaryLevel>> levels = {
        {"slanted rooms", {MakeLumps(MakeSlantedRooms(3)), false}},
        {"hall", {MakeLumps(MakeHall(8)), false}},
    };
    std::string shared = SharedWad("freedoom2.wad");
    std::unique_ptr<OpenedWad> real;
    if (!shared.empty()) {
        real = std::make_unique<OpenedWad>(shared);
        levels.push_back({"MAP01", BinaryLevelOf(real->Archive(), "MAP01")});
    }
    for (auto& [what, binary] : levels) {
        SCOPED_TRACE(what);
        TempDir dir;
        WriteFile(dir.File("in.wad"), TextFile(binary, "MAP01", {"doom", false, false}));
        ShellRun zdbsp = RunShell("cd '" + dir.Path() + "' && zdbsp -o out.wad in.wad 2>&1");
        ASSERT_EQ(zdbsp.status, 0) << zdbsp.output;
        OpenedWad out(ReadFile(dir.File("out.wad")));
        // ZDBSP writes TEXTMAP anew; its own is what its nodes name.
        Level level("MAP01", out.Chain());
        ASSERT_EQ(level.textFault, "");
        const WadDirEntry* marker = out.Archive().FindEntry("MAP01");
        uint32_t size = 0;
        LumpBuffer text = out.Archive().ReadNamedLump("TEXTMAP", &size, marker);
        TextMap map = ReadTextMap("MAP01", reinterpret_cast<const char*>(text.get()), size);
        LumpBuffer znodes = out.Archive().ReadNamedLump("ZNODES", &size, marker);
        ASSERT_TRUE(znodes);
        double farthest = 0;
        EXPECT_EQ(CheckZnodes(Bytes(znodes.get(), znodes.get() + size), map, level, &farthest), "");
        EXPECT_LT(farthest, 0.5);
    }
}
