// Polyobject survey: numbers from start and explicit lines, anchors and spawn spots, and each spot's sector.
#include "level/polyobjects.h"

#include <map>
#include <optional>

#include "level/level.h"

namespace quorbit {

bool IsPolyobjectAnchor(int thingType) { return thingType == 3000 || thingType == 9300; }

bool IsPolyobjectSpawnSpot(int thingType, bool hexenNumbering) {
    return (hexenNumbering && (thingType == 3001 || thingType == 3002)) || (thingType >= 9301 && thingType <= 9303);
}

namespace {

struct Polyobject {
    std::vector<uint32_t> startLines;
    bool explicitLines = false;
    bool anchor = false;
    std::vector<uint32_t> spots; // thing numbers
};

// The sector on the side facing (x, y) of the first linedef that a ray from
// the point due east meets; none when that side has no sidedef or the ray
// meets nothing. The ray runs just above the point's own y, so a vertex at
// that height belongs to the lines above it and is met once.
std::optional<int32_t> SectorAt(const Level& level, int32_t x, int32_t y) {
    const WadLineDef* lines = level.LineDefs();
    const WadVertex* vertices = level.Vertices();
    int32_t best = -1;
    double bestX = 0, bestSlope = 0;
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        const WadVertex& a = vertices[lines[i].start];
        const WadVertex& b = vertices[lines[i].end];
        if ((a.y > y) == (b.y > y)) continue;
        double slope = static_cast<double>(b.x - a.x) / (b.y - a.y);
        double atX = a.x + (y - a.y) * slope;
        if (atX < x) continue;
        // Two lines from one vertex at the ray's height: the nearer just above it.
        if (best < 0 || atX < bestX || (atX == bestX && slope < bestSlope)) {
            best = static_cast<int32_t>(i);
            bestX = atX;
            bestSlope = slope;
        }
    }
    if (best < 0) return std::nullopt;
    const WadLineDef& line = lines[best];
    // Seen from the west, a line running north shows its left side.
    bool north = vertices[line.end].y > vertices[line.start].y;
    uint16_t side = north ? line.leftSide : line.rightSide;
    if (side == kNoSideDef) return std::nullopt;
    return level.SideSectors()[side];
}

std::string Named(int32_t number) { return "polyobject " + std::to_string(number); }

} // namespace

PolyobjectSurvey SurveyPolyobjects(const Level& level) {
    PolyobjectSurvey survey;
    if (!level.hexenLineDefs) return survey;

    std::map<int32_t, Polyobject> found;
    const WadHexenLineDef* lines = level.HexenLineDefs();
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        if (lines[i].special == kPolyStartLine) found[lines[i].args[0]].startLines.push_back(i);
        if (lines[i].special == kPolyExplicitLine) found[lines[i].args[0]].explicitLines = true;
    }
    const WadHexenThing* things = level.HexenThings();
    bool hexenNumbering = false;
    for (uint32_t i = 0; things && i < level.thingCount; ++i) hexenNumbering |= things[i].type == 3000;
    for (uint32_t i = 0; things && i < level.thingCount; ++i) {
        if (IsPolyobjectAnchor(things[i].type)) found[things[i].angle].anchor = true;
        if (IsPolyobjectSpawnSpot(things[i].type, hexenNumbering)) found[things[i].angle].spots.push_back(i);
    }

    for (const auto& [number, poly] : found) {
        bool hasLines = !poly.startLines.empty() || poly.explicitLines;
        if (!hasLines) {
            survey.warnings.push_back(Named(number) + " has " + (poly.anchor ? "an anchor" : "a spawn spot") +
                                      " but no start line (special 1) or explicit line (special 5)");
            continue;
        }
        for (size_t k = 1; k < poly.startLines.size(); ++k)
            survey.warnings.push_back(Named(number) + " has two start lines, linedefs " +
                                      std::to_string(poly.startLines[0]) + " and " +
                                      std::to_string(poly.startLines[k]));
        if (!poly.anchor) survey.warnings.push_back(Named(number) + " has no anchor (thing 3000 or 9300)");
        if (poly.spots.empty())
            survey.warnings.push_back(Named(number) + " has no spawn spot (thing 9301 to 9303, or 3001 or 3002 " +
                                      "beside a 3000 anchor)");
        for (uint32_t spot : poly.spots) {
            std::optional<int32_t> sector = SectorAt(level, things[spot].x, things[spot].y);
            if (sector) {
                survey.containers.push_back({number, *sector});
            } else {
                survey.warnings.push_back(Named(number) + "'s spawn spot, thing " + std::to_string(spot) + " at (" +
                                          std::to_string(things[spot].x) + "," + std::to_string(things[spot].y) +
                                          "), lies outside every sector");
            }
        }
    }
    // Engines refuse two polyobjects in one subsector, and a sector kept
    // whole is one subsector or part of one.
    for (size_t i = 0; i < survey.containers.size(); ++i)
        for (size_t k = 0; k < i; ++k) {
            const PolyobjectContainer& a = survey.containers[k];
            const PolyobjectContainer& b = survey.containers[i];
            if (a.sector != b.sector || a.number == b.number) continue;
            survey.warnings.push_back("polyobjects " + std::to_string(a.number) + " and " + std::to_string(b.number) +
                                      " appear in one sector, " + std::to_string(a.sector) +
                                      ": engines refuse two polyobjects in one subsector");
            break;
        }
    return survey;
}

} // namespace quorbit
