// The side code of a whole sector against an alias line, found when it is asked for.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "nodes/box_codes.h"
#include "nodes/builder_state.h"
#include "nodes/side_test.h"

// A table of every alias against every sector grows with the square of the
// level (19 MiB at two bits a code for 30,000 lines by 2,600 sectors) and
// takes longer to fill than most of the tree build reads of it. The code
// depends only on the sector's box, the boxes that hold it and the alias
// line, so it is found from those where a count needs it.
//
// The rule it reproduces: in ascending sector order, a sector not yet settled
// takes its own box code, and one that is wholly on one side settles every
// sector whose box lies within its own. A sector's code is therefore that of
// the last of its holders (itself included) that settled others, and its own
// box code when none did.

// The alias line as a partition of its own: directed like the
// representative's front seg, angle 0, never reversed.
inline Partition AliasLine(const SideCodeSource& source, int32_t alias) {
    Partition q;
    const WadVertex* ends = &source.aliasEnds[2 * static_cast<size_t>(alias)];
    q.x = ends[0].x;
    q.y = ends[0].y;
    q.dx = ends[1].x - ends[0].x;
    q.dy = ends[1].y - ends[0].y;
    q.length = source.aliasLengths[static_cast<size_t>(alias)];
    q.c = static_cast<double>(ends[0].x * ends[1].y) - static_cast<double>(ends[1].x * ends[0].y);
    return q;
}

// The aliases' lengths, once per level rather than a square root per candidate.
inline void MeasureAliasLines(SideCodeSource& source) {
    size_t count = source.aliasEnds.size() / 2;
    source.aliasLengths.resize(count);
    Partition q;
    for (size_t a = 0; a < count; ++a) {
        SetPartitionLine(q, source.aliasEnds[2 * a], source.aliasEnds[2 * a + 1]);
        source.aliasLengths[a] = q.length;
    }
}

// The code of one box on its own. A box edge is tested as a west-to-east
// seg of angle 0 between two corners, against the line's angle 0.
template <LineKind Kind>
inline int8_t OwnBoxCode(const Partition& q, const SectorBounds& box) {
    int32_t bottomSide = ClassifyEnds<Kind>(q, {box.left, box.bottom}, {box.right, box.bottom}, 0);
    if (bottomSide == 0) return 0;
    int32_t topSide = ClassifyEnds<Kind>(q, {box.left, box.top}, {box.right, box.top}, 0);
    return static_cast<int8_t>(topSide == bottomSide ? bottomSide : 0);
}

inline int8_t OwnBoxCode(const Partition& q, const SectorBounds& box) {
    switch (KindOf(q)) {
    case LineKind::Vertical:
        return OwnBoxCode<LineKind::Vertical>(q, box);
    case LineKind::Horizontal:
        return OwnBoxCode<LineKind::Horizontal>(q, box);
    default:
        return OwnBoxCode<LineKind::Slanted>(q, box);
    }
}

inline bool Holds(const SectorBounds& outer, const SectorBounds& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.bottom <= inner.bottom &&
           inner.top <= outer.top;
}

// The code of a sector that other boxes hold, from its own code and theirs.
// Holders of a holder hold the sector too (boxes nest), so the walk over the
// sector's holders and itself, ascending, meets every sector that could have
// settled one of them first.
int8_t HeldSectorCode(const SideCodeSource& source, const Partition& q, int32_t sector, int8_t ownCode);

// Where the box lies against q, from its corners of least and greatest
// cross value: +1 or -1 when every corner lies at or beyond the one-unit band
// on that side, 0 when corners lie beyond it on both sides, kNearCorner when
// a corner lies within the band. (On the axes the cross value is the
// coordinate difference times the length, so there the band is the line.)
// A box that is no rectangle (inverted: a sector nothing faces) and a line
// of no length are left to the edge tests too, since the holders' rule below
// is about the plane.
inline bool Improper(const SectorBounds& box) { return box.top < box.bottom || box.right < box.left; }

