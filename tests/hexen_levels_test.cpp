// Hexen-format levels: their records kept byte for byte, the same nodes as the DOOM format, and the bad-input rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "level/level_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

// The bytes of a level's lump in a file; empty when there is none.
Bytes LumpIn(const Bytes& wad, const std::string& level, const std::string& lump) {
    std::vector<WadDirEntry> dir = DirectoryOf(wad);
    // The flag makes the search start at the wanted level's marker, and the first match after it
    // is returned. When MAP01 and MAP02 both hold LINEDEFS, a search for MAP02's passes over the
    // first one because the flag is still false.
    bool inLevel = false;
    for (const WadDirEntry& e : dir) {
        // A name fills up to 8 bytes and has a terminator only when it is shorter: THINGS gives 6
        // characters, while BEHAVIOR and LINEDEFS use all 8. Without the bound the read would run
        // on into whatever follows the name.
        std::string name(e.name, strnlen(e.name, 8));
        if (name == level)
            inLevel = true;
        else if (inLevel && name == lump)
            return LumpOf(wad, e);
    }
    // A lump of zero length gives the same result as a missing one, so tests that need to know the
    // difference look at NamesOf or check for emptiness first.
    return {};
}

// Order and repeats are kept, so comparing the result with a full list checks at once that no lump
// is missing, added, doubled or moved.
std::vector<std::string> NamesOf(const Bytes& wad) {
    std::vector<std::string> names;
    for (const WadDirEntry& e : DirectoryOf(wad)) names.emplace_back(e.name, strnlen(e.name, 8));
    return names;
}

// Runs the program in place on the file and returns the file afterwards.
Bytes Rebuilt(const Bytes& wad, RunResult* run = nullptr) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    // The program is given "t" while the file is T.WAD, so each run also relies on it to supply
    // the extension and to match the name without regard to case.
    RunResult result = RunQuorbit({"t"}, dir.Path());
    // ASSERT cannot be used in a function that returns a value. After a failed run the file is
    // still read and returned, and the caller's own checks go on from there.
    EXPECT_EQ(result.status, 0) << result.err;
    if (run) *run = result;
    return ReadFile(dir.File("T.WAD"));
}

// A room with a platform and a pillar; a vertex no line uses comes first, so
// the compaction renumbers every reference.
HexenSketch RoomWithEverySpecial() {
    HexenSketch level;
    level.geometry.Vertex(900, 900);
    int room = level.geometry.Box(0, 0, 256, 256);
    level.geometry.Platform(32, 32, 96, 96, room);
    level.geometry.Pillar(160, 160, 192, 192, room);
    // Every byte of every record other than the vertex fields distinct.
    for (size_t i = 0; i < level.geometry.lineDefs.size(); ++i) {
        // The index is worked into each field: linedef 3 gets flags 0x0203, special 83 and the
        // values 13, 23 and 33. A byte moved to another field or another record therefore shows
        // up.
        int n = static_cast<int>(i);
        level.geometry.lineDefs[i].flags = static_cast<int16_t>(0x0200 | n);
        level.Special(n, 80 + n, 10 + n, 20 + n, 30 + n);
    }
    level.Thing(1, 128, 200, 90);
    level.Thing(2001, 64, 200, 45);
    // The second thing gets values in the fields that DOOM things do not have, so a THINGS lump
    // cut down to the shorter layout could not pass.
    level.things.back().id = 7;
    level.things.back().z = 16;
    level.things.back().special = 80;
    level.things.back().args[0] = 3;
    return level;
}

} // namespace

