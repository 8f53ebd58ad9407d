// Handing a built level's lumps to the archive: which entries are offered and
// when the level counts as changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "level/level_update.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/opened_wad.h"

using namespace fixture;

namespace {

constexpr int32_t kPending = -1; // the offset of an entry with recorded bytes

LevelName NameOf(const char* text) {
    LevelName name;
    std::strncpy(name.text, text, 8);
    return name;
}

// Builds the level, optionally changes it as the compaction might, and updates it.
bool BuildAndUpdate(OpenedWad& wad, const char* levelName,
                    const std::function<void(Level&)>& afterBuild = nullptr) {
    Level level(levelName, wad.Chain());
    NodeBuilder builder;
    builder.BuildNodes(level);
    if (afterBuild) afterBuild(level);
    return UpdateLevel(wad.Archive(), NameOf(levelName), level, builder.TakeRebuiltLumps());
}

LevelLumps Room(bool extraVertex = false) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    if (extraVertex) room.Vertex(500, 500); // no linedef uses it
    LevelLumps lumps = MakeLumps(room);
    lumps.segs = Bytes(12, 0xEE); // never what a build gives
    return lumps;
}

std::vector<WadDirEntry> DirectoryOf(WadArchive& archive) {
    return {archive.Directory(), archive.Directory() + archive.LumpCount()};
}

bool SameEntries(WadArchive& archive, const std::vector<WadDirEntry>& before) {
    return before.size() == archive.LumpCount() &&
           std::memcmp(archive.Directory(), before.data(), before.size() * sizeof(WadDirEntry)) == 0;
}

} // namespace

TEST(LevelUpdate, RebuildingASavedLevelChangesNothing) {
    Bytes saved;
    {
        OpenedWad wad(WadBuilder().Level("E1M1", Room(true)).Build());
        EXPECT_TRUE(BuildAndUpdate(wad, "E1M1"));
        ASSERT_EQ(wad.Archive().Save(), 0);
        saved = ReadFile(wad.FileName());
    }
    OpenedWad again(saved);
    std::vector<WadDirEntry> before = DirectoryOf(again.Archive());
    EXPECT_FALSE(BuildAndUpdate(again, "E1M1"));
    EXPECT_TRUE(SameEntries(again.Archive(), before));
}

TEST(LevelUpdate, VertexesOfAnotherSizeAreRecorded) {
    OpenedWad wad(WadBuilder().Level("E1M1", Room(true)).Build());
    const WadDirEntry* vertexes = wad.Archive().FindEntry("VERTEXES");
    EXPECT_TRUE(BuildAndUpdate(wad, "E1M1"));
    EXPECT_EQ(vertexes->offset, kPending);
    EXPECT_NE(vertexes->size, 5u * 4);
}

