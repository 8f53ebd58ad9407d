// The checks that keep damaged or foreign level data away from the builder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "level/level_check.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// One square room: 4 vertices, 4 one-sided linedefs, 4 sidedefs, 1 sector.
LevelLumps RoomWith(const std::function<void(LevelSketch&)>& damage) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    // The callback runs once the box is in place, so a case can overwrite records 0 to 3 of the
    // room or append new ones, and before MakeLumps, so the change ends up in the lumps
    // themselves.
    damage(room);
    return MakeLumps(room);
}

// Wraps the changed room in a WAD whose only level is E1M1, the name CheckOf looks up. An empty
// callback gives the undamaged room.
Bytes E1M1With(const std::function<void(LevelSketch&)>& damage) {
    return WadBuilder().Level("E1M1", RoomWith(damage)).Build();
}

// The room with SECTORS grown to `count` records (and no REJECT to match).
Bytes E1M1WithSectors(int count) {
    LevelLumps lumps = RoomWith([](LevelSketch&) {});
    // The count is widened to size_t before the multiplication. The four sidedefs still name
    // sector 0, which stays in place, so a larger count breaks no reference: at 65537 sectors the
    // number of records is the only thing left to report.
    lumps.sectors.resize(static_cast<size_t>(count) * sizeof(WadSector));
    lumps.reject.clear();
    return WadBuilder().Level("E1M1", lumps).Build();
}

// Runs a case the way a real level is met: the bytes are opened as a WAD, the level is found by
// name through the chain, then checked. The result is the text of the first fault, or an empty
// string when there is none.
std::string CheckOf(const Bytes& wad) {
    // Held in a named local declared ahead of the level, so the archive outlives both the level
    // read through its chain and the check.
    OpenedWad opened(wad);
    Level level("E1M1", opened.Chain());
    return CheckLevel(level);
}

// Linedefs that are all the same valid line of the room.
LevelLumps RoomWithLineDefs(size_t count) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    // The box's own four linedefs stay and the rest are copies of linedef 0, so a count of 65536
    // means 65532 copies. Copies share linedef 0's vertices and sidedef, so VERTEXES and SIDEDEFS
    // stay at 4 records and each reference stays in range however large the count.
    room.lineDefs.resize(count, room.lineDefs[0]);
    return MakeLumps(room);
}

} // namespace

