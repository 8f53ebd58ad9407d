// Side counts of a seg set against candidate partitions, from a copy of the set laid out for the count.
#pragma once

#include <cstdint>

#include "nodes/builder_state.h"

struct SideCounts {
    int32_t left = 0, split = 0, right = 0;
    bool abandoned = false; // stopped once split passed the limit; the counts are then partial
};

// Copies the set (first seg and count - 1 more along the list) into the
// count's scratch arrays, grouped by sector. Valid until the next gather.
void GatherSegSet(const BuildSeg* first, int32_t count);

// Counts the gathered set against the current partition, as ClassifySeg
// would seg by seg. With a splitLimit of 0 or more, gives up as soon as more
// segs than that are split.
SideCounts CountSides(int32_t splitLimit);
