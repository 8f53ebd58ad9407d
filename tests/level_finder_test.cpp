// The order in which levels are named. The finder's position is process-wide
// and never resets, so each enumeration runs in a fresh process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "level/level_finder.h"
#include "tests/fixtures/opened_wad.h"

using namespace fixture;

namespace {

Bytes WadWithMarkers(const std::vector<std::string>& names) {
    WadBuilder wad;
    for (const auto& n : names) wad.Marker(n);
    return wad.Build();
}

// In the child: the names of `calls` calls, "-" for false, on stderr, then exit.
[[noreturn]] void Enumerate(const Bytes& wad, int calls, const char* requestFirst = nullptr) {
    std::string seen;
    {
        // Gone before the exit, which runs no destructors: it removes its folder.
        OpenedWad opened(wad);
        LevelName name;
        if (requestFirst) {
            bool found = FindNextLevel(opened.Archive(), name, requestFirst);
            seen += std::string(found ? name.c_str() : "-") + "! ";
        }
        for (int i = 0; i < calls; ++i) {
            bool found = FindNextLevel(opened.Archive(), name, nullptr);
            seen += std::string(found ? name.c_str() : "-") + " ";
        }
    }
    std::fprintf(stderr, "[%s]", seen.c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

class LevelFinder : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(LevelFinder, NamesHeldLevelsInOrderThenStaysExhausted) {
    EXPECT_EXIT(Enumerate(WadWithMarkers({"MAP01", "E1M3", "E1M1"}), 5), testing::ExitedWithCode(0),
                "^\\[E1M1 E1M3 MAP01 - - \\]$");
}

TEST_F(LevelFinder, AllEpisodeLevelsComeBeforeMapLevels) {
    EXPECT_EXIT(Enumerate(WadWithMarkers(
                              {"MAP99", "MAP10", "E2M1", "E9M9", "MAP33", "E4M1", "MAP09", "E1M9", "MAP32", "E3M9"}),
                          11),
                testing::ExitedWithCode(0), "^\\[E1M9 E2M1 E3M9 E4M1 E9M9 MAP09 MAP10 MAP32 MAP33 MAP99 - \\]$");
}

TEST_F(LevelFinder, NamesOutsideTheCandidatesAreNeverFound) {
    EXPECT_EXIT(Enumerate(WadWithMarkers({"E0M1", "E1M0", "MAP00", "e1m1", "MAP1", "E1M10", "MAP100"}), 1),
                testing::ExitedWithCode(0), "^\\[- \\]$");
}

TEST_F(LevelFinder, RequestedNameIsReturnedWithoutMovingThePosition) {
    EXPECT_EXIT(Enumerate(WadWithMarkers({"E1M2"}), 2, "E9M9"), testing::ExitedWithCode(0), "^\\[E9M9! E1M2 - \\]$");
}

TEST_F(LevelFinder, LongRequestedNameIsCutToEight) {
    EXPECT_EXIT(Enumerate(WadWithMarkers({}), 0, "ABCDEFGHIJ"), testing::ExitedWithCode(0), "^\\[ABCDEFGH! \\]$");
}

// Markers of other names count when a level's lumps follow them, in any
// order, after every ExMy and MAPxx level and in file order; the lumps of a
// level and markers without them never do.
TEST_F(LevelFinder, LevelsOfOtherNamesFollowInFileOrder) {
    LevelLumps lumps;
    const std::vector<std::string> geometry = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"};
    Bytes wad = WadBuilder()
                    .LevelWith("ZETA", lumps, {"SECTORS", "VERTEXES", "THINGS", "SIDEDEFS", "LINEDEFS"})
                    .LevelWith("MAP02", lumps, geometry)
                    .LevelWith("NOSECTS", lumps, {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES"})
                    .Marker("ALPHA")
                    .Lump("TEXTMAP", {})
                    .Marker("ENDMAP")
                    .LevelWith("E1M10", lumps, geometry)
                    .LevelWith("ZETA", lumps, geometry) // a second of the name is no other level
                    .Build();
    EXPECT_EXIT(Enumerate(wad, 5), testing::ExitedWithCode(0), "^\\[MAP02 ZETA ALPHA E1M10 - \\]$");
    EXPECT_EXIT(Enumerate(wad, 5, "zeta"), testing::ExitedWithCode(0), "^\\[zeta! MAP02 ZETA ALPHA E1M10 - \\]$");
}
