// Loading a level's lumps: where they are searched and how they are counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "level/level.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Small WADs are put together with WadBuilder, opened through OpenedWad, and read by constructing
// a Level from a name and the archive chain. The constructor already loads, so the tests read
// counts and buffers straight away and call Load only to read again or to see it fail. A Level
// keeps a pointer to the archive it was found in, so the OpenedWad is declared first and outlives
// it. Names are compared through a read bounded to eight bytes, because a full eight-character
// name has no NUL in its field.
std::string NameOf(const Level& level) { return std::string(level.name, strnlen(level.name, 8)); }

} // namespace

TEST(LevelLoad, ReadsTheTenLumpsAndCountsTheirRecords) {
    LevelLumps lumps = MakeLumps(SquareRoom());
    // Only the sizes matter to the counts: 36 bytes at 12 a seg give 3, 8 bytes at 4 a subsector
    // give 2, and 28 bytes give one node. The three counts differ, so two lumps taken for each
    // other would show.
    lumps.segs = Bytes(3 * 12, 1);
    lumps.ssectors = Bytes(2 * 4, 2);
    lumps.nodes = Bytes(1 * 28, 3);
    // Each sidedef a sector of its own, so that a sector taken from the
    // wrong place of its record shows.
    for (uint16_t i = 0; i < lumps.sideDefs.size() / sizeof(WadSideDef); ++i)
        std::memcpy(lumps.sideDefs.data() + i * sizeof(WadSideDef) + offsetof(WadSideDef, sector), &i, sizeof i);
    OpenedWad wad(WadBuilder().Level("E1M1", lumps).Build());

    Level level("e1m1", wad.Chain()); // lower case finds the upper-case marker
    ASSERT_EQ(level.archive, &wad.Archive());
    EXPECT_EQ(NameOf(level), "E1M1");
    EXPECT_EQ(level.thingCount, 1u);
    EXPECT_EQ(level.lineDefCount, 4u);
    // A size in bytes, 4 records of 14, kept beside the count because the lump may hold more than
    // whole records.
    EXPECT_EQ(level.lineDefsSize, 4u * 14);
    EXPECT_EQ(level.sideDefCount, 4u);
    EXPECT_EQ(level.vertexCount, 4u);
    EXPECT_EQ(level.sectorCount, 1u);
    EXPECT_EQ(level.segCount, 3u);
    EXPECT_EQ(level.subsectorCount, 2u);
    EXPECT_EQ(level.nodeCount, 1u);
    EXPECT_EQ(level.rejectSize, lumps.reject.size());
    EXPECT_EQ(level.blockmapSize, 8u);
    EXPECT_EQ(0, std::memcmp(level.LineDefs(), lumps.lineDefs.data(), lumps.lineDefs.size()));
    EXPECT_EQ(0, std::memcmp(level.Vertices(), lumps.vertexes.data(), lumps.vertexes.size()));
    // The sidedefs were given sectors 0 to 3 although the level has one sector, so this also shows
    // that loading takes the numbers as stored, without a range check.
    for (uint32_t i = 0; i < level.sideDefCount; ++i) EXPECT_EQ(level.SideSectors()[i], i);
    EXPECT_TRUE(level.hasReject);
    EXPECT_FALSE(level.hasBehavior);

    // Built, it keeps what the update reads and the counts the report gives.
    level.ReleaseBuildInputs();
    EXPECT_EQ(level.SideSectors(), nullptr);
    EXPECT_EQ(0, std::memcmp(level.LineDefs(), lumps.lineDefs.data(), lumps.lineDefs.size()));
    EXPECT_EQ(0, std::memcmp(level.Vertices(), lumps.vertexes.data(), lumps.vertexes.size()));
    EXPECT_EQ(level.sectorCount, 1u);
    EXPECT_EQ(level.nodeCount, 1u);

    // Goes further than ReleaseBuildInputs: the linedefs go too, and the counts checked here fall
    // to zero.
    level.ReleaseLumps();
    EXPECT_EQ(level.lineDefs, nullptr);
    EXPECT_EQ(level.vertexCount, 0u);
    EXPECT_EQ(level.nodeCount, 0u);
    EXPECT_EQ(level.archive, &wad.Archive()); // kept, so Load can read again
    EXPECT_TRUE(level.Load());
    EXPECT_EQ(level.lineDefCount, 4u);
}

