// Side counts of a seg set against one candidate partition, as the partition choice reads them.
#pragma once

#include <cstdint>

namespace quorbit {

struct SideCounts {
    int32_t left = 0, split = 0, right = 0;
    bool abandoned = false; // stopped once split passed the limit; the counts are then partial
    // Some split seg faces a polyobject's sector (found only when they are kept
    // whole). A flag in the padding: the counts stay two registers wide.
    bool dividesContainer = false;
    // A seg's end lies within a unit of the line but off it, and counts as
    // on it (found only when a build mends leaves).
    bool grazes = false;
};
static_assert(sizeof(SideCounts) == 16);

// Where a count met its first splits: chunks of positions in the scratch
// arrays, from `first` on, and which of their segs are split, a bit each.
struct SplitChunks {
    static constexpr int32_t kMost = 4;
    int32_t first[kMost + 1]; // the last slot is scratch
    uint32_t lanes[kMost + 1];
    int32_t found = 0;
};

} // namespace quorbit
