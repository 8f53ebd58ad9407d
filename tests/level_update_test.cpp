// Handing a built level's lumps to the archive: which entries are offered and
// when the level counts as changed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/node_formats.h"
#include "level/level_update.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/rewrite_check.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Levels are run through the real node builder and its lumps handed to UpdateLevel, after which
// the tests look at the archive's directory or at the saved file. The update itself only records:
// a lump with new bytes shows this offset in its entry, and Save writes the file. Tests that care
// about the stored result therefore save, read the file back and open it as a new archive. Running
// the same build and update on that second archive shows whether the result is stable.
constexpr int32_t kPending = -1; // the offset of an entry with recorded bytes

// strncpy pads a shorter name with NULs up to eight bytes, and writes no terminator for a name of
// eight or more.
LevelName NameOf(const char* text) {
    LevelName name;
    std::strncpy(name.text, text, 8);
    return name;
}

// Builds the level, optionally changes it as the compaction might, and updates it.
bool BuildAndUpdate(OpenedWad& wad, const char* levelName, const std::function<void(Level&)>& afterBuild = nullptr) {
    Level level(levelName, wad.Chain());
    NodeBuilder builder;
    builder.BuildNodes(level);
    // This has to run between the build and the update: the update must see the changed records,
    // and the Level is gone once this function returns.
    if (afterBuild) afterBuild(level);
    // Only the changed flag is passed on. Nothing is saved here, so a caller can look at the
    // pending entries first.
    return UpdateLevel(wad.Archive(), NameOf(levelName), level, TakeRebuiltLumps(builder)).changed;
}

LevelLumps Room(bool extraVertex = false) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    if (extraVertex) room.Vertex(500, 500); // no linedef uses it
    LevelLumps lumps = MakeLumps(room);
    // One seg record of filler makes SEGS differ from any build's result, so the first update of a
    // room has something to change.
    lumps.segs = Bytes(12, 0xEE); // never what a build gives
    return lumps;
}

// A copy, because the update edits the archive's entries in place.
std::vector<WadDirEntry> DirectoryOf(WadArchive& archive) {
    return {archive.Directory(), archive.Directory() + archive.LumpCount()};
}

// The count is compared first, which keeps the memcmp within both directories. The bytes cover
// offset, size and name, so a pending or moved entry shows as well.
bool SameEntries(WadArchive& archive, const std::vector<WadDirEntry>& before) {
    return before.size() == archive.LumpCount() &&
           std::memcmp(archive.Directory(), before.data(), before.size() * sizeof(WadDirEntry)) == 0;
}

} // namespace