// Each case is a whole WAD paired with the exact message expected, and an empty message means the
// level must pass. For example, setting the end of linedef 1 to 900 in a room with vertices 0 to 3
// must name the linedef, the index 900 and the 4 vertices held.
TEST(LevelCheck, FirstFaultIsNamedExactly) {
    const std::vector<std::string> withoutSides = {"THINGS", "LINEDEFS", "VERTEXES", "SECTORS"};
    struct Case {
        const char* what;
        Bytes wad;
        std::string fault;
    } cases[] = {
        {"sound", E1M1With([](LevelSketch&) {}), ""},
        {"end vertex beyond VERTEXES", E1M1With([](LevelSketch& s) { s.lineDefs[1].end = 900; }),
         "linedef 1 refers to vertex 900, but VERTEXES holds 4"},
        // Indices are unsigned: what used to read as -1 is vertex 65535.
        {"start vertex 0xFFFF", E1M1With([](LevelSketch& s) { s.lineDefs[0].start = 0xFFFF; }),
         "linedef 0 refers to vertex 65535, but VERTEXES holds 4"},
        {"no right sidedef", E1M1With([](LevelSketch& s) { s.lineDefs[2].rightSide = kNoSideDef; }),
         "linedef 2 has no right sidedef"},
        {"right sidedef beyond SIDEDEFS", E1M1With([](LevelSketch& s) { s.lineDefs[2].rightSide = 4; }),
         "linedef 2 refers to sidedef 4, but SIDEDEFS holds 4"},
        {"left sidedef beyond SIDEDEFS", E1M1With([](LevelSketch& s) { s.lineDefs[3].leftSide = 7; }),
         "linedef 3 refers to sidedef 7, but SIDEDEFS holds 4"},
        {"left sidedef 0xFFFE, one short of none", E1M1With([](LevelSketch& s) { s.lineDefs[3].leftSide = 0xFFFE; }),
         "linedef 3 refers to sidedef 65534, but SIDEDEFS holds 4"},
        {"linedef faults come before sidedef faults", E1M1With([](LevelSketch& s) {
             // On its own this would be reported as sidedef 0 naming sector 5 where SECTORS holds
             // 1. Sidedef 0 has a lower index than the damaged linedef 3, so the expected message
             // shows that faults are ordered by kind of record, not by index.
             s.sideDefs[0].sector = 5;
             // The vertices are numbered 0 to 3, so 4 is the smallest index out of range and
             // catches a bound that is off by one.
             s.lineDefs[3].end = 4;
         }),
         "linedef 3 refers to vertex 4, but VERTEXES holds 4"},
        {"sector beyond SECTORS", E1M1With([](LevelSketch& s) { s.sideDefs[3].sector = 1; }),
         "sidedef 3 refers to sector 1, but SECTORS holds 1"},
        {"unused sidedef is checked too", E1M1With([](LevelSketch& s) { s.Side(0xFFFD); }),
         "sidedef 4 refers to sector 65533, but SECTORS holds 1"},
        {"no SECTORS",
         WadBuilder()
             .LevelWith("E1M1", RoomWith([](LevelSketch&) {}),
                        {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES"})
             .Build(),
         "sidedef 0 refers to sector 0, but SECTORS holds 0"},
        {"no LINEDEFS",
         WadBuilder().LevelWith("E1M1", RoomWith([](LevelSketch&) {}), {"THINGS", "SIDEDEFS", "VERTEXES"}).Build(),
         "the level has no LINEDEFS lump"},
        {"no SIDEDEFS", WadBuilder().LevelWith("E1M1", RoomWith([](LevelSketch&) {}), withoutSides).Build(),
         "the level has no SIDEDEFS lump"},
        {"no VERTEXES",
         WadBuilder().LevelWith("E1M1", RoomWith([](LevelSketch&) {}), {"THINGS", "LINEDEFS", "SIDEDEFS"}).Build(),
         "the level has no VERTEXES lump"},
        // DOOM-format records under a BEHAVIOR lump would be misread.
        {"DOOM records in a Hexen level",
         WadBuilder().Level("E1M1", RoomWith([](LevelSketch&) {})).Lump("BEHAVIOR", {0, 0, 0, 0}).Build(),
         "the level's THINGS lump holds 10 bytes, no whole number of the Hexen format's 20-byte records"},
        // Longer lines than a vanilla seg offset can measure go to extended nodes.
        {"diagonal longer than a seg offset",
         E1M1With([](LevelSketch& s) { s.Line(s.Vertex(-12000, -12000), s.Vertex(12000, 12000), 0); }), ""},
        {"line of 65535 units", E1M1With([](LevelSketch& s) { s.Line(s.Vertex(-32768, 0), s.Vertex(32767, 0), 0); }),
         ""},
        {"32769 sectors", E1M1WithSectors(32769), ""},
        {"65536 sectors", E1M1WithSectors(65536), ""},
        {"65537 sectors", E1M1WithSectors(65537),
         "SECTORS holds 65537 sectors, more than the 65536 a sidedef can refer to"},
        {"geometry only after the next level's marker",
         WadBuilder()
             .LevelWith("E1M1", RoomWith([](LevelSketch&) {}), {"THINGS", "SIDEDEFS", "VERTEXES", "SECTORS"})
             .Level("E1M2", RoomWith([](LevelSketch&) {}))
             .Build(),
         "the level has no LINEDEFS lump of its own"},
        // Missing node lumps are inserted and misplaced ones put in order by
        // the update: nothing to refuse.
        {"never built, before a built level",
         WadBuilder()
             .LevelWith("E1M1", RoomWith([](LevelSketch&) {}), {"LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"})
             .Level("E1M2", RoomWith([](LevelSketch&) {}))
             .Build(),
         ""},
        {"LINEDEFS past the nine entries after the marker",
         WadBuilder()
             .LevelWith("E1M1", RoomWith([](LevelSketch&) {}),
                        {"THINGS", "SIDEDEFS", "VERTEXES", "SEGS", "SSECTORS", "NODES", "SECTORS", "REJECT",
                         "BLOCKMAP", "LINEDEFS"})
             .Build(),
         ""},
        {"NODES before SSECTORS",
         WadBuilder()
             .LevelWith("E1M1", RoomWith([](LevelSketch&) {}),
                        {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS", "NODES", "SSECTORS", "SECTORS"})
             .Build(),
         ""},
        {"32767 linedefs", WadBuilder().Level("E1M1", RoomWithLineDefs(32767)).Build(), ""},
        {"65535 linedefs", WadBuilder().Level("E1M1", RoomWithLineDefs(65535)).Build(), ""},
        {"65536 linedefs", WadBuilder().Level("E1M1", RoomWithLineDefs(65536)).Build(),
         "LINEDEFS holds 65536 linedefs, more than the 65535 a seg can refer to"},
    };
    for (const auto& c : cases) {
        // The cases share one assertion, so without this trace a failure would not say which WAD
        // it came from.
        SCOPED_TRACE(c.what);
        // The whole text is compared, so a change to the wording, the record named or the counts
        // in a message needs the matching case changed too. A mismatch does not stop the cases
        // after it.
        EXPECT_EQ(CheckOf(c.wad), c.fault);
    }
}

// The counterpart to the damaged rooms: the check must not refuse sound levels. It reads the
// levels as stored in the WAD and builds no nodes.
TEST(LevelCheck, EveryRealLevelPasses) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    OpenedWad wad(shared);
    for (int map = 1; map <= 32; ++map) {
        std::string name = MapName(map);
        SCOPED_TRACE(name);
        Level level(name.c_str(), wad.Chain());
        // A level that isn't found ends the test here, since the expectations below would mean
        // nothing for it; those only record a failure and let the remaining maps run.
        ASSERT_NE(level.archive, nullptr);
        // The counts show that the level's records were really read, so the empty result below is
        // not that of a level with nothing in it.
        EXPECT_GT(level.lineDefCount, 0u);
        EXPECT_GT(level.nodeCount, 0u);
        EXPECT_EQ(CheckLevel(level), "");
    }
}