TEST(HexenLevels, RecordsKeepEveryByteButTheRenumberedVertices) {
    HexenSketch sketch = RoomWithEverySpecial();
    LevelLumps lumps = MakeHexenLumps(sketch);
    const Bytes scripts = {'s', 'c', 'r', 'i', 'p', 't', ' ', '1'};
    Bytes behavior = EmptyBehavior();
    behavior.push_back(0x5A); // a byte past the directory is as much the lump's as any
    WadBuilder wad;
    HexenLevel(wad, "MAP01", lumps, behavior, scripts);
    Bytes after = Rebuilt(wad.Build());

    EXPECT_EQ(NamesOf(after),
              (std::vector<std::string>{"MAP01", "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                                        "NODES", "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"}));
    EXPECT_EQ(LumpIn(after, "MAP01", "THINGS"), lumps.things);
    EXPECT_EQ(LumpIn(after, "MAP01", "BEHAVIOR"), behavior);
    EXPECT_EQ(LumpIn(after, "MAP01", "SCRIPTS"), scripts);

    Bytes lines = LumpIn(after, "MAP01", "LINEDEFS");
    // The loop reads both lumps at the same offsets, so it must not start unless their sizes
    // agree.
    ASSERT_EQ(lines.size(), lumps.lineDefs.size());
    Bytes vertexes = LumpIn(after, "MAP01", "VERTEXES");
    const auto* oldVertices = reinterpret_cast<const WadVertex*>(lumps.vertexes.data());
    for (size_t i = 0; i < lines.size() / sizeof(WadHexenLineDef); ++i) {
        SCOPED_TRACE("linedef " + std::to_string(i));
        WadHexenLineDef before, now;
        // The records are copied out because a byte buffer promises no alignment for them.
        std::memcpy(&before, lumps.lineDefs.data() + i * sizeof before, sizeof before);
        std::memcpy(&now, lines.data() + i * sizeof now, sizeof now);
        // Vertex 0 was dropped, so every reference moved down by one.
        EXPECT_EQ(now.start, before.start - 1);
        EXPECT_EQ(now.end, before.end - 1);
        // The first 4 bytes are the two vertex numbers, checked above. The other 12 of the 16 must
        // be untouched.
        EXPECT_EQ(0, std::memcmp(lines.data() + i * sizeof now + 4, lumps.lineDefs.data() + i * sizeof now + 4,
                                 sizeof now - 4));
        // This guards the read below. The coordinates then show that the new number still leads to
        // the same point: lowering the numbers without dropping the vertex from VERTEXES would
        // pass the checks above but fail here.
        ASSERT_LT(size_t{now.start} * sizeof(WadVertex), vertexes.size());
        WadVertex v;
        std::memcpy(&v, vertexes.data() + size_t{now.start} * sizeof v, sizeof v);
        EXPECT_EQ(v.x, oldVertices[before.start].x);
        EXPECT_EQ(v.y, oldVertices[before.start].y);
    }
}

TEST(HexenLevels, SameGeometryGivesTheSameLumpsInBothFormats) {
    // Unbuilt, as an editor saves them: every lump the build makes is inserted.
    const std::vector<std::string> saved = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        LevelSketch hall = MakeHall(6, seed);
        hall.Vertex(-900, -900); // unused, and last: nothing renumbered
        LevelLumps lumps = MakeLumps(hall);
        Bytes doom = Rebuilt(WadBuilder().LevelWith("MAP01", lumps, saved).Build());
        WadBuilder hexen;
        const Bytes scripts = {'/', '/'};
        Bytes hexenAfter =
            Rebuilt(HexenLevelWith(hexen, "MAP01", HexenFromDoom(lumps), saved, EmptyBehavior(), scripts).Build());
        EXPECT_EQ(NamesOf(hexenAfter),
                  (std::vector<std::string>{"MAP01", "THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS",
                                            "NODES", "SECTORS", "REJECT", "BLOCKMAP", "BEHAVIOR", "SCRIPTS"}));
        EXPECT_EQ(LumpIn(hexenAfter, "MAP01", "BEHAVIOR"), EmptyBehavior());
        EXPECT_EQ(LumpIn(hexenAfter, "MAP01", "SCRIPTS"), scripts);
        // LINEDEFS and THINGS are left out because their records differ in size between the
        // formats, 14 against 16 bytes and 10 against 20.
        for (const char* lump :
             {"VERTEXES", "SEGS", "SSECTORS", "NODES", "REJECT", "BLOCKMAP", "SECTORS", "SIDEDEFS"}) {
            SCOPED_TRACE(lump);
            Bytes built = LumpIn(doom, "MAP01", lump);
            // Two missing lumps would compare equal, so the DOOM side must be shown to hold
            // something first.
            EXPECT_FALSE(built.empty());
            EXPECT_EQ(LumpIn(hexenAfter, "MAP01", lump), built);
        }
    }
}

// BLOCKMAP and REJECT come from the geometry alone, whatever the records'
// layout; a Hexen level without them gets the same as its DOOM twin, and
// its BEHAVIOR stays right after BLOCKMAP.
TEST(HexenLevels, MissingBlockmapAndRejectAreTheSameInBothFormats) {
    LevelSketch hall = MakeHall(6, 3);
    HexenSketch sketch;
    sketch.geometry = hall;
    LevelLumps hexenLumps = MakeHexenLumps(sketch);
    LevelLumps doomLumps = MakeLumps(hall);
    // The loop goes over pointers so that the lumps themselves are emptied and not copies. This
    // has to come before the files are put together.
    for (LevelLumps* lumps : {&hexenLumps, &doomLumps}) {
        lumps->blockmap.clear();
        lumps->reject.clear();
    }
    Bytes doom = Rebuilt(WadBuilder().Level("MAP01", doomLumps).Build());
    WadBuilder hexen;
    Bytes hexenAfter = Rebuilt(HexenLevel(hexen, "MAP01", hexenLumps).Build());
    for (const char* lump : {"BLOCKMAP", "REJECT"}) {
        SCOPED_TRACE(lump);
        Bytes built = LumpIn(doom, "MAP01", lump);
        EXPECT_FALSE(built.empty());
        EXPECT_EQ(LumpIn(hexenAfter, "MAP01", lump), built);
    }
    std::vector<std::string> names = NamesOf(hexenAfter);
    // The marker counts as entry 0, which puts BLOCKMAP at 10 and BEHAVIOR at 11, so 12 names are
    // needed before indexing.
    ASSERT_GE(names.size(), 12u);
    EXPECT_EQ(names[10], "BLOCKMAP");
    EXPECT_EQ(names[11], "BEHAVIOR");
}

// Both levels come from one sketch, so any difference in their nodes can only come from the format
// or from state carried over from the first level to the second.
TEST(HexenLevels, DoomAndHexenLevelsInOneFile) {
    LevelSketch room;
    int outer = room.Box(0, 0, 256, 256);
    room.Platform(64, 64, 128, 128, outer);
    WadBuilder wad;
    wad.Level("MAP01", room);
    HexenLevel(wad, "MAP02", room);
    Bytes before = wad.Build();
    RunResult run;
    Bytes after = Rebuilt(before, &run);
    EXPECT_NE(run.out.find("  MAP01: "), std::string::npos);
    EXPECT_NE(run.out.find("  MAP02: "), std::string::npos);
    EXPECT_NE(run.out.find("2 Levels processed"), std::string::npos) << run.out;
    // Each keeps its own record size, and both get the same nodes.
    EXPECT_EQ(LumpIn(after, "MAP01", "LINEDEFS").size(), room.lineDefs.size() * sizeof(WadLineDef));
    EXPECT_EQ(LumpIn(after, "MAP02", "LINEDEFS").size(), room.lineDefs.size() * sizeof(WadHexenLineDef));
    // No vertex is dropped here, so unlike in the test with the unused vertex the linedefs must
    // come back without a single changed byte.
    EXPECT_EQ(LumpIn(after, "MAP02", "LINEDEFS"), LumpIn(before, "MAP02", "LINEDEFS"));
    EXPECT_EQ(LumpIn(after, "MAP02", "NODES"), LumpIn(after, "MAP01", "NODES"));
    EXPECT_EQ(LumpIn(after, "MAP02", "SEGS"), LumpIn(after, "MAP01", "SEGS"));
}

TEST(HexenLevels, BadInputIsNamed) {
    // Every case starts from a fresh room of four linedefs, four vertices and one sector and
    // applies one piece of damage, so the expected message has a single cause.
    auto lumpsWith = [](auto damage) {
        HexenSketch room;
        room.geometry.Box(0, 0, 64, 64);
        LevelLumps lumps = MakeHexenLumps(room);
        damage(lumps);
        WadBuilder wad;
        return HexenLevel(wad, "MAP01", lumps).Build();
    };
    // The offset is counted in bytes within the record: field end of linedef 2 lies at 2 * 16 + 2
    // = 34.
    auto lineField = [](LevelLumps& l, size_t line, size_t offset, uint16_t value) {
        std::memcpy(l.lineDefs.data() + line * sizeof(WadHexenLineDef) + offset, &value, sizeof value);
    };
    // The fault is the exact text expected from CheckLevel, and an empty one means that the level
    // is accepted.
    struct Case {
        const char* what;
        Bytes wad;
        std::string fault;
    } cases[] = {
        {"sound", lumpsWith([](LevelLumps&) {}), ""},
        {"LINEDEFS of 14-byte records", lumpsWith([](LevelLumps& l) { l.lineDefs.resize(4 * sizeof(WadLineDef)); }),
         "the level's LINEDEFS lump holds 56 bytes, no whole number of the Hexen format's 16-byte records"},
        {"THINGS with a stray tail", lumpsWith([](LevelLumps& l) { l.things.resize(l.things.size() + 10); }),
         "the level's THINGS lump holds 30 bytes, no whole number of the Hexen format's 20-byte records"},
        {"missing vertex", lumpsWith([&](LevelLumps& l) { lineField(l, 2, offsetof(WadHexenLineDef, end), 99); }),
         "linedef 2 refers to vertex 99, but VERTEXES holds 4"},
        {"missing sidedef",
         lumpsWith([&](LevelLumps& l) { lineField(l, 3, offsetof(WadHexenLineDef, leftSide), 4); }),
         "linedef 3 refers to sidedef 4, but SIDEDEFS holds 4"},
        {"no right sidedef",
         lumpsWith([&](LevelLumps& l) { lineField(l, 1, offsetof(WadHexenLineDef, rightSide), 0xFFFF); }),
         "linedef 1 has no right sidedef"},
        {"missing sector", lumpsWith([](LevelLumps& l) { l.sectors.clear(); }),
         "sidedef 0 refers to sector 0, but SECTORS holds 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedWad opened(c.wad);
        Level level("MAP01", opened.Chain());
        // The level must count as Hexen in spite of the damage, since the record sizes named in
        // the messages depend on it. Cut to 56 bytes, LINEDEFS would be four whole DOOM records
        // but is three and a half Hexen ones.
        EXPECT_TRUE(level.hasBehavior);
        EXPECT_EQ(CheckLevel(level), c.fault);
    }
}

// The text holds no vertices or lines at all, so this covers a level without geometry, next to an
// ordinary one in the same file.
TEST(HexenLevels, TextFormatLevelGetsItsNodesAndKeepsItsText) {
    const std::string text = "namespace = \"zdoom\";\n";
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    Bytes wad = WadBuilder()
                    .Marker("MAP01")
                    .Lump("TEXTMAP", Bytes(text.begin(), text.end()))
                    .Lump("ZNODES", {})
                    .Lump("ENDMAP", {})
                    .Level("MAP02", room)
                    .Build();
    TempDir dir;
    WriteFile(dir.File("T.WAD"), wad);
    RunResult run = RunQuorbit({"t"}, dir.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    Bytes after = ReadFile(dir.File("T.WAD"));
    // The ZNODES entry is already there, so the run must fill it in place without adding or moving
    // any entry.
    EXPECT_EQ(NamesOf(after), NamesOf(wad));
    for (const char* lump : {"TEXTMAP", "ENDMAP"})
        EXPECT_EQ(LumpIn(after, "MAP01", lump), LumpIn(wad, "MAP01", lump));
    // ZNODES went in empty, so whatever it holds now was written by the run. The size is checked
    // before its first four bytes are read as the signature.
    Bytes nodes = LumpIn(after, "MAP01", "ZNODES");
    ASSERT_GE(nodes.size(), 4u);
    EXPECT_EQ(std::string(nodes.begin(), nodes.begin() + 4), "XGL3");
}
