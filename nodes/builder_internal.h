// The node builder's stages and the rules they share, for its own files and the tests that drive them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "level/level.h"
#include "nodes/builder_state.h"
#include "nodes/node_builder.h"

namespace quorbit {

// Largest number a 16-bit seg, subsector, node or vertex field can carry.
constexpr int32_t kMaxRecordNumber = 32767;
// Largest count of the extended format, whose children mark a leaf in bit 31.
constexpr int32_t kMaxExtendedNumber = 0x7FFFFFFF;
// Ends the build of a level that needs more records of a kind than even the
// extended format can number.
[[noreturn]] void RefuseTooMany(const char* records, int32_t limit);

// Segs and the seg ring.
uint16_t SegAngle(int32_t dx, int32_t dy);
void InsertSegAfter(BuildSeg* place, BuildSeg* seg);
void UnlinkSeg(BuildSeg* seg);

// Partition line and side test.
int64_t NearPointSide(const Partition& p, const WadVertex& start, const WadVertex& end, const WadVertex& point,
                      int64_t cross);
Crossing CrossPartition(const Partition& p, const WadVertex& start, const WadVertex& end);
int32_t RoundHalfAway(double v);
// The line from s to e as a partition of no seg: angle 0, not reversed.
inline void SetPartitionLine(Partition& p, WadVertex s, WadVertex e) {
    p.seg = nullptr;
    p.alias = nullptr;
    p.sideRow = nullptr;
    p.reversed = 0;
    p.angle = 0;
    p.x = s.x;
    p.y = s.y;
    p.dx = e.x - s.x;
    p.dy = e.y - s.y;
    // The square root of the exact integer sum, correctly rounded, truncates
    // to the same length as hypot: a length that is not a whole number lies
    // far more than a rounding step from the next one.
    // On an axis that is the one difference itself, without the root's wait.
    if (p.dx == 0 || p.dy == 0) {
        p.length = std::abs(p.dx + p.dy);
    } else {
        int64_t squared = static_cast<int64_t>(p.dx) * p.dx + static_cast<int64_t>(p.dy) * p.dy;
        p.length = static_cast<int32_t>(std::sqrt(static_cast<double>(squared)));
    }
    p.c = static_cast<double>(s.x * e.y) - static_cast<double>(e.x * s.y);
}

// Sector bounds and side info.
std::vector<WadBox> GetSectorBounds(const Level& level);
// Per sector, ascending, the sectors whose boxes lie within its box: the list
// of sector s is sectors[first[s]] up to sectors[first[s + 1]].
struct ContainedSectors {
    std::vector<int32_t> first; // sector count + 1 entries
    std::vector<int32_t> sectors;
};
ContainedSectors GetContainedSectors(int32_t sectorCount, const std::vector<WadBox>& bounds);
// Fills the side-info table of every alias (by the ends of its representative linedef, two per alias) against
// every sector; a large table's rows also on the helpers, when they are free.
void FillSideTable(BuilderState& builder, const std::vector<WadBox>& bounds, const ContainedSectors& contained,
                   const std::vector<WadVertex>& aliasEnds, CountHelpers* helpers);

} // namespace quorbit