// The update inserts a never-built level's own SEGS and NODES; the next
// level's are none of its business, nor its stored counts.
TEST(LevelLoad, LevelNeverBuiltHasNoSegsOrNodesOfAnotherLevel) {
    LevelLumps built = MakeLumps(SquareRoom());
    built.segs = Bytes(5 * 12, 1);
    built.nodes = Bytes(2 * 28, 3);
    OpenedWad wad(WadBuilder()
                      .Lump("SEGS", Bytes(7 * 12, 9)) // before the marker: never seen
                      .LevelWith("MAP01", MakeLumps(SquareRoom()),
                                 {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS", "REJECT", "BLOCKMAP"})
                      .Level("MAP02", built)
                      .Build());
    Level level("MAP01", wad.Chain());
    // The counts tell where a wrong search went: 7 segs would come from the lump before the
    // marker, 5 segs or 2 nodes from MAP02.
    EXPECT_EQ(level.segCount, 0u);
    EXPECT_EQ(level.nodeCount, 0u);
    EXPECT_EQ(level.lineDefCount, 4u);
}

TEST(LevelLoad, MissingLumpsGiveNoBufferAndZeroCounts) {
    OpenedWad wad(WadBuilder().LevelWith("E1M1", MakeLumps(SquareRoom()), {"THINGS", "LINEDEFS"}).Build());
    Level level("E1M1", wad.Chain());
    EXPECT_EQ(level.lineDefCount, 4u);
    // An absent lump is no failure of the whole level: the linedefs still load, and what is absent
    // reads as a null buffer with a count of zero.
    EXPECT_EQ(level.vertices, nullptr);
    EXPECT_EQ(level.vertexCount, 0u);
    EXPECT_EQ(level.segCount, 0u);
    EXPECT_FALSE(level.hasReject);
    EXPECT_EQ(level.blockmapSize, 0u);
}

TEST(LevelLoad, PartialTrailingRecordIsNotCounted) {
    LevelLumps lumps = MakeLumps(SquareRoom());
    lumps.lineDefs.resize(30); // two linedefs and two stray bytes
    OpenedWad wad(WadBuilder().Level("E1M1", lumps).Build());
    Level level("E1M1", wad.Chain());
    // 30 / 14 rounds down to 2, while the size stays 30, so the two stray bytes remain part of the
    // lump.
    EXPECT_EQ(level.lineDefCount, 2u);
    EXPECT_EQ(level.lineDefsSize, 30u);
}

TEST(LevelLoad, LowestMarkerOfTheNameWins) {
    LevelLumps first = MakeLumps(SquareRoom());
    LevelLumps second = MakeLumps(SquareRoom());
    // Only the second level has nodes, 4 of them, so a search that took the later marker would
    // report 4 instead of 0.
    second.nodes = Bytes(4 * 28, 0);
    OpenedWad wad(WadBuilder().Level("E1M1", first).Level("E1M1", second).Build());
    Level level("E1M1", wad.Chain());
    EXPECT_EQ(level.nodeCount, 0u);
}

TEST(LevelLoad, UnknownNameLeavesAnEmptyLevel) {
    OpenedWad wad(WadBuilder().Level("E1M1", SquareRoom()).Build());
    // The second name begins with an existing level's name, which must not be enough: all eight
    // characters count.
    for (const char* name : {"E1M2", "E1M1XYZW9"}) { // cut to 8: E1M1XYZW
        SCOPED_TRACE(name);
        Level level(name, wad.Chain());
        EXPECT_EQ(level.archive, nullptr);
        EXPECT_EQ(NameOf(level), "");
        EXPECT_EQ(level.lineDefs, nullptr);
        EXPECT_EQ(level.lineDefCount, 0u);
        // With no archive found at construction there is nothing to read again, so Load reports
        // false.
        EXPECT_FALSE(level.Load());
    }
}

TEST(LevelLoad, NameLongerThanEightIsCutToEight) {
    OpenedWad wad(WadBuilder().Level("LONGNAME", SquareRoom()).Build());
    Level level("longnamexyz", wad.Chain());
    ASSERT_NE(level.archive, nullptr);
    // The stored name is the marker's upper-case spelling, cut from eleven characters to eight. It
    // fills the field, so all eight bytes are compared.
    EXPECT_EQ(0, std::memcmp(level.name, "LONGNAME", 8));
    EXPECT_EQ(level.lineDefCount, 4u);
}

TEST(LevelLoad, BehaviorAmongTheLevelsOwnEntriesMarksHexen) {
    LevelLumps lumps = MakeLumps(SquareRoom());
    struct Case {
        const char* what;
        WadBuilder wad;
        bool hexen;
    } cases[] = {
        {"after BLOCKMAP", WadBuilder().Level("MAP01", lumps).Lump("BEHAVIOR", {0}), true},
        {"after the next marker",
         WadBuilder().LevelWith("MAP01", lumps, {"THINGS", "LINEDEFS"}).Marker("MAP02").Lump("BEHAVIOR", {0}), false},
        {"after SCRIPTS", WadBuilder().Level("MAP01", lumps).Lump("SCRIPTS", {}).Lump("BEHAVIOR", {0}), true},
    };
    // The search for BEHAVIOR runs on past lumps such as SCRIPTS but ends at the next level's
    // marker, so the lump after MAP02 does not count for MAP01.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedWad wad(c.wad.Build());
        Level level("MAP01", wad.Chain());
        EXPECT_EQ(level.hasBehavior, c.hexen);
    }
}
