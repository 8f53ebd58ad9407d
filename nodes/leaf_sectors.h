// What keeps every leaf in one sector: the look of each sector, the seg that does not belong in a leaf, the survey of a finished tree.
#pragma once

#include <cstdint>
#include <vector>

#include "level/level.h"
#include "nodes/builder_state.h"

namespace quorbit {

// Per sector, a number shared by the sectors that look alike in play: the
// same floor and ceiling heights, flats and light.
std::vector<int32_t> SectorLooks(const Level& level);

// Of a set that would be a leaf (`count` segs from `first` along the list),
// the first seg whose sector looks unlike the look most of its segs face,
// segs of self-referencing lines aside; nullptr when they all look alike.
BuildSeg* StraySeg(const BuilderState& state, BuildSeg* first, int32_t count);

// Whether a leaf of the finished tree (segs in leaf order, ring still
// closed) has a region reaching 16 square units or more, farther than a
// unit from its segs, into a sector of another floor height than its first
// seg's (nodes/leaf_survey.cpp).
bool LeafReachesAnotherSector(BuilderState& state, const Level& level);

} // namespace quorbit
