// The GL vertices of a level in text form, moved from the builder's grid to where TEXTMAP puts them.
#pragma once

#include <cstdint>

#include "formats/gl_tree.h"
#include "level/level.h"

namespace quorbit {

// The builder works on TEXTMAP's vertices rounded to whole units. The nodes
// name the level's own vertices by number, so those are written as TEXTMAP
// has them, in 16.16; a vertex a division added is moved onto the exact line
// of a linedef it divides, so that every seg lies on its linedef. Corners of
// the GL leaves (on partitions, off every linedef) stay where they are; the
// nodes' boxes are fitted again around the moved loops.
void MoveOntoTextVertices(GlTree& gl, int32_t originalVertexCount, const Level& level);

} // namespace quorbit
