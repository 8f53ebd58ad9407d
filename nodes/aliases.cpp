// Line aliases: linedefs that lie on one common line share one alias.
#include "nodes/builder_internal.h"

bool IsColinear(const BuildSeg* seg, const BuildSeg* other) {
    // Equal or opposite directions only.
    if ((seg->angle ^ other->angle) & 0x7FFF) return false;
    const Partition& p = builder.partition;
    const WadVertex& b = PoolVertex(other->start);
    if (p.dx == 0) return b.x == p.x;
    if (p.dy == 0) return b.y == p.y;
    int64_t cross = static_cast<int64_t>(b.y - p.y) * p.dx + static_cast<int64_t>(p.x - b.x) * p.dy;
    return cross > -p.length && cross < p.length;
}

namespace {

// Walking back from the tail meets the segs in the order CreateSegs made
// them, so the first seg of a linedef met that way is its front seg.
const BuildSeg* FindFrontSeg(const BuildSeg*& walk, int32_t linedef) {
    while (walk->linedef != linedef) walk = walk->prev;
    return walk;
}

} // namespace

std::vector<int32_t> GetLineDefAliases(const Level& level) {
    int32_t lineCount = static_cast<int32_t>(level.lineDefCount);
    builder.aliasCount = 0;
    builder.lineAlias.reset(new LineAlias[static_cast<size_t>(lineCount)]());
    std::vector<int32_t> representatives(static_cast<size_t>(lineCount));

    const BuildSeg* tail = builder.segList.prev;
    const BuildSeg* lineWalk = tail;
    for (int32_t i = 0; i < lineCount; ++i) {
        const BuildSeg* front = FindFrontSeg(lineWalk, i);
        SetPartition(front);
        const BuildSeg* repWalk = tail;
        bool joined = false;
        for (int32_t j = 0; j < builder.aliasCount && !joined; ++j) {
            const BuildSeg* repFront = FindFrontSeg(repWalk, representatives[static_cast<size_t>(j)]);
            // A point has no direction to lend the lines that would join it.
            if (!IsColinear(front, repFront) || IsZeroLength(repFront)) continue;
            builder.lineAlias[i] = {j, front->angle != repFront->angle ? 1 : 0};
            joined = true;
        }
        if (!joined) {
            builder.lineAlias[i] = {builder.aliasCount, 0};
            representatives[static_cast<size_t>(builder.aliasCount++)] = i;
        }
    }
    representatives.resize(static_cast<size_t>(builder.aliasCount));
    return representatives;
}
