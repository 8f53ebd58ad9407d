// The GL node layouts: GL_VERT, GL_SEGS, GL_SSECT and GL_NODES in versions 2 and 5, and the extended forms in SSECTORS.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/gl_tree.h"

namespace quorbit {

// Whether version 2's 16-bit numbers hold the GL tree: 32767 GL vertices,
// segs up to 65534 (65535 means no partner), 32767 subsectors and nodes.
bool FitsGlV2(const GlTree& gl, int32_t originalVertexCount);

// The four lumps after the GL_<level> marker, in that order.
struct GlLumps {
    std::vector<uint8_t> vertices, segs, subsectors, nodes;
};
GlLumps WriteGlLumps(const GlTree& gl, int32_t originalVertexCount, bool v5);

// The extended GL layouts of one lump: "XGLN" (16-bit linedef numbers),
// "XGL2" (32-bit), "XGL3" (32-bit, and partitions in 16.16 fixed point),
// each compressed as "ZGLN", "ZGL2", "ZGL3".
enum class ExtendedGl { N, Wide, Fixed };
std::vector<uint8_t> WriteExtendedGl(const GlTree& gl, int32_t originalVertexCount, ExtendedGl kind, bool compressed);
// Whether a linedef number needs more than 16 bits (65535 is "none").
bool NeedsWideLinedefs(const GlTree& gl);

} // namespace quorbit