// Entries m+1 .. m+9 after the marker belong to the level; others are never touched.
TEST(LevelUpdate, OnlyEntriesWithinTheNineAfterTheMarkerAreOffered) {
    const std::vector<std::string> vertexesLast = {"THINGS", "LINEDEFS", "SIDEDEFS", "SEGS",    "SSECTORS",
                                                   "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP", "VERTEXES"};
    const std::vector<std::string> noRejectOrBlockmap = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                                         "SEGS",   "SSECTORS", "NODES",    "SECTORS"};
    const std::vector<std::string> neverBuilt = {"THINGS",  "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                                 "SECTORS", "REJECT",   "BLOCKMAP"};
    const std::vector<std::string> noThings = {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                               "SSECTORS", "NODES",    "SECTORS"};
    const std::vector<std::string> geometryOnly = {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    struct Case {
        const char* what;
        Bytes wad;
        const char* level;
        std::vector<size_t> recorded; // directory positions that must get new bytes
        std::vector<size_t> kept;     // directory positions that must stay as they are
    } cases[] = {
        {"VERTEXES at m+10", WadBuilder().LevelWith("E1M1", Room(true), vertexesLast).Build(), "E1M1", {4}, {10}},
        // The range ends with the directory rather than finding nothing.
        {"last level without REJECT and BLOCKMAP",
         WadBuilder().Level("MAP01", Room()).LevelWith("MAP02", Room(), noRejectOrBlockmap).Build(), "MAP02",
         {16}, {5}},
        {"level never built between two built ones",
         WadBuilder().Level("MAP01", Room()).LevelWith("MAP02", Room(), neverBuilt).Level("MAP03", Room()).Build(),
         "MAP02", {}, {5, 6, 7, 24, 25, 26}},
        // MAP03's SEGS lies within nine entries of MAP02's marker.
        {"level never built before a level's SEGS",
         WadBuilder()
             .Level("MAP01", Room())
             .LevelWith("MAP02", Room(), geometryOnly)
             .LevelWith("MAP03", Room(), noThings)
             .Build(),
         "MAP02", {}, {20, 21, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedWad wad(c.wad);
        std::vector<WadDirEntry> before = DirectoryOf(wad.Archive());
        bool result = BuildAndUpdate(wad, c.level);
        EXPECT_TRUE(result || c.recorded.empty());
        for (size_t i : c.recorded) EXPECT_EQ(wad.Archive().Directory()[i].offset, kPending) << "entry " << i;
        for (size_t i : c.kept)
            EXPECT_EQ(0, std::memcmp(&wad.Archive().Directory()[i], &before[i], sizeof(WadDirEntry)))
                << "entry " << i;
    }
}

TEST(LevelUpdate, RenumberedLineDefsAreOfferedWhole) {
    LevelLumps room = Room();
    room.lineDefs.push_back(0x5A); // a stray byte past the last record is kept
    OpenedWad wad(WadBuilder().Level("E1M1", room).Build());
    const WadDirEntry* lineDefs = wad.Archive().FindEntry("LINEDEFS");
    Bytes expected;
    EXPECT_TRUE(BuildAndUpdate(wad, "E1M1", [&](Level& level) {
        std::swap(level.LineDefs()[0].start, level.LineDefs()[0].end);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(level.LineDefs());
        expected.assign(bytes, bytes + level.lineDefsSize);
    }));
    EXPECT_EQ(lineDefs->offset, kPending);
    ASSERT_EQ(lineDefs->size, 4u * 14 + 1);
    ASSERT_EQ(wad.Archive().Save(), 0);

    OpenedWad saved(ReadFile(wad.FileName()));
    uint32_t size = 0;
    LumpBuffer stored = saved.Archive().ReadNamedLump("LINEDEFS", &size);
    EXPECT_EQ(Bytes(stored.get(), stored.get() + size), expected);
}

TEST(LevelUpdate, UnchangedLineDefsAreNotRecorded) {
    OpenedWad wad(WadBuilder().Level("E1M1", Room()).Build());
    const WadDirEntry* lineDefs = wad.Archive().FindEntry("LINEDEFS");
    WadDirEntry before = *lineDefs;
    BuildAndUpdate(wad, "E1M1");
    EXPECT_EQ(0, std::memcmp(lineDefs, &before, sizeof before));
}

TEST(LevelUpdate, SavedLineDefsStillNameTheirOwnPoints) {
    LevelSketch room;
    room.Vertex(500, 500); // unused and first: every used vertex moves down by one
    room.Box(0, 0, 64, 64);
    room.Vertex(-500, 500);
    OpenedWad wad(WadBuilder().Level("E1M1", MakeLumps(room)).Build());
    EXPECT_TRUE(BuildAndUpdate(wad, "E1M1"));
    ASSERT_EQ(wad.Archive().Save(), 0);

    OpenedWad saved(ReadFile(wad.FileName()));
    Level level("E1M1", saved.Chain());
    ASSERT_EQ(level.lineDefCount, room.lineDefs.size());
    for (size_t i = 0; i < room.lineDefs.size(); ++i) {
        SCOPED_TRACE(i);
        const WadLineDef& before = room.lineDefs[i];
        const WadLineDef& after = level.LineDefs()[i];
        ASSERT_LT(static_cast<uint32_t>(after.start), level.vertexCount);
        ASSERT_LT(static_cast<uint32_t>(after.end), level.vertexCount);
        EXPECT_EQ(level.Vertices()[after.start].x, room.vertices[before.start].x);
        EXPECT_EQ(level.Vertices()[after.start].y, room.vertices[before.start].y);
        EXPECT_EQ(level.Vertices()[after.end].x, room.vertices[before.end].x);
        EXPECT_EQ(level.Vertices()[after.end].y, room.vertices[before.end].y);
    }
}
