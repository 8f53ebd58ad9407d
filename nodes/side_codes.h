// The side codes of whole sectors against an alias line, from the boxes: the steps the table shares.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "nodes/box_codes.h"
#include "nodes/boxes.h"
#include "nodes/builder_state.h"
#include "nodes/side_test.h"
#include "nodes/simd.h"

namespace quorbit {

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
inline int8_t OwnBoxCode(const Partition& q, const WadBox& box) {
    int32_t bottomSide = ClassifyEnds<Kind>(q, {box.left, box.bottom}, {box.right, box.bottom}, 0);
    if (bottomSide == 0) return 0;
    int32_t topSide = ClassifyEnds<Kind>(q, {box.left, box.top}, {box.right, box.top}, 0);
    return static_cast<int8_t>(topSide == bottomSide ? bottomSide : 0);
}

inline int8_t OwnBoxCode(const Partition& q, const WadBox& box) {
    switch (KindOf(q)) {
    case LineKind::Vertical:
        return OwnBoxCode<LineKind::Vertical>(q, box);
    case LineKind::Horizontal:
        return OwnBoxCode<LineKind::Horizontal>(q, box);
    default:
        return OwnBoxCode<LineKind::Slanted>(q, box);
    }
}

// The code of a sector that other boxes hold, from its own code and theirs.
// Holders of a holder hold the sector too (boxes nest), so the walk over the
// sector's holders and itself, ascending, meets every sector that could have
// settled one of them first.
int8_t HeldSectorCode(const SideCodeSource& source, const Partition& q, int32_t sector, int8_t ownCode);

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
    int32_t FarSide(const WadBox& b) const {
        int64_t least, most;
        Extremes(b, least, most);
        return least >= length ? -1 : most <= -length ? 1 : 0;
    }
    // The same, and 0 for corners beyond the band on both sides, kNearCorner otherwise.
    int8_t Code(const WadBox& b) const {
        int64_t least, most;
        Extremes(b, least, most);
        if (least >= length) return -1;
        if (most <= -length) return 1;
        if (least <= -length && most >= length) return 0;
        return kNearCorner;
    }
    // cross = dx*(Y - y) - dy*(X - x), least and greatest over the corners.
    void Extremes(const WadBox& b, int64_t& least, int64_t& most) const {
        least = static_cast<int64_t>(dx > 0 ? b.bottom : b.top) * dx -
                static_cast<int64_t>(dy > 0 ? b.right : b.left) * dy - line;
        most = static_cast<int64_t>(dx > 0 ? b.top : b.bottom) * dx -
               static_cast<int64_t>(dy > 0 ? b.left : b.right) * dy - line;
    }
    int64_t dx, dy, length, line;
    bool usable; // a line of no length places nothing
};

// Where the box lies against q, from its corners of least and greatest
// cross value: +1 or -1 when every corner lies at or beyond the one-unit band
// on that side, 0 when corners lie beyond it on both sides, kNearCorner when
// a corner lies within the band. (On the axes the cross value is the
// coordinate difference times the length, so there the band is the line.)
// A box that is no rectangle (inverted: a sector nothing faces) and a line
// of no length are left to the edge tests too, since the holders' rule below
// is about the plane.
inline int8_t CornerCode(const Partition& q, const WadBox& box) {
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

// Lays out `count` boxes for the box kernels: boxes[sectors[i]], or
// boxes[i] without `sectors`; a sector of -1 takes any box, whose code
// nothing reads. Padded with boxes at the origin to whole vectors of 16.
void FillSectorCorners(SectorCorners& corners, const WadBox* boxes, const int32_t* sectors, size_t count);

// Whether the box kernels can place the corners against q: with |dx|, |dy|
// < 32768 each corner's Y*dx - X*dy and the line's own y*dx - x*dy (plus or
// minus the length) fit in 32 bits, so comparing the two places the corner
// exactly: their difference is its cross value. (On an axis-aligned line
// that is the coordinate difference times the length, so the band there
// holds only the line itself, as the exact test wants.)
inline bool KernelFits(const Partition& q) {
    return (q.dx != 0 || q.dy != 0) && q.dx >= -32767 && q.dx <= 32767 && q.dy >= -32767 && q.dy <= 32767;
}

// Every box's own code against a line the kernels fit, in one pass without
// branches, for `count` boxes of `corners` from box `from` on (a multiple of
// 16). Only the corners of least and greatest cross value are formed. All
// four at or beyond the band on one side give that side; corners at or
// beyond it on both sides give 0, since then either one edge is split or the
// two edges differ. Any other box has a corner inside the band or on the
// line and is left as kNearCorner. Returns whether any box was left so.
// `codes` holds `count` rounded up to 16.
inline bool KernelBoxCodes(const Partition& q, const SectorCorners& corners, size_t from, size_t count,
                           int8_t* codes) {
    const int16_t dx = static_cast<int16_t>(q.dx), negDy = static_cast<int16_t>(-q.dy);
    const int32_t line = q.y * q.dx - q.x * q.dy;
    const BoxCodeLimits limits{dx, negDy, line + q.length - 1, line - q.length + 1};
    const int leastCorner = (dx < 0) * 2 + (negDy < 0);
    const int16_t* least = corners.pairs[leastCorner].data() + 2 * from;
    const int16_t* most = corners.pairs[3 - leastCorner].data() + 2 * from;
#if QUORBIT_SSE2
    return BoxCodesSse2(least, most, (count + 15) & ~size_t{15}, limits, codes);
#else
    return BoxCodesPlain(least, most, count, limits, codes);
#endif
}

// The codes of `count` boxes of `corners` from `from` on: the kernel's where
// it places a box, settle(i) for box `from` + i where it leaves one near the
// line, and for every box when the line does not fit the kernel.
template <typename Settle>
inline void BoxCodes(const Partition& q, const SectorCorners& corners, size_t from, size_t count, int8_t* codes,
                     Settle settle) {
    if (!KernelFits(q)) {
        for (size_t i = 0; i < count; ++i) codes[i] = settle(i);
        return;
    }
    if (!KernelBoxCodes(q, corners, from, count, codes)) return;
    // Few are near: jump from one to the next.
    int8_t* end = codes + count;
    for (int8_t* at = codes;; ++at) {
        at = static_cast<int8_t*>(std::memchr(at, kNearCorner, static_cast<size_t>(end - at)));
        if (!at) break;
        *at = settle(static_cast<size_t>(at - codes));
    }
}

// The codes of up to 16 groups at once, from the corner pairs of their
// sectors' boxes laid out by FillSectorCorners, starting at group `from`.
// `sectors` holds -1 where no code applies, and `irregular` says whether
// any of the set's groups has no code or an improper box.
void SideCodesOf(const SideCodeSource& source, const Partition& q, const SectorCorners& corners, size_t from,
                 const int32_t* sectors, size_t count, bool irregular, int8_t* codes);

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

} // namespace quorbit
