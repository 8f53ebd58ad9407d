// The order of each leaf's segs on export: the seg that names the subsector's sector comes first.
#pragma once

#include <cstdint>
#include <vector>

#include "level/level.h"
#include "nodes/builder_state.h"

namespace quorbit {

// Per linedef of the level: 1 when it has a left sidedef and both of its
// sidedefs name the same sector.
std::vector<uint8_t> SelfReferencingLines(const Level& level);

// The index of the seg that should lead the leaf whose `count` segs follow
// `first` along their next links, in the order the tree build left them. The
// sector faced by most of the leaf's segs wins, self-referencing lines aside
// unless the leaf has nothing else; ties go to the sector met first.
int32_t LeadingSegIndex(const BuildSeg* first, int32_t count, const std::vector<uint8_t>& selfReferencing);

// Rotates each subsector's stretch of the closed seg ring so that its leading
// seg comes first; the stretches stay where they are, so every export of the
// segs (whatever its format) sees the same order. Updates firstLeafSeg.
void OrderLeafSegs(BuilderState& state, const std::vector<uint8_t>& selfReferencing);

} // namespace quorbit
