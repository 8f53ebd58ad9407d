// The extended node format: the built tree in 32-bit records, written as one NODES lump (XNOD or ZNOD).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/lump_writer.h"
#include "level/records.h"
#include "nodes/built_tree.h"

namespace quorbit {

// A seg of the extended format: vertex numbers count the level's own vertices
// first, then the new ones.
struct ExtendedSeg {
    uint32_t start, end;
    uint16_t linedef;
    uint8_t side; // 0 along the linedef, 1 against it
};

// Bit 31 of a child marks a subsector number.
constexpr uint32_t kExtendedLeaf = kTreeLeaf;

// Everything the NODES lump holds, in the order it is written.
struct ExtendedLevel {
    uint32_t originalVertexCount = 0;    // the VERTEXES records
    std::vector<WadVertex> newVertices;  // numbered from originalVertexCount on
    std::vector<uint32_t> subsectorSegs; // per subsector, its seg count; the segs follow one another
    std::vector<ExtendedSeg> segs;
    std::vector<TreeNode> nodes; // as the builder divided; the root last
};

// A direction of any size brought within 16 bits: exactly when a multiple of
// it fits, else with the larger part at full scale and the other rounded.
void ScaleDirection(int32_t* dx, int32_t* dy);

// A node record with a 16-bit partition (the direction scaled to fit), the
// boxes, and its children in 32 bits (bit 31 a subsector) or, narrow, in 16
// (bit 15), as the extended and GL layouts write it.
void WriteNodeRecord(LumpWriter& out, const TreeNode& node, bool wideChildren);

// "XNOD" and the level, uncompressed.
std::vector<uint8_t> WriteXnod(const ExtendedLevel& level);
// "ZNOD" and one zlib stream of what follows "XNOD" in the uncompressed form.
std::vector<uint8_t> WriteZnod(const ExtendedLevel& level);
// The compressed form of an uncompressed lump (from WriteXnod).
std::vector<uint8_t> CompressXnod(const std::vector<uint8_t>& xnod);
// The build's result in these records.
ExtendedLevel ExtendedLevelOf(const BuiltTree& tree);

} // namespace quorbit
