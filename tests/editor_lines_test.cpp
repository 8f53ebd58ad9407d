// Runs as map editors make them: each editor's shipped node-builder line on
// a one-map WAD, levels of any name, and the faults a first run meets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/report.h"
#include "level/reject.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/rewrite_check.h"
#include "tests/fixtures/text_map_writer.h"

using namespace quorbit;

using namespace fixture;

namespace {

const std::vector<std::string> kGeometryOnly = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
const std::vector<std::string> kStandardOrder = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                                 "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

// A room with a pillar and a raised platform: two sectors, a few nodes.
LevelSketch EditorRoom() {
    LevelSketch room;
    int hall = room.Box(0, 0, 512, 384);
    room.Pillar(64, 64, 128, 128, hall);
    room.Platform(256, 128, 384, 256, hall);
    return room;
}

// What an editor saves before it calls the builder: the map's geometry alone.
Bytes UnbuiltMap(const std::string& name = "MAP01") {
    return WadBuilder().LevelWith(name, MakeLumps(EditorRoom()), kGeometryOnly).Build();
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string NameOf(const WadDirEntry& e) { return std::string(e.name, strnlen(e.name, 8)); }

// The lumps after the marker `level`, by name, as the file holds them.
std::vector<std::pair<std::string, Bytes>> LevelLumpsOf(const Bytes& wad, const std::string& level) {
    std::vector<WadDirEntry> directory = DirectoryOf(wad);
    std::vector<std::pair<std::string, Bytes>> lumps;
    for (size_t i = 0; i < directory.size(); ++i) {
        if (NameOf(directory[i]) != level) continue;
        for (size_t k = i + 1; k < directory.size() && k <= i + kStandardOrder.size(); ++k)
            lumps.emplace_back(NameOf(directory[k]), LumpOf(wad, directory[k]));
        break;
    }
    return lumps;
}

// The level stands complete: its ten lumps in the standard order, the
// nodes built.
void ExpectComplete(const Bytes& wad, const std::string& level) {
    auto lumps = LevelLumpsOf(wad, level);
    std::vector<std::string> names;
    for (const auto& lump : lumps) names.push_back(lump.first);
    ASSERT_EQ(names, kStandardOrder) << level;
    EXPECT_FALSE(lumps[6].second.empty()) << level << ": no NODES";
}

Bytes Lump(const Bytes& wad, const std::string& level, const std::string& name) {
    for (const auto& lump : LevelLumpsOf(wad, level))
        if (lump.first == name) return lump.second;
    return {};
}

std::string Head(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.begin() + std::min<size_t>(4, bytes.size()));
}

// The file, or "" when there is none.
Bytes ReadIfThere(const std::string& path) { return FileExists(path) ? ReadFile(path) : Bytes{}; }

// What an editor's line asks of GL nodes, and how the level holds them.
enum class Gl {
    None,         // no GL nodes, and no GL lumps after the level
    Lumps,        // the GL_MAP01 group after the level's ten lumps
    InSubsectors, // the compressed GL form in SSECTORS, no GL lumps
    Only,         // the GL group, and SEGS, SSECTORS and NODES empty
};

// The level's ten lumps in the standard order and then, as `gl` asks, the
// GL group or nothing more; with GL nodes alone, the normal node lumps empty.
void ExpectGl(const Bytes& wad, Gl gl) {
    std::vector<std::string> names;
    bool after = false;
    for (const WadDirEntry& e : DirectoryOf(wad)) {
        if (NameOf(e) == "MAP01") after = true;
        if (after) names.push_back(NameOf(e));
    }
    std::vector<std::string> expected = {"MAP01"};
    expected.insert(expected.end(), kStandardOrder.begin(), kStandardOrder.end());
    if (gl == Gl::Lumps || gl == Gl::Only)
        expected.insert(expected.end(), {"GL_MAP01", "GL_VERT", "GL_SEGS", "GL_SSECT", "GL_NODES"});
    ASSERT_EQ(names, expected);
    if (gl != Gl::Only) return;
    for (const char* lump : {"SEGS", "SSECTORS", "NODES"}) EXPECT_EQ(Lump(wad, "MAP01", lump), Bytes{}) << lump;
    EXPECT_FALSE(Lump(wad, "GL_MAP01", "GL_NODES").empty());
}

} // namespace

