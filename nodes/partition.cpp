// The partition line and the side test of a seg against it.
#include <cmath>
#include <cstdlib>

#include "nodes/side_codes.h"
#include "nodes/side_test.h"

namespace quorbit {

namespace {

// A divided piece's rounded ends can point degrees off its linedef, and a
// partition along them leaves slivers of the next sector in its leaves.
inline void FollowLineDef(const BuilderState& builder, const BuildSeg* seg, WadVertex& s, WadVertex& e) {
    const WadLineDef& line = builder.lineDefs[seg->linedef];
    WadVertex a = builder.PoolVertex(seg->side ? line.end : line.start);
    WadVertex b = builder.PoolVertex(seg->side ? line.start : line.end);
    int64_t cross = static_cast<int64_t>(e.x - s.x) * (b.y - a.y) - static_cast<int64_t>(e.y - s.y) * (b.x - a.x);
    if (cross != 0) s = a, e = b;
}

// Filled in place: the count loop cannot afford a copy per candidate.
inline void FillPartition(Partition& p, const BuilderState& builder, const BuildSeg* seg, const LineAlias* alias,
                          WadVertex s, WadVertex e) {
    if (builder.mendLeaves && builder.lineDefs) FollowLineDef(builder, seg, s, e);
    SetPartitionLine(p, s, e);
    p.seg = seg;
    p.alias = alias;
    p.sideRow =
        builder.sideInfo ? builder.sideInfo + static_cast<size_t>(p.alias->alias) * builder.sideRowBytes : nullptr;
    // The linedef's flag says whether it runs against the representative; a
    // side-1 seg runs against its linedef.
    p.reversed = seg->side != p.alias->reversed ? 1 : 0;
    p.angle = seg->angle;
}

} // namespace

Partition NodeBuilder::PartitionOf(const BuildSeg* seg) const {
    return PartitionOf(seg, &state.lineAlias[seg->linedef], PoolVertex(seg->start), PoolVertex(seg->end));
}

Partition NodeBuilder::PartitionOf(const BuildSeg* seg, const LineAlias* alias, WadVertex s, WadVertex e) const {
    Partition p;
    FillPartition(p, state, seg, alias, s, e);
    return p;
}

void NodeBuilder::FillPartitionOf(Partition& p, const Candidate& candidate) const {
    FillPartition(p, state, candidate.seg, candidate.alias, candidate.start, candidate.end);
}

int32_t RoundHalfAway(double v) {
    if (v > 0) return static_cast<int32_t>(v + 0.5);
    if (v < 0) return static_cast<int32_t>(v - 0.5);
    return 0;
}

Crossing CrossPartition(const Partition& p, const WadVertex& start, const WadVertex& end) {
    double sdx = end.x - start.x;
    double sdy = end.y - start.y;
    double cs = static_cast<double>(start.x * end.y) - static_cast<double>(end.x * start.y);
    double det = sdx * p.dy - sdy * p.dx;
    if (det == 0) return {0, 0, 0};
    return {(sdx * p.c - p.dx * cs) / det, (sdy * p.c - p.dy * cs) / det, det};
}

int64_t NearPointSide(const Partition& p, const WadVertex& start, const WadVertex& end, const WadVertex& point,
                      int64_t cross) {
    Crossing at = CrossPartition(p, start, end);
    // Parallel to the partition and closer than a unit: on the line.
    if (at.det == 0) return 0;
    // Nearly parallel lines can cross beyond what an int holds, and there no
    // rounding reaches a point of the map.
    if (!(std::fabs(at.x) < 65536 && std::fabs(at.y) < 65536)) return cross;
    // A division here would put the new vertex on the point itself.
    if (RoundHalfAway(at.x) == point.x && RoundHalfAway(at.y) == point.y) return 0;
    return cross;
}

int64_t NodeBuilder::NearPointSide(const Partition& p, const BuildSeg* seg, const WadVertex& point,
                                   int64_t cross) const {
    return quorbit::NearPointSide(p, PoolVertex(seg->start), PoolVertex(seg->end), point, cross);
}

bool NodeBuilder::Grazes(const Partition& p, const BuildSeg* seg) const {
    if (p.dx == 0 || p.dy == 0) return false; // whole-unit coordinates lie on an axis line or a unit off it
    if (p.alias && state.lineAlias[seg->linedef].alias == p.alias->alias) return false;
    const WadVertex& s = PoolVertex(seg->start);
    const WadVertex& e = PoolVertex(seg->end);
    for (const WadVertex* point : {&s, &e}) {
        int64_t cross = static_cast<int64_t>(point->y - p.y) * p.dx + static_cast<int64_t>(p.x - point->x) * p.dy;
        if (cross != 0 && cross > -p.length && cross < p.length &&
            quorbit::NearPointSide(p, s, e, *point, cross) == 0)
            return true;
    }
    return false;
}

int32_t NodeBuilder::ClassifySeg(const Partition& p, const BuildSeg* seg) const {
    if (int32_t side = SideOnAlias(state.mendLeaves, state.lineAlias[seg->linedef], p, seg->angle)) return side;
    if (p.sideRow) {
        // Only the one-sided codes have the low bit set.
        uint32_t bits = SideCodeBits(p.sideRow, seg->sector);
        if (bits & 1) return p.reversed ? -SideOfCodeBits(bits) : SideOfCodeBits(bits);
    } else if (state.sides.sectorCount > 0) {
        int32_t code = SideCode(state.sides, AliasLine(state.sides, p.alias->alias), seg->sector);
        if (code != 0) return p.reversed ? -code : code;
    }
    return ClassifyEnds(p, PoolVertex(seg->start), PoolVertex(seg->end), seg->angle);
}

} // namespace quorbit
