// Seg creation: the front and back segs of every linedef, their angles, and the seg ring.
#include <cmath>

#include "nodes/builder_internal.h"

namespace quorbit {

namespace {

// Binary angle units (65536 a turn) per radian: 32768 / pi.
constexpr double kAngleUnitsPerRadian = 10430.378350470453;

} // namespace

uint16_t SegAngle(int32_t dx, int32_t dy) {
    if (dy == 0) return dx >= 0 ? 0 : 0x8000;
    if (dx == 0) return dy > 0 ? 0x4000 : 0xC000;
    double a = std::atan2(static_cast<double>(dy), static_cast<double>(dx)) * kAngleUnitsPerRadian;
    a += dy > 0 ? 0.5 : -0.5;
    // Negative angles wrap into the upper half of the 16-bit range.
    return static_cast<uint16_t>(static_cast<int32_t>(a));
}

BuildSeg* NodeBuilder::NewSeg() { return state.segRecords.Allocate(); }

void InsertSegAfter(BuildSeg* place, BuildSeg* seg) {
    seg->prev = place;
    seg->next = place->next;
    place->next->prev = seg;
    place->next = seg;
}

void UnlinkSeg(BuildSeg* seg) {
    seg->prev->next = seg->next;
    seg->next->prev = seg->prev;
}

bool NodeBuilder::IsZeroLength(const BuildSeg* seg) const {
    const WadVertex& s = PoolVertex(seg->start);
    const WadVertex& e = PoolVertex(seg->end);
    return s.x == e.x && s.y == e.y;
}

BuildSeg* NodeBuilder::CreateSegs(const Level& level, int32_t* segCount) {
    BuildSeg* sentinel = &state.segList;
    sentinel->next = sentinel->prev = sentinel;
    int32_t count = 0;
    const WadLineDef* lines = level.LineDefs();
    const uint16_t* sides = level.SideSectors();

    auto makeSeg = [&](int32_t linedef, uint16_t start, uint16_t end, uint16_t angle, int16_t side,
                       uint16_t sideDef) {
        BuildSeg* seg = NewSeg();
        seg->start = start;
        seg->end = end;
        seg->angle = angle;
        seg->linedef = linedef;
        seg->side = side;
        seg->sector = sides[sideDef];
        // At the head: walking back from the tail meets the segs in the order made.
        InsertSegAfter(sentinel, seg);
        ++count;
    };

    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        const WadLineDef& line = lines[i];
        const WadVertex& s = PoolVertex(line.start);
        const WadVertex& e = PoolVertex(line.end);
        uint16_t angle = SegAngle(e.x - s.x, e.y - s.y);
        makeSeg(static_cast<int32_t>(i), line.start, line.end, angle, 0, line.rightSide);
        if (line.leftSide != kNoSideDef)
            makeSeg(static_cast<int32_t>(i), line.end, line.start, static_cast<uint16_t>(angle + 0x8000), 1,
                    line.leftSide);
    }
    *segCount = count;
    return count > 0 ? sentinel->next : nullptr;
}

} // namespace quorbit