// Each editor's line with its file names filled in as the editor fills
// them: status 0, the map complete in the file the editor reads back, and
// no "error" anywhere in the output; with GL nodes asked for, those too.
TEST(EditorLines, EveryShippedLineBuildsTheMapOrSaysWhyNot) {
    const uint64_t rejectBytes = RejectBytes(2);
    struct Case {
        std::string line; // as the editor's configuration writes it
        std::vector<std::string> args;
        std::string written; // the file the editor reads back
        Gl gl;
        std::string nodes = {}; // NODES' first four bytes, when not vanilla
        int64_t reject = -1;    // REJECT's size, when the line decides it
        int64_t blockmap = -1;  // BLOCKMAP's size, when the line decides it
    } cases[] = {
        // One editor: PROGRAM PARAMETERS, %FI and %FO bare names.
        {"-c -o%FO %FI", {"-c", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None},
        {"-R -o%FO %FI", {"-R", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None, "", static_cast<int64_t>(rejectBytes)},
        {"-c -X -o%FO %FI", {"-c", "-X", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None, "XNOD"},
        {"-R -X -o%FO %FI", {"-R", "-X", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None, "XNOD"},
        {"-z -X -o%FO %FI", {"-z", "-X", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None, "ZNOD"},
        {"-z -X -s016 -p128 -d032 -G -5 -o%FO %FI",
         {"-z", "-X", "-s016", "-p128", "-d032", "-G", "-5", "-oOUT.wad", "IN.wad"},
         "OUT.wad",
         Gl::InSubsectors,
         "ZNOD"},
        {"-z -X -s016 -p128 -d032 -o%FO %FI (no GL)",
         {"-z", "-X", "-s016", "-p128", "-d032", "-oOUT.wad", "IN.wad"},
         "OUT.wad",
         Gl::None,
         "ZNOD"},
        {"-z -o%FO %FI", {"-z", "-oOUT.wad", "IN.wad"}, "OUT.wad", Gl::None, "ZNOD"},
        {"%FI -o %FO", {"IN.wad", "-o", "OUT.wad"}, "OUT.wad", Gl::None},
        // Another: PROGRAM OPTIONS "FILE" --output="FILE", the same file.
        {"--no-prune", {"--no-prune", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None},
        {"--gl", {"--gl", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::Lumps},
        {"--gl-matching", {"--gl-matching", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::Lumps},
        {"--gl-only", {"--gl-only", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::Only},
        {"--gl --gl-matching --gl-only",
         {"--gl", "--gl-matching", "--gl-only", "IN.wad", "--output=IN.wad"},
         "IN.wad",
         Gl::Only},
        {"--compress-normal", {"--compress-normal", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None, "ZNOD"},
        {"--empty-blockmap", {"--empty-blockmap", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None, "", -1, 0},
        {"--empty-reject", {"--empty-reject", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None, "", 0},
        {"--zero-reject",
         {"--zero-reject", "IN.wad", "--output=IN.wad"},
         "IN.wad",
         Gl::None,
         "",
         static_cast<int64_t>(rejectBytes)},
        // Untouched: the map had none, so it gets an empty one.
        {"--no-reject", {"--no-reject", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None, "", 0},
        {"--comments", {"--comments", "IN.wad", "--output=IN.wad"}, "IN.wad", Gl::None},
        // A third: PROGRAM ARGS "FILE", in place.
        {"FILE in place", {"IN.wad"}, "IN.wad", Gl::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TempDir dir;
        Bytes input = UnbuiltMap();
        WriteFile(dir.File("IN.wad"), input);
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Lower(run.out + run.err).find("error"), std::string::npos) << run.out << run.err;
        Bytes written = ReadIfThere(dir.File(c.written));
        ExpectGl(written, c.gl);
        if (c.gl == Gl::Only) continue;
        ExpectComplete(written, "MAP01");
        Bytes nodes = Lump(written, "MAP01", "NODES");
        if (c.gl == Gl::InSubsectors) {
            EXPECT_EQ(Head(Lump(written, "MAP01", "SSECTORS")), "ZGLN");
        }
        if (!c.nodes.empty()) {
            EXPECT_EQ(Head(nodes), c.nodes);
        } else {
            EXPECT_EQ(nodes.size() % 28, 0u) << "vanilla nodes";
        }
        if (c.reject >= 0) {
            EXPECT_EQ(Lump(written, "MAP01", "REJECT"), Bytes(static_cast<size_t>(c.reject), 0));
        }
        if (c.blockmap >= 0) {
            EXPECT_EQ(Lump(written, "MAP01", "BLOCKMAP").size(), static_cast<size_t>(c.blockmap));
        }
        if (c.written != "IN.wad") {
            EXPECT_EQ(ReadFile(dir.File("IN.wad")), input);
        }
    }
}

// -N keeps what the map's nodes were; the lumps around them are still made.
TEST(EditorLines, NoNodesKeepsTheStoredNodes) {
    TempDir dir;
    WriteFile(dir.File("IN.wad"), UnbuiltMap());
    ASSERT_EQ(RunQuorbit({"IN.wad"}, dir.Path()).status, 0);
    Bytes built = ReadFile(dir.File("IN.wad"));
    for (const char* option : {"-N", "--no-nodes"}) {
        SCOPED_TRACE(option);
        // Built once, then asked for an empty BLOCKMAP without new nodes.
        RunResult run = RunQuorbit({option, "-b", "-oOUT.wad", "IN.wad"}, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        Bytes out = ReadFile(dir.File("OUT.wad"));
        for (const char* lump : {"VERTEXES", "SEGS", "SSECTORS", "NODES", "LINEDEFS", "REJECT"})
            EXPECT_EQ(Lump(out, "MAP01", lump), Lump(built, "MAP01", lump)) << lump;
        EXPECT_EQ(Lump(out, "MAP01", "BLOCKMAP"), Bytes{});
    }
    // On a map never built: the empty node lumps stay empty, in their places.
    TempDir fresh;
    WriteFile(fresh.File("IN.wad"), UnbuiltMap());
    RunResult run = RunQuorbit({"-N", "IN.wad"}, fresh.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes out = ReadFile(fresh.File("IN.wad"));
    auto lumps = LevelLumpsOf(out, "MAP01");
    ASSERT_EQ(lumps.size(), kStandardOrder.size());
    for (size_t i = 0; i < lumps.size(); ++i) EXPECT_EQ(lumps[i].first, kStandardOrder[i]);
    EXPECT_EQ(Lump(out, "MAP01", "NODES"), Bytes{});
    EXPECT_FALSE(Lump(out, "MAP01", "BLOCKMAP").empty());
}

// A level is any marker with a level's lumps after it: ExMy and MAPxx first
// in their order, the others in file order, each under its stored name.
TEST(EditorLines, LevelsOfAnyNameAreFoundByTheirLumps) {
    LevelLumps room = MakeLumps(SquareRoom());
    std::string text = TextMapOf({room, false}, {"doom", false, false});
    Bytes wad = WadBuilder()
                    .LevelWith("MYMAP", room, {"LINEDEFS", "THINGS", "VERTEXES", "SECTORS", "SIDEDEFS"})
                    .Level("MAP01", room)
                    .Level("START", room)
                    // Sprite markers and lumps are no level.
                    .Marker("S_START")
                    .Lump("TROOA1", {1, 2, 3})
                    .Marker("S_END")
                    .Level("MAP100", room)
                    .Level("E1M10", room)
                    .Level("lower", room)
                    .Marker("UDMFMAP")
                    .Lump("TEXTMAP", Bytes(text.begin(), text.end()))
                    .Marker("ENDMAP")
                    .Level("E1M1", room)
                    .Build();
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    auto line = [](const std::string& level) {
        return "  " + level + ": NODES -    0/0    (  0%)    SEGS -    4/0    (  0%) <t>\n";
    };
    RunResult run = RunQuorbit({"-t", "t"}, dir.Path());
    std::string textLine =
        "  UDMFMAP: NODES -    0/0    (  0%)    SEGS -    4/0    (  0%) <t>, GL nodes (XGL3: 4 segs, "
        "1 subsectors)\n";
    EXPECT_EQ(NormaliseRunOutput(run.out), "Working on: T.WAD\n\n" + line("E1M1") + line("MAP01") + line("MYMAP") +
                                               line("START") + line("MAP100") + line("E1M10") + line("lower") +
                                               textLine + "\n8 Levels processed in <t> - 8 Levels need updating.\n");
    EXPECT_EQ(run.err, BannerText() +
                           "MYMAP: REJECT made of 1 zero byte for 1 sector, so every sector may see every other (the "
                           "level had none)\n");
    EXPECT_EQ(run.status, 0);

    // Asked for in any letter case, by -m or after the file name.
    struct Request {
        std::vector<std::string> args;
        std::string shown;
    } requests[] = {
        {{"-t", "t", "mymap"}, "MYMAP"},         {{"-t", "-m", "start", "t"}, "START"},
        {{"-t", "--map=Map100", "t"}, "MAP100"}, {{"-t", "t", "E1M10"}, "E1M10"},
        {{"-t", "t", "LOWER"}, "lower"},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.shown);
        RunResult one = RunQuorbit(r.args, dir.Path());
        EXPECT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(NormaliseRunOutput(one.out),
                  "Working on: T.WAD\n\n" + line(r.shown) + "\n1 Level processed in <t> - 1 Level need updating.\n");
    }
    RunResult sprites = RunQuorbit({"-t", "t", "s_start"}, dir.Path());
    EXPECT_EQ(sprites.status, 1);
    EXPECT_EQ(sprites.err, BannerText() + "S_START was not found in T.WAD\n");

    // Built in place, every one of them stands complete.
    RunResult saved = RunQuorbit({"-j2", "t"}, dir.Path());
    EXPECT_EQ(saved.status, 0) << saved.err;
    Bytes out = ReadFile(dir.File("T.WAD"));
    EXPECT_EQ(RewriteFault(wad, out), "");
    for (const char* level : {"E1M1", "MAP01", "MYMAP", "START", "MAP100", "E1M10", "lower"}) {
        SCOPED_TRACE(level);
        auto lumps = LevelLumpsOf(out, level);
        ASSERT_EQ(lumps.size(), kStandardOrder.size());
        for (size_t i = 0; i < lumps.size(); ++i) EXPECT_EQ(lumps[i].first, kStandardOrder[i]);
        EXPECT_EQ(Lump(out, level, "SEGS").size(), 4 * 12u);
    }
}

// "quorbit in.wad out.wad" meant -o: a usage error naming the file, before
// anything is built; a second argument that is a level is a level.
TEST(EditorLines, SecondArgumentThatLooksLikeAFile) {
    TempDir dir;
    Bytes input = UnbuiltMap();
    WriteFile(dir.File("in.wad"), input);
    WriteFile(dir.File("existing"), {1});
    for (const char* second : {"out.wad", "OUT.WAD", "sub/out", "existing"}) {
        SCOPED_TRACE(second);
        RunResult run = RunQuorbit({"in.wad", second}, dir.Path());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, BannerText() + "quorbit: '" + second +
                               "' is no level of in.wad; to write the result to it, use -o " + second +
                               "\nTry 'quorbit --help' for more information.\n");
        EXPECT_EQ(ReadFile(dir.File("in.wad")), input);
    }
    // Not a file by its look: a level not in the file, as ever.
    RunResult missing = RunQuorbit({"in.wad", "map05"}, dir.Path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, BannerText() + "MAP05 was not found in in.wad\n");
}

// A save that cannot succeed is found before the levels are built, and the
// message says only what is so.
TEST(EditorLines, SaveBoundToFailIsFoundFirst) {
    TempDir dir;
    Bytes input = UnbuiltMap();
    WriteFile(dir.File("in.wad"), input);
    std::filesystem::create_directory(dir.File("folder"));
    WriteFile(dir.File("ro.wad"), input);
    ASSERT_EQ(::chmod(dir.File("ro.wad").c_str(), 0444), 0);
    struct Case {
        std::vector<std::string> args;
        std::string working, message;
    } cases[] = {
        {{"-o", "nosuch/out.wad", "in.wad"},
         "IN.WAD",
         "nosuch/out.wad: there is no folder nosuch; nothing was written\n"},
        {{"-o", "folder", "in.wad"}, "IN.WAD", "folder: is a directory, not a file; nothing was written\n"},
        {{"ro.wad"}, "RO.WAD", "ro.wad: the file is read-only; nothing was written\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RunResult run = RunQuorbit(c.args, dir.Path());
        EXPECT_EQ(run.status, 255);
        EXPECT_EQ(run.out, "Working on: " + c.working + "\n\n") << "no level built";
        EXPECT_EQ(run.err, BannerText() + c.message);
    }
    EXPECT_EQ(ReadFile(dir.File("in.wad")), input);
    EXPECT_EQ(ReadFile(dir.File("ro.wad")), input);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"folder", "in.wad", "ro.wad"}));
}

// The notes of a run: the tuning options once, the extended format asked
// for once, both on standard error.
TEST(EditorLines, NotesAreSaidOnceOnStandardError) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", EditorRoom()).Level("MAP02", EditorRoom()).Build());
    RunResult run = RunQuorbit({"-X", "-s016", "-p", "128", "--split-cost=4", "-t", "t"}, dir.Path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, BannerText() +
                           "quorbit: -s and -p tune another builder's partition choice; they have no effect here\n" +
                           FormatExtendedNote("MAP01", "XNOD", false));
    EXPECT_EQ(run.out.find("note"), std::string::npos) << run.out;
    RunResult one = RunQuorbit({"-d1", "-t", "t"}, dir.Path());
    EXPECT_EQ(one.err,
              BannerText() + "quorbit: -d tunes another builder's partition choice; it has no effect here\n");
}

// The REJECT and BLOCKMAP each option asks for, over a map that has its own.
TEST(EditorLines, RejectAndBlockmapChoices) {
    LevelLumps lumps = MakeLumps(EditorRoom());
    lumps.reject = {0xff};
    lumps.blockmap = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes input = WadBuilder().Level("MAP01", lumps).Build();
    Bytes shortReject = WadBuilder()
                            .Level("MAP01",
                                   [&] {
                                       LevelLumps copy = lumps;
                                       copy.reject = {};
                                       return copy;
                                   }())
                            .Build();
    struct Case {
        std::vector<std::string> options;
        const Bytes* wad;
        Bytes reject;
        bool blockmapKept;
        bool blockmapEmpty;
    } cases[] = {
        {{}, &input, {0xff}, true, false},
        {{"-R"}, &input, {0}, true, false},
        {{"-r"}, &input, {}, true, false},
        {{"-E"}, &input, {0xff}, true, false},
        {{"-E"}, &shortReject, {}, true, false},        // too short, and kept all the same
        {{}, &shortReject, {0}, true, false},           // too short: zero-filled
        {{"-b"}, &input, {0xff}, false, true},          // empty
        {{"--blockmap"}, &input, {0xff}, false, false}, // built anew
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.options) + (c.wad == &input ? "" : " short REJECT"));
        TempDir dir;
        WriteFile(dir.File("IN.wad"), *c.wad);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-o", "OUT.wad", "IN.wad"});
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        Bytes out = ReadFile(dir.File("OUT.wad"));
        EXPECT_EQ(Lump(out, "MAP01", "REJECT"), c.reject);
        Bytes blockmap = Lump(out, "MAP01", "BLOCKMAP");
        EXPECT_EQ(blockmap == lumps.blockmap, c.blockmapKept);
        EXPECT_EQ(blockmap.empty(), c.blockmapEmpty);
    }
}
