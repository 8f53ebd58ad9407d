// Polyobjects of a Hexen-format level: their lines, anchors and spawn spots, and the sectors they appear in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Level;

// The sector a polyobject's spawn spot lies in, where the engine moves the
// polyobject to: its segs must all stay in one subsector.
struct PolyobjectContainer {
    int32_t number;  // the polyobject's number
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

// Thing types and line specials that make a polyobject, in the original
// numbering and the later one.
constexpr int kPolyStartLine = 1;    // first argument: the number
constexpr int kPolyExplicitLine = 5; // the same
bool IsPolyobjectAnchor(int thingType);
bool IsPolyobjectSpawnSpot(int thingType);
