// Seg division: a seg set reordered into its right and left runs, crossing segs cut in two.
#include <cmath>
#include <cstdio>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

BuildSeg* SeparateSegs(BuildSeg** first, int32_t count) {
    BuildSeg* last = *first;
    for (int32_t i = 1; i < count; ++i) last = last->next;

    // Moved segs and new pieces go right after the last seg, so the walk
    // never meets them again.
    BuildSeg* leftRun = nullptr;
    BuildSeg* seg = *first;
    for (int32_t i = 0; i < count; ++i) {
        BuildSeg* next = seg->next;
        int32_t side = ClassifySeg(seg);
        if (side == 0) {
            leftRun = DivideSeg(seg);
            InsertSegAfter(last, leftRun);
        } else if (side < 0) {
            leftRun = seg;
            if (seg != last) {
                if (seg == *first) *first = next;
                UnlinkSeg(seg);
                InsertSegAfter(last, seg);
            }
        }
        seg = next;
    }
    return leftRun;
}

BuildSeg* DivideSeg(BuildSeg* seg) {
    BuildSeg* piece = NewSeg();
    *piece = *seg;
    const Partition& p = builder.partition;
    const WadVertex& s = PoolVertex(seg->start);
    const WadVertex& e = PoolVertex(seg->end);
    int64_t startSide = static_cast<int64_t>(s.y - p.y) * p.dx + static_cast<int64_t>(p.x - s.x) * p.dy;

    Crossing at = CrossPartition(s, e);
    int32_t v = AddVertex(RoundHalfAway(at.x), RoundHalfAway(at.y));
    if (v == static_cast<uint16_t>(seg->start) || v == static_cast<uint16_t>(seg->end)) {
        const WadVertex& split = PoolVertex(v);
        std::fprintf(stderr, "\nNODES: End point duplicated in DivideSeg: LineDef #%d", seg->linedef);
        std::fprintf(stderr, "\n       Partition: from (%d,%d) to (%d,%d)", p.x, p.y, p.x + p.dx, p.y + p.dy);
        std::fprintf(stderr, "\n       LineDef: from (%d,%d) to (%d,%d) split at (%d,%d)", s.x, s.y, e.x, e.y,
                     split.x, split.y);
        std::fflush(stderr);
        EndBuildFatally();
    }

    // The offset grows by the distance to the exact crossing, not to the rounded vertex.
    int32_t distance = static_cast<int32_t>(std::hypot(at.x - s.x, at.y - s.y));
    BuildSeg* grown;
    if (startSide >= 0) {
        piece->end = static_cast<int16_t>(v);
        seg->start = static_cast<int16_t>(v);
        grown = seg;
    } else {
        seg->end = static_cast<int16_t>(v);
        piece->start = static_cast<int16_t>(v);
        grown = piece;
    }
    grown->offset = static_cast<int16_t>(grown->offset + distance);
    return piece;
}
