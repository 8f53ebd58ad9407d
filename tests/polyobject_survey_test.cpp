// The polyobject survey of a Hexen-format level: the sector each spawn spot lies in, and the warnings.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/polyobjects.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// A 512-unit room (sector 0) with a platform (sector 1) from 64 to 192 and a
// diamond platform (sector 2) around (384, 128); polyobject 1 is drawn in a
// box of its own (sector 3) east of the room.
HexenSketch Layout() {
    // The order of these calls fixes the numbers the cases rely on. The room's walls are linedefs
    // 0 to 3, the platform's 4 to 7, the diamond's 8 to 11, the box's 12 to 15 and the
    // polyobject's 16 to 19. The anchor is thing 0 and the type 1 thing is thing 1, so a case's
    // first spawn spot becomes thing 2.
    HexenSketch level;
    int room = level.geometry.Box(0, 0, 512, 512);
    level.geometry.Platform(64, 64, 192, 192, room);
    int diamond = level.geometry.Sector();
    // Listed clockwise from the bottom corner, so the diamond's inside lies to the right of its
    // lines and sector 2 goes on their front.
    std::vector<int> v = {level.geometry.VertexAt(384, 64), level.geometry.VertexAt(320, 128),
                          level.geometry.VertexAt(384, 192), level.geometry.VertexAt(448, 128)};
    for (size_t i = 0; i < v.size(); ++i) level.geometry.Line(v[i], v[(i + 1) % v.size()], diamond, room);
    int box = level.geometry.Box(1024, 0, 1152, 128);
    level.Polyobject(1, 1088, 64, 32, box);
    level.Thing(1, 256, 256);
    return level;
}

// Takes the sketch through a built WAD and the real Level loader. The survey is returned by value
// and used after the level and the WAD are gone.
PolyobjectSurvey SurveyOf(const HexenSketch& sketch) {
    WadBuilder wad;
    OpenedWad opened(HexenLevel(wad, "MAP01", sketch).Build());
    Level level("MAP01", opened.Chain());
    return SurveyPolyobjects(level);
}

// Both lists keep the survey's order, so a case also fails when containers or warnings come in
// another order.
struct Found {
    std::vector<std::pair<int, int>> containers; // number, sector
    std::vector<std::string> warnings;
};

Found Flatten(const PolyobjectSurvey& survey) {
    Found found;
    for (const PolyobjectContainer& c : survey.containers) found.containers.emplace_back(c.number, c.sector);
    found.warnings = survey.warnings;
    return found;
}

} // namespace