TEST(LevelUpdate, RebuildingASavedLevelChangesNothing) {
    Bytes saved;
    {
        OpenedWad wad(WadBuilder().Level("E1M1", Room(true)).Build());
        // The first update must report a change, or the unchanged second one would prove nothing.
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
    // The entry is looked up before the update and read after it. The level has all ten lumps, so
    // no entry is inserted and the pointer still names VERTEXES.
    const WadDirEntry* vertexes = wad.Archive().FindEntry("VERTEXES");
    EXPECT_TRUE(BuildAndUpdate(wad, "E1M1"));
    EXPECT_EQ(vertexes->offset, kPending);
    // The room has the box's four corners and one unused vertex, 20 bytes at 4 each. Dropping the
    // unused one changes the size.
    EXPECT_NE(vertexes->size, 5u * 4);
}

// Several lump names, such as LINEDEFS and BLOCKMAP, fill all eight bytes without a NUL, hence the
// bounded length.
std::vector<std::string> EntryNames(const Bytes& wad) {
    std::vector<std::string> names;
    for (const WadDirEntry& e : fixture::DirectoryOf(wad)) names.emplace_back(e.name, strnlen(e.name, 8));
    return names;
}

const std::vector<std::string> kStandard = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                            "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

// Joins the parts in order, so an expected directory can be written as markers, kStandard and
// surrounding lumps.
std::vector<std::string> Names(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// After the update and a save, a level stands in the standard order: the
// missing lumps inserted, the misplaced ones moved with their bytes, its other
// lumps after BLOCKMAP as they were; other levels and lumps outside the
// levels keep their order and bytes. A second update changes nothing.
TEST(LevelUpdate, LevelComesOutInTheStandardOrder) {
    const std::vector<std::string> geometryOnly = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    const std::vector<std::string> some = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES",
                                           "SSECTORS", "SECTORS",  "REJECT"};
    const std::vector<std::string> shuffled = {"SECTORS",  "NODES",    "THINGS", "SSECTORS", "REJECT",
                                               "LINEDEFS", "BLOCKMAP", "SEGS",   "VERTEXES", "SIDEDEFS"};
    const std::vector<std::string> noThings = {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    // The changed list holds what ChangedLumps reports, with "(new)" for an inserted lump. A lump
    // that only moved is not listed: with all ten out of order, just SEGS and SSECTORS appear. In
    // the second case SSECTORS was already there, so it is listed without the mark.
    struct Case {
        const char* what;
        Bytes wad;
        const char* level;
        std::vector<std::string> names; // the whole directory afterwards
        std::vector<std::string> changed;
    } cases[] = {
        {"none of the five",
         WadBuilder().LevelWith("MAP01", Room(), geometryOnly).Build(),
         "MAP01",
         Names({{"MAP01"}, kStandard}),
         {"MAP01/SEGS (new)", "MAP01/SSECTORS (new)", "MAP01/NODES (new)", "MAP01/REJECT (new)",
          "MAP01/BLOCKMAP (new)"}},
        {"some of them, with lumps around the level",
         WadBuilder().Lump("PLAYPAL", {1, 2}).LevelWith("MAP01", Room(), some).Lump("SCRIPTS", {3}).Build(),
         "MAP01",
         Names({{"PLAYPAL", "MAP01"}, kStandard, {"SCRIPTS"}}),
         {"MAP01/SEGS (new)", "MAP01/SSECTORS", "MAP01/NODES (new)", "MAP01/BLOCKMAP (new)"}},
        {"all ten out of order",
         WadBuilder().LevelWith("E1M1", Room(), shuffled).Build(),
         "E1M1",
         Names({{"E1M1"}, kStandard}),
         {"E1M1/SEGS", "E1M1/SSECTORS"}},
        {"only the first of two levels needs insertion",
         WadBuilder().LevelWith("MAP01", Room(), noThings).Level("MAP02", Room()).Build(),
         "MAP01",
         Names({{"MAP01"}, kStandard, {"MAP02"}, kStandard}),
         {"MAP01/THINGS (new)", "MAP01/SEGS (new)", "MAP01/SSECTORS (new)", "MAP01/NODES (new)", "MAP01/REJECT (new)",
          "MAP01/BLOCKMAP (new)"}},
        {"only the second of two levels needs insertion",
         WadBuilder().Level("MAP01", Room()).LevelWith("MAP02", Room(), geometryOnly).Build(),
         "MAP02",
         Names({{"MAP01"}, kStandard, {"MAP02"}, kStandard}),
         {"MAP02/SEGS (new)", "MAP02/SSECTORS (new)", "MAP02/NODES (new)", "MAP02/REJECT (new)",
          "MAP02/BLOCKMAP (new)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes after;
        {
            OpenedWad wad(c.wad);
            EXPECT_TRUE(BuildAndUpdate(wad, c.level));
            ASSERT_EQ(wad.Archive().Save(), 0);
            after = ReadFile(wad.FileName());
        }
        EXPECT_EQ(EntryNames(after), c.names);
        // An empty string means no fault was found between the file before and after.
        EXPECT_EQ(RewriteFault(c.wad, after), "");
        EXPECT_EQ(ChangedLumps(c.wad, after), c.changed);

        OpenedWad again(after);
        std::vector<WadDirEntry> before = DirectoryOf(again.Archive());
        EXPECT_FALSE(BuildAndUpdate(again, c.level));
        EXPECT_TRUE(SameEntries(again.Archive(), before));
        // Saving after an update that changed nothing must give back the same file, byte for byte.
        ASSERT_EQ(again.Archive().Save(), 0);
        EXPECT_EQ(ReadFile(again.FileName()), after);
    }
}

TEST(LevelUpdate, RenumberedLineDefsAreOfferedWhole) {
    LevelLumps room = Room();
    room.lineDefs.push_back(0x5A); // a stray byte past the last record is kept
    OpenedWad wad(WadBuilder().Level("E1M1", room).Build());
    const WadDirEntry* lineDefs = wad.Archive().FindEntry("LINEDEFS");
    Bytes expected;
    // Swapping the ends of linedef 0 stands for any edit of the records after the build. The
    // expected bytes are copied here, while the Level exists, and by lineDefsSize rather than by
    // count, so the stray byte is included: 4 * 14 + 1 = 57.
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
    // The result is ignored because the filler SEGS changes anyway. This room has no unused
    // vertex, so no linedef is renumbered and its entry must stay as it was, offset included.
    BuildAndUpdate(wad, "E1M1");
    EXPECT_EQ(0, std::memcmp(lineDefs, &before, sizeof before));
}

TEST(LevelUpdate, SavedLineDefsStillNameTheirOwnPoints) {
    LevelSketch room;
    room.Vertex(500, 500); // unused and first: every used vertex moves down by one
    room.Box(0, 0, 64, 64);
    room.Vertex(-500, 500);
    OpenedWad wad(WadBuilder().Level("E1M1", MakeLumps(room)).Build());
    // Of the six vertices the box uses 1 to 4, which become 0 to 3. A linedef that kept its old
    // numbers would name the wrong corner.
    EXPECT_TRUE(BuildAndUpdate(wad, "E1M1"));
    ASSERT_EQ(wad.Archive().Save(), 0);

    OpenedWad saved(ReadFile(wad.FileName()));
    Level level("E1M1", saved.Chain());
    ASSERT_EQ(level.lineDefCount, room.lineDefs.size());
    for (size_t i = 0; i < room.lineDefs.size(); ++i) {
        SCOPED_TRACE(i);
        const WadLineDef& before = room.lineDefs[i];
        const WadLineDef& after = level.LineDefs()[i];
        // Both ends are checked against the vertex count first, because they index Vertices() just
        // below.
        ASSERT_LT(static_cast<uint32_t>(after.start), level.vertexCount);
        ASSERT_LT(static_cast<uint32_t>(after.end), level.vertexCount);
        // Coordinates are compared and not indices, since the renumbering is meant to change the
        // indices.
        EXPECT_EQ(level.Vertices()[after.start].x, room.vertices[before.start].x);
        EXPECT_EQ(level.Vertices()[after.start].y, room.vertices[before.start].y);
        EXPECT_EQ(level.Vertices()[after.end].x, room.vertices[before.end].x);
        EXPECT_EQ(level.Vertices()[after.end].y, room.vertices[before.end].y);
    }
}
