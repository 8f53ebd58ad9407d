// Refuses level data the builder would misread or index out of bounds.
#include "level/level_check.h"

#include <cstdint>
#include <string>

namespace quorbit {

namespace {

// Segs, even extended ones, hold the linedef index in an unsigned 16-bit field.
constexpr uint32_t kMaxLineDefs = 65535;
// Sidedefs name their sector in an unsigned 16-bit field, so no sector past
// these can be used; more records would only feed the builder's per-sector
// tables, which grow with the square of the count.
constexpr uint32_t kMaxSectors = 65536;

std::string RefersOutside(const char* record, uint32_t index, const char* kind, int value, const char* lump,
                          uint32_t count) {
    return std::string(record) + " " + std::to_string(index) + " refers to " + kind + " " + std::to_string(value) +
           ", but " + lump + " holds " + std::to_string(count);
}

// A count of 4 accepts 0 to 3, and a count of 0 refuses every index, so an empty or absent lump
// fails at the first record that refers to it.
bool InRange(uint16_t index, uint32_t count) { return index < count; }

std::string CheckLineDef(const Level& level, uint32_t i) {
    const WadLineDef& line = level.LineDefs()[i];
    for (uint16_t vertex : {line.start, line.end})
        if (!InRange(vertex, level.vertexCount))
            return RefersOutside("linedef", i, "vertex", vertex, "VERTEXES", level.vertexCount);
    // Tested before the range, so a missing side gets its own message instead of being reported as
    // a sidedef number. Only the left side may be absent.
    if (line.rightSide == kNoSideDef) return "linedef " + std::to_string(i) + " has no right sidedef";
    if (!InRange(line.rightSide, level.sideDefCount))
        return RefersOutside("linedef", i, "sidedef", line.rightSide, "SIDEDEFS", level.sideDefCount);
    if (line.leftSide != kNoSideDef && !InRange(line.leftSide, level.sideDefCount))
        return RefersOutside("linedef", i, "sidedef", line.leftSide, "SIDEDEFS", level.sideDefCount);
    return {};
}

} // namespace

std::string CheckLevel(const Level& level) {
    // A text level's reader and records check what the rest checks here; it
    // may not be parsed yet.
    if (level.textFormat) return level.textFault;
    if (level.unevenLump)
        return std::string("the level's ") + level.unevenLump + " lump holds " + std::to_string(level.unevenSize) +
               " bytes, no whole number of the Hexen format's " +
               (level.unevenLump == std::string("THINGS") ? "20" : "16") + "-byte records";
    if (level.truncatedLump)
        return std::string("the level's ") + level.truncatedLump + " lump passes the end of the file";
    if (!level.lineDefs) return "the level has no LINEDEFS lump";
    if (!level.sideSectors) return "the level has no SIDEDEFS lump";
    if (!level.vertices) return "the level has no VERTEXES lump";
    if (level.borrowedLump) return std::string("the level has no ") + level.borrowedLump + " lump of its own";
    if (level.lineDefCount > kMaxLineDefs)
        return "LINEDEFS holds " + std::to_string(level.lineDefCount) + " linedefs, more than the " +
               std::to_string(kMaxLineDefs) + " a seg can refer to";
    if (level.sectorCount > kMaxSectors)
        return "SECTORS holds " + std::to_string(level.sectorCount) + " sectors, more than the " +
               std::to_string(kMaxSectors) + " a sidedef can refer to";
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        std::string fault = CheckLineDef(level, i);
        if (!fault.empty()) return fault;
    }
    for (uint32_t i = 0; i < level.sideDefCount; ++i) {
        uint16_t sector = level.SideSectors()[i];
        if (!InRange(sector, level.sectorCount))
            return RefersOutside("sidedef", i, "sector", sector, "SECTORS", level.sectorCount);
    }
    return {};
}

} // namespace quorbit
