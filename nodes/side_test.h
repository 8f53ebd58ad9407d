// The side test of a seg's two ends against a partition, inline for the loops that count sides.
#pragma once

#include "nodes/builder_internal.h"

namespace quorbit {

// How the partition measures a point: exact coordinate differences on the
// two axes, the cross value with its one-unit band otherwise.
enum class LineKind { Vertical, Horizontal, Slanted };

inline LineKind KindOf(const Partition& p) {
    if (p.dx == 0) return LineKind::Vertical;
    if (p.dy == 0) return LineKind::Horizontal;
    return LineKind::Slanted;
}

// A value with the sign of the point's cross value; 0 when it counts as on the line.
template <LineKind Kind>
inline int64_t PointSide(const Partition& p, const WadVertex& start, const WadVertex& end, const WadVertex& point) {
    if constexpr (Kind == LineKind::Vertical) {
        return p.dy > 0 ? p.x - point.x : point.x - p.x;
    } else if constexpr (Kind == LineKind::Horizontal) {
        return p.dx > 0 ? point.y - p.y : p.y - point.y;
    } else {
        int64_t cross = static_cast<int64_t>(point.y - p.y) * p.dx + static_cast<int64_t>(p.x - point.x) * p.dy;
        if (cross <= -p.length) return -1;
        if (cross >= p.length) return 1;
        if (cross == 0) return 0;
        return NearPointSide(p, start, end, point, cross);
    }
}

// A build that mends leaves puts every seg of the partition's own alias on
// the line, whatever rounding did to its ends: +1 along the partition's way,
// -1 against it. 0 for any other seg, or a build that does not mend.
inline int32_t SideOnAlias(bool mending, const LineAlias& segAlias, const Partition& p, uint16_t angle) {
    if (!mending || !p.alias || segAlias.alias != p.alias->alias) return 0;
    return angle == p.angle ? 1 : -1;
}

// +1 right, -1 left, 0 split, from the ends alone (no sector shortcut).
template <LineKind Kind>
inline int32_t ClassifyEnds(const Partition& p, const WadVertex& start, const WadVertex& end, uint16_t angle) {
    int64_t d1 = PointSide<Kind>(p, start, end, start);
    int64_t d2 = PointSide<Kind>(p, start, end, end);
    if (d1 < 0) return d2 > 0 ? 0 : 1;
    if (d1 > 0) return d2 < 0 ? 0 : -1;
    if (d2 < 0) return 1;
    if (d2 > 0) return -1;
    // Along the line: right only when it runs exactly the partition's way.
    return angle == p.angle ? 1 : -1;
}

inline int32_t ClassifyEnds(const Partition& p, const WadVertex& start, const WadVertex& end, uint16_t angle) {
    switch (KindOf(p)) {
    case LineKind::Vertical:
        return ClassifyEnds<LineKind::Vertical>(p, start, end, angle);
    case LineKind::Horizontal:
        return ClassifyEnds<LineKind::Horizontal>(p, start, end, angle);
    default:
        return ClassifyEnds<LineKind::Slanted>(p, start, end, angle);
    }
}

// +1 or -1 when every point of the box lies strictly on that side (the
// ClassifySeg result of any seg inside it), 0 when the box does not decide.
template <LineKind Kind>
inline int32_t BoxSide(const Partition& p, const WadBox& b) {
    if constexpr (Kind == LineKind::Vertical) {
        // dy > 0: a point east of the line is on the right; otherwise west is.
        bool east = b.left > p.x, west = b.right < p.x;
        if (p.dy > 0) return east ? 1 : west ? -1 : 0;
        return west ? 1 : east ? -1 : 0;
    } else if constexpr (Kind == LineKind::Horizontal) {
        bool south = b.top<p.y, north = b.bottom> p.y;
        if (p.dx > 0) return south ? 1 : north ? -1 : 0;
        return north ? 1 : south ? -1 : 0;
    } else {
        // cross = dx*(Y - y) - dy*(X - x): extreme at the corners.
        int64_t atLow = static_cast<int64_t>((p.dx > 0 ? b.bottom : b.top) - p.y) * p.dx -
                        static_cast<int64_t>((p.dy > 0 ? b.right : b.left) - p.x) * p.dy;
        int64_t atHigh = static_cast<int64_t>((p.dx > 0 ? b.top : b.bottom) - p.y) * p.dx -
                         static_cast<int64_t>((p.dy > 0 ? b.left : b.right) - p.x) * p.dy;
        if (atHigh <= -p.length) return 1;
        if (atLow >= p.length) return -1;
        return 0;
    }
}

} // namespace quorbit
