// Side counts of a seg set against candidate partitions, from a copy of the set laid out for the count.
#pragma once

#include <cstdint>
#include <vector>

#include "nodes/builder_state.h"

struct SideCounts {
    int32_t left = 0, split = 0, right = 0;
    bool abandoned = false; // stopped once split passed the limit; the counts are then partial
};

// Copies the set (first seg and count - 1 more along the list) into the
// count's scratch arrays, grouped by sector. Valid until the next gather.
void GatherSegSet(const BuildSeg* first, int32_t count);

// A seg the partition choice tries: the first of its alias in list order,
// the alias not in aliasUsed. Position is its place in the set.
struct Candidate {
    BuildSeg* seg;
    const LineAlias* alias; // and its ends: what SetPartition reads from the seg
    WadVertex start, end;
    int32_t position;
};
// GatherSegSet that also lists the set's candidates in list order, from the
// same walk, and returns how many; the vector only grows, so entries past
// that are stale. aliasTried is left marked for their aliases.
int32_t GatherSegSet(BuildSeg* first, int32_t count, std::vector<Candidate>& candidates);
// The segs of the set as the last gather met them, in list order, with one
// more entry past the last.
BuildSeg* const* GatheredOrder();

// Counts the gathered set against the current partition, as ClassifySeg
// would seg by seg. With a splitLimit of 0 or more, gives up as soon as more
// segs than that are split.
SideCounts CountSides(int32_t splitLimit);
