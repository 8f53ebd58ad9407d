// Polyobjects of a Hexen-format level: their lines, anchors and spawn spots, and the sectors they appear in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorbit {

class Level;

// The sector a polyobject's spawn spot lies in, where the engine moves the
// polyobject to: its segs must all stay in one subsector.
struct PolyobjectContainer {
    int32_t number; // the polyobject's number
    int32_t sector;
};

struct PolyobjectSurvey {
    // One per spawn spot of a polyobject that has lines and lies in a
    // sector, by number, then in THINGS order.
    std::vector<PolyobjectContainer> containers;
    // What would go wrong in play, as sentences without the level name, by
    // polyobject number.
    std::vector<std::string> warnings;
};

// Nothing for a DOOM-format level. The level must have passed CheckLevel.
PolyobjectSurvey SurveyPolyobjects(const Level& level);

// Line specials that make a polyobject; the first argument is its number.
constexpr int kPolyStartLine = 1;
constexpr int kPolyExplicitLine = 5;
// Anchors are 3000 (Hexen's numbering) and 9300 (the later one, which DOOM
// in Hexen format uses); spawn spots 9301 to 9303, and 3001 and 3002 only in
// a level that has a 3000 anchor: elsewhere those are DOOM's monsters.
bool IsPolyobjectAnchor(int thingType);
bool IsPolyobjectSpawnSpot(int thingType, bool hexenNumbering);

} // namespace quorbit