// The line set up once for many boxes: their corners of least and greatest
// cross value are chosen by its direction.
struct CornerTest {
    explicit CornerTest(const Partition& q)
        : dx(q.dx),
          dy(q.dy),
          length(q.length),
          line(static_cast<int64_t>(q.y) * q.dx - static_cast<int64_t>(q.x) * q.dy),
          usable(q.dx != 0 || q.dy != 0) {}
    // For a proper box: -1 when every corner's cross value is at least the
    // length, +1 when at most minus it, else 0.
    int32_t FarSide(const SectorBounds& b) const {
        int64_t least, most;
        Extremes(b, least, most);
        return least >= length ? -1 : most <= -length ? 1 : 0;
    }
    // The same, and 0 for corners beyond the band on both sides, kNearCorner otherwise.
    int8_t Code(const SectorBounds& b) const {
        int64_t least, most;
        Extremes(b, least, most);
        if (least >= length) return -1;
        if (most <= -length) return 1;
        if (least <= -length && most >= length) return 0;
        return kNearCorner;
    }
    // cross = dx*(Y - y) - dy*(X - x), least and greatest over the corners.
    void Extremes(const SectorBounds& b, int64_t& least, int64_t& most) const {
        least = static_cast<int64_t>(dx > 0 ? b.bottom : b.top) * dx -
                static_cast<int64_t>(dy > 0 ? b.right : b.left) * dy - line;
        most = static_cast<int64_t>(dx > 0 ? b.top : b.bottom) * dx -
               static_cast<int64_t>(dy > 0 ? b.left : b.right) * dy - line;
    }
    int64_t dx, dy, length, line;
    bool usable; // a line of no length places nothing
};

inline int8_t CornerCode(const Partition& q, const SectorBounds& box) {
    if (Improper(box) || (q.dx == 0 && q.dy == 0)) return kNearCorner;
    return CornerTest(q).Code(box);
}

// The code of a box with a corner within the band: its own, unless a box
// that holds it settled it. Only such a box can be settled to another code
// than its own: a box beyond the band on one side lies outside every box
// wholly on the other, and one beyond it on both sides has holders that
// straddle too.
int8_t NearBoxCode(const SideCodeSource& source, const Partition& q, int32_t sector);

// The code of one sector against the alias line q: +1 or -1 when the whole
// sector counts as on that side, 0 when its segs are tested one by one.
inline int8_t SideCode(const SideCodeSource& source, const Partition& q, int32_t sector) {
    if (sector < 0 || sector >= source.sectorCount) return 0;
    int8_t code = CornerCode(q, source.boxes[static_cast<size_t>(sector)]);
    return code != kNearCorner ? code : NearBoxCode(source, q, sector);
}

// The codes of up to 16 groups at once, from the corner pairs of their
// sectors' boxes laid out by FillSectorCorners, starting at group `from`.
// `sectors` holds -1 where no code applies, and `irregular` says whether
// any of the set's groups has no code or an improper box.
void SideCodesOf(const SideCodeSource& source, const Partition& q, const SectorCorners& corners, size_t from,
                 const int32_t* sectors, size_t count, bool irregular, int8_t* codes);

// Lays out the boxes of `count` sectors (-1: none) for SideCodesOf.
void FillSectorCorners(SectorCorners& corners, const SideCodeSource& source, const int32_t* sectors, size_t count);

// Codes of the sectors met while one set is divided, each found once.
class SectorCodeCache {
public:
    SectorCodeCache(const SideCodeSource& source, SideCodeMemo& memo, int32_t alias)
        : source(source), memo(memo), line(AliasLine(source, alias)) {
        if (memo.stamps.size() < static_cast<size_t>(source.sectorCount)) {
            memo.stamps.assign(static_cast<size_t>(source.sectorCount), 0);
            memo.codes.resize(static_cast<size_t>(source.sectorCount));
        }
        if (++memo.clock == 0) {
            std::fill(memo.stamps.begin(), memo.stamps.end(), 0);
            memo.clock = 1;
        }
    }
    int8_t Code(int32_t sector) {
        if (sector < 0 || sector >= source.sectorCount) return 0;
        size_t s = static_cast<size_t>(sector);
        if (memo.stamps[s] != memo.clock) {
            memo.stamps[s] = memo.clock;
            memo.codes[s] = SideCode(source, line, sector);
        }
        return memo.codes[s];
    }

private:
    const SideCodeSource& source;
    SideCodeMemo& memo;
    Partition line;
};
