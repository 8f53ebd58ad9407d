// The vanilla node records: SEGS, SSECTORS and NODES in 16-bit fields, for levels that fit them.
#pragma once

#include "nodes/built_tree.h"

namespace quorbit {

// Whether the level fits the vanilla records: at most 32767 segs, subsectors
// and nodes, vertex numbers up to 32767, seg offsets and linedef numbers up
// to 32767 and every partition's run within 16 bits.
bool FitsVanilla(const BuiltTree& tree);

LumpBuffer VanillaSegs(const BuiltTree& tree);
LumpBuffer VanillaSubsectors(const BuiltTree& tree);
LumpBuffer VanillaNodes(const BuiltTree& tree);

} // namespace quorbit