TEST(PolyobjectSurvey, SpawnSpotsFindTheirSectorsAndFaultsAreWarned) {
    struct Case {
        const char* what;
        std::function<void(HexenSketch&)> change;
        Found want;
    } cases[] = {
        {"spot on the platform", [](HexenSketch& s) { s.SpawnSpot(1, 128, 128); }, {{{1, 1}}, {}}},
        {"spot in the room", [](HexenSketch& s) { s.SpawnSpot(1, 256, 400); }, {{{1, 0}}, {}}},
        // The ray east runs along the platform's bottom edge and meets its
        // corner first: the vertex belongs to the line above it, seen from its left.
        {"ray through a corner", [](HexenSketch& s) { s.SpawnSpot(1, 16, 64); }, {{{1, 0}}, {}}},
        {"ray through the diamond's west corner, outside it",
         [](HexenSketch& s) { s.SpawnSpot(1, 300, 128); },
         {{{1, 0}}, {}}},
        {"spot in the diamond", [](HexenSketch& s) { s.SpawnSpot(1, 384, 100, 9301); }, {{{1, 2}}, {}}},
        {"crushing spot, later numbering", [](HexenSketch& s) { s.SpawnSpot(1, 128, 128, 9302); }, {{{1, 1}}, {}}},
        {"two spots",
         [](HexenSketch& s) {
             s.SpawnSpot(1, 128, 128, 3002);
             s.SpawnSpot(1, 256, 400, 9303);
         },
         {{{1, 1}, {1, 0}}, {}}},
        {"spot outside the map",
         [](HexenSketch& s) { s.SpawnSpot(1, -100, 128); },
         {{}, {"polyobject 1's spawn spot, thing 2 at (-100,128), lies outside every sector"}}},
        {"no spawn spot",
         [](HexenSketch&) {},
         {{}, {"polyobject 1 has no spawn spot (thing 9301 to 9303, or 3001 or 3002 beside a 3000 anchor)"}}},
        {"no anchor",
         [](HexenSketch& s) {
             // Retyping thing 0 removes the anchor. The spot is a 9301 because 3001 and 3002 count
             // as spots only beside a 3000 anchor.
             s.things[0].type = 9999;
             s.SpawnSpot(1, 128, 128, 9301);
         },
         {{{1, 1}}, {"polyobject 1 has no anchor (thing 3000 or 9300)"}}},
        // DOOM in Hexen format: 3001 and 3002 are an imp and a demon there.
        {"monsters of the later numbering's levels",
         [](HexenSketch& s) {
             s.things[0].type = 9300;
             s.SpawnSpot(1, 128, 128, 9303);
             // Read as spawn spots, these two would give polyobject 1 a second container in sector
             // 0 and warn of a polyobject 90 without lines. The 9300 anchor keeps them monsters.
             s.Thing(3001, 256, 400, 1);
             s.Thing(3002, 256, 400, 90);
         },
         {{{1, 1}}, {}}},
        {"anchor of the later numbering",
         [](HexenSketch& s) {
             s.things[0].type = 9300;
             s.SpawnSpot(1, 128, 128, 9301);
         },
         {{{1, 1}}, {}}},
        {"two start lines",
         [](HexenSketch& s) {
             // Linedef 5 is a platform edge, made a second start line for polyobject 1 beside its
             // own, 16.
             s.Special(5, 1, 1);
             s.SpawnSpot(1, 128, 128);
         },
         {{{1, 1}}, {"polyobject 1 has two start lines, linedefs 5 and 16"}}},
        {"explicit lines only",
         [](HexenSketch& s) {
             s.specials.clear();
             // Clearing the specials took the start line from linedef 16. The four lines now carry
             // special 5 with polyobject number 1 and the order numbers 1 to 4.
             for (int line = 16; line < 20; ++line) s.Special(line, 5, 1, line - 15);
             s.SpawnSpot(1, 128, 128);
         },
         {{{1, 1}}, {}}},
        {"two polyobjects in one sector",
         [](HexenSketch& s) {
             s.SpawnSpot(1, 100, 100);
             // Polyobjects 2 and 3 are drawn in the same box, sector 3, without a warning: what
             // counts is where the spots lie. Spots 1 and 2 share sector 1, while spot 3 is in the
             // room.
             s.Polyobject(2, 1088, 96, 8, 3);
             s.SpawnSpot(2, 160, 160);
             s.Polyobject(3, 1060, 96, 8, 3);
             s.SpawnSpot(3, 300, 300);
         },
         {{{1, 1}, {2, 1}, {3, 0}},
          {"polyobjects 1 and 2 appear in one sector, 1: engines refuse two polyobjects in one subsector"}}},
        {"spot and anchor of a number without lines",
         [](HexenSketch& s) {
             s.SpawnSpot(1, 128, 128);
             s.Thing(3000, 1088, 64, 2);
             // This spot stands at the same point as polyobject 1's, yet adds no container and no
             // warning of a shared sector, since number 3 has no lines.
             s.SpawnSpot(3, 128, 128);
         },
         {{{1, 1}},
          {"polyobject 2 has an anchor but no start line (special 1) or explicit line (special 5)",
           "polyobject 3 has a spawn spot but no start line (special 1) or explicit line (special 5)"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HexenSketch level = Layout();
        c.change(level);
        Found found = Flatten(SurveyOf(level));
        EXPECT_EQ(found.containers, c.want.containers);
        EXPECT_EQ(found.warnings, c.want.warnings);
    }
}

// Doom's format has no polyobjects, so the survey must come back empty rather than complain of
// missing anchors or spots.
TEST(PolyobjectSurvey, DoomLevelsHaveNone) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    OpenedWad opened(WadBuilder().Level("MAP01", room).Build());
    Level level("MAP01", opened.Chain());
    PolyobjectSurvey survey = SurveyPolyobjects(level);
    EXPECT_TRUE(survey.containers.empty());
    EXPECT_TRUE(survey.warnings.empty());
}
