// The order in which levels are named, by a finder of each walk's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level/level_finder.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Markers only, with no lumps behind them: these tests need nothing but entry names.
Bytes WadWithMarkers(const std::vector<std::string>& names) {
    WadBuilder wad;
    for (const auto& n : names) wad.Marker(n);
    return wad.Build();
}

// The names of `calls` calls of a fresh finder, "-" for false; a request
// first, when given, is marked "!".
std::string Enumerate(WadArchive& archive, int calls, const char* requestFirst = nullptr) {
    std::string seen;
    LevelFinder finder;
    LevelName name;
    if (requestFirst) {
        bool found = finder.FindNextLevel(archive, name, requestFirst);
        seen += std::string(found ? name.c_str() : "-") + "! ";
    }
    for (int i = 0; i < calls; ++i) {
        bool found = finder.FindNextLevel(archive, name, nullptr);
        seen += std::string(found ? name.c_str() : "-") + " ";
    }
    return seen;
}

// What a walk of every level names, as the save written ahead counts them.
std::string InOrder(WadArchive& archive) {
    std::string seen;
    for (const std::string& name : LevelNamesInOrder(archive)) seen += name + " ";
    return seen;
}

} // namespace

TEST(LevelFinder, NamesTheCandidatesInOrder) {
    const struct {
        const char* what;
        std::vector<std::string> markers;
        int calls;
        const char* requestFirst;
        const char* seen;
    } cases[] = {
        {"held levels in order, then exhausted", {"MAP01", "E1M3", "E1M1"}, 5, nullptr, "E1M1 E1M3 MAP01 - - "},
        {"every episode level before the map levels",
         {"MAP99", "MAP10", "E2M1", "E9M9", "MAP33", "E4M1", "MAP09", "E1M9", "MAP32", "E3M9"},
         11,
         nullptr,
         "E1M9 E2M1 E3M9 E4M1 E9M9 MAP09 MAP10 MAP32 MAP33 MAP99 - "},
        {"names outside the candidates never found",
         {"E0M1", "E1M0", "MAP00", "e1m1", "map01", "MAP1", "E1M10", "MAP100", "MAP3X", "EXM1"},
         1,
         nullptr,
         "- "},
        {"a name's field read up to its first NUL",
         {std::string("MAP05\0ZZ", 8), std::string("E2M2\0E3M", 8)},
         3,
         nullptr,
         "E2M2 MAP05 - "},
        {"a requested name leaves the position", {"E1M2"}, 2, "E9M9", "E9M9! E1M2 - "},
        {"a long requested name cut to eight", {}, 0, "ABCDEFGHIJ", "ABCDEFGH! "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OpenedWad opened(WadWithMarkers(c.markers));
        EXPECT_EQ(Enumerate(opened.Archive(), c.calls, c.requestFirst), c.seen);
        // The list of every level takes the names in one look at the
        // directory, and must name what the walk that looks each up names.
        if (!c.requestFirst) {
            std::string walked = c.seen;
            for (size_t at; (at = walked.find("- ")) != std::string::npos;) walked.erase(at, 2);
            EXPECT_EQ(InOrder(opened.Archive()), walked);
        }
    }
}

// Markers of other names count when a level's lumps follow them, in any
// order, after every ExMy and MAPxx level and in file order; the lumps of a
// level and markers without them never do.
TEST(LevelFinder, LevelsOfOtherNamesFollowInFileOrder) {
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
    OpenedWad opened(wad);
    EXPECT_EQ(Enumerate(opened.Archive(), 5), "MAP02 ZETA ALPHA E1M10 - ");
    EXPECT_EQ(Enumerate(opened.Archive(), 5, "zeta"), "zeta! MAP02 ZETA ALPHA E1M10 - ");
    EXPECT_EQ(InOrder(opened.Archive()), "MAP02 ZETA ALPHA E1M10 ");
}

// Each walk has its own position: one finder run dry leaves another at the
// start, and the list of every level is the same walk.
TEST(LevelFinder, WalksAreIndependent) {
    OpenedWad opened(WadWithMarkers({"MAP02", "E1M1", "MAP01"}));
    LevelFinder first, second;
    LevelName name;
    ASSERT_TRUE(first.FindNextLevel(opened.Archive(), name, nullptr));
    EXPECT_STREQ(name.c_str(), "E1M1");
    EXPECT_EQ(Enumerate(opened.Archive(), 4), "E1M1 MAP01 MAP02 - ");
    EXPECT_EQ(InOrder(opened.Archive()), "E1M1 MAP01 MAP02 ");
    ASSERT_TRUE(first.FindNextLevel(opened.Archive(), name, nullptr));
    EXPECT_STREQ(name.c_str(), "MAP01");
    ASSERT_TRUE(second.FindNextLevel(opened.Archive(), name, nullptr));
    EXPECT_STREQ(name.c_str(), "E1M1");
}
