// GL nodes in the file: where the lumps stand, replaced and never doubled, and stale ones removed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/wad_builder.h"

using namespace fixture;

namespace {

LevelSketch RoomWithPillar() {
    LevelSketch s;
    int room = s.Box(0, 0, 128, 64);
    s.Pillar(48, 16, 80, 48, room);
    return s;
}

std::vector<std::string> NamesOf(const Bytes& wad) {
    std::vector<std::string> names;
    for (const WadDirEntry& e : DirectoryOf(wad)) names.emplace_back(e.name, strnlen(e.name, 8));
    return names;
}

const std::vector<std::string> kLevelWithGl = {"MAP01",    "THINGS",  "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                               "SSECTORS", "NODES",   "SECTORS",  "REJECT",   "BLOCKMAP", "GL_MAP01",
                                               "GL_VERT",  "GL_SEGS", "GL_SSECT", "GL_NODES"};

struct FileRun {
    RunResult result;
    Bytes wad;
};

FileRun RunOn(TempDir& dir, const std::vector<std::string>& options) {
    std::vector<std::string> args = options;
    args.push_back("T.WAD");
    FileRun run{RunQuorbit(args, dir.Path()), {}};
    run.wad = ReadFile(dir.File("T.WAD"));
    return run;
}

} // namespace

// --gl puts the GL group after the level's other lumps; a second run finds
// it current and changes nothing, with or without --gl.
TEST(GlOutput, GroupFollowsTheLevelAndStaysWhileCurrent) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"),
              WadBuilder().Level("MAP01", RoomWithPillar()).Level("MAP02", RoomWithPillar()).Build());
    FileRun first = RunOn(dir, {"--gl"});
    ASSERT_EQ(first.result.status, 0) << first.result.err;
    std::vector<std::string> names = NamesOf(first.wad);
    std::vector<std::string> expected = kLevelWithGl;
    for (std::string name : kLevelWithGl)
        expected.push_back(name == "MAP01" ? "MAP02" : name == "GL_MAP01" ? "GL_MAP02" : name);
    EXPECT_EQ(names, expected);
    EXPECT_NE(first.result.out.find(", GL nodes (v2: 20 segs, 4 subsectors)"), std::string::npos) << first.result.out;
    EXPECT_EQ(first.result.out.find("error"), std::string::npos);

    for (std::vector<std::string> options : {std::vector<std::string>{"--gl"}, std::vector<std::string>{}}) {
        FileRun again = RunOn(dir, options);
        EXPECT_EQ(again.result.status, 0);
        EXPECT_EQ(again.wad, first.wad) << "a run over current GL nodes changes nothing";
        EXPECT_NE(again.result.out.find("No Levels needed updating"), std::string::npos) << again.result.out;
    }
}

// GL nodes already in the file are replaced in place, never doubled; the
// extended GL forms in SSECTORS take the place of the GL lumps.
TEST(GlOutput, OldGroupIsReplacedNotDoubled) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder()
                                     .Level("MAP01", RoomWithPillar())
                                     .Marker("GL_MAP01")
                                     .Lump("GL_VERT", {'g', 'N', 'd', '2'})
                                     .Lump("GL_SEGS", {})
                                     .Lump("GL_SSECT", {})
                                     .Lump("GL_NODES", {})
                                     .Lump("GL_PVS", {})
                                     .Build());
    FileRun v2 = RunOn(dir, {"--gl"});
    ASSERT_EQ(v2.result.status, 0) << v2.result.err;
    EXPECT_EQ(NamesOf(v2.wad), kLevelWithGl);

    FileRun extended = RunOn(dir, {"--gl", "--extended"});
    ASSERT_EQ(extended.result.status, 0) << extended.result.err;
    std::vector<std::string> inSubsectors(kLevelWithGl.begin(), kLevelWithGl.begin() + 11);
    EXPECT_EQ(NamesOf(extended.wad), inSubsectors);
    for (const WadDirEntry& e : DirectoryOf(extended.wad))
        if (std::string(e.name, strnlen(e.name, 8)) == "SSECTORS") {
            Bytes lump = LumpOf(extended.wad, e);
            EXPECT_EQ(std::string(lump.begin(), lump.begin() + 4), "XGLN");
        }
}

// Once the level's vertices or linedefs change, stored GL nodes name the
// wrong ones: a run without --gl removes them and says so.
TEST(GlOutput, StaleGroupIsRemovedWithANote) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", RoomWithPillar()).Build());
    ASSERT_EQ(RunOn(dir, {"--gl"}).result.status, 0);
    // The map edited: another room, as an editor saves it with the old GL lumps kept.
    Bytes built = ReadFile(dir.File("T.WAD"));
    LevelSketch edited = RoomWithPillar();
    int annex = edited.Box(200, 0, 264, 64);
    (void)annex;
    LevelLumps lumps = MakeLumps(edited);
    WadBuilder rebuilt;
    rebuilt.LevelWith("MAP01", lumps, {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"});
    for (const WadDirEntry& e : DirectoryOf(built)) {
        std::string name(e.name, strnlen(e.name, 8));
        if (name.rfind("GL_", 0) == 0) rebuilt.Lump(name, LumpOf(built, e));
    }
    WriteFile(dir.File("T.WAD"), rebuilt.Build());
    FileRun stale = RunOn(dir, {});
    ASSERT_EQ(stale.result.status, 0) << stale.result.err;
    std::vector<std::string> plain(kLevelWithGl.begin(), kLevelWithGl.begin() + 11);
    EXPECT_EQ(NamesOf(stale.wad), plain);
    EXPECT_NE(stale.result.err.find("MAP01: note: its GL nodes no longer matched the level and were removed"),
              std::string::npos)
        << stale.result.err;
}

// --gl-only leaves the normal node lumps empty and says what that means.
TEST(GlOutput, GlOnlyLeavesTheNormalNodesEmpty) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP01", RoomWithPillar()).Build());
    FileRun run = RunOn(dir, {"--gl-only"});
    ASSERT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(NamesOf(run.wad), kLevelWithGl);
    for (const WadDirEntry& e : DirectoryOf(run.wad)) {
        std::string name(e.name, strnlen(e.name, 8));
        if (name == "SEGS" || name == "SSECTORS" || name == "NODES") {
            EXPECT_EQ(e.size, 0u) << name;
        } else if (name == "VERTEXES") {
            EXPECT_EQ(e.size, 8u * 4) << "the level's own vertices";
        }
    }
    // Asked for, the note is the run's, on standard error.
    EXPECT_NE(run.result.err.find("quorbit: the levels have GL nodes only"), std::string::npos) << run.result.err;
}
