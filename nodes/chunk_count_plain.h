// How a chunk of gathered segs falls against the partition, seg by seg: the plain twin of chunk_count_sse2.h.
#pragma once

#include <cstdint>

#include "nodes/builder_state.h"
#include "nodes/side_count.h"
#include "nodes/side_test.h"

namespace quorbit {

// Segs of one group tested together.
struct Chunk {
    int32_t first, count;
};

constexpr int32_t kChunkSegs = 8;

// Returns the split segs, a bit each.
template <LineKind Kind>
uint32_t CountChunk(const SegSetScratch& scratch, const Partition& p, const Chunk& c, int32_t splitLimit,
                    SideCounts& counts) {
    int32_t sides[3] = {0, 0, 0}; // left, split, right
    uint32_t splits = 0;
    const WadVertex* starts = scratch.starts.data() + c.first;
    const WadVertex* ends = scratch.ends.data() + c.first;
    const uint16_t* angles = scratch.angles.data() + c.first;
    for (int32_t k = 0; k < c.count; ++k) {
        int32_t side = ClassifyEnds<Kind>(p, starts[k], ends[k], angles[k]);
        ++sides[side + 1];
        splits |= uint32_t{side == 0} << k;
        if (side == 0 && splitLimit >= 0 && counts.split + sides[1] > splitLimit) {
            counts.abandoned = true;
            break;
        }
    }
    counts.left += sides[0];
    counts.split += sides[1];
    counts.right += sides[2];
    return splits;
}

} // namespace quorbit
