// What a build hands over: the tree, its segs and leaves, and the vertices, in no output format.
#pragma once

#include <cstdint>
#include <vector>

#include "level/records.h"
#include "wad/wad_format.h"

namespace quorbit {

// A seg of a leaf: vertex numbers into the tree's vertices; fields as wide as
// any level needs, narrowed by the layout that writes them.
struct TreeSeg {
    int32_t start, end;
    int32_t linedef;
    int32_t offset;
    uint16_t angle;
    int16_t side; // 0 along the linedef, 1 against it
};

// A leaf's segs: segCount of them from firstSeg on, in the order they are written.
struct TreeLeaf {
    int32_t firstSeg, segCount;
};

// Marks a child as a leaf number.
constexpr uint32_t kTreeLeaf = 0x80000000u;

// A node: the partition the builder divided by (its run may pass 16 bits),
// the boxes of its two sides' segs, and its children (kTreeLeaf for a leaf).
struct TreeNode {
    int16_t x, y;
    int32_t dx, dy;
    WadBox rightBox, leftBox;
    uint32_t rightChild, leftChild;
};

// The whole result of a build. Vertices are whole map units: the level's own
// first (originalVertexCount of them), then those the divisions added, each a
// crossing rounded to the nearest unit. Nodes are numbered children first,
// the root last.
struct BuiltTree {
    int32_t originalVertexCount = 0;
    int32_t vertexCount = 0;
    LumpBuffer vertexes; // vertexCount WadVertex records
    std::vector<TreeSeg> segs;
    std::vector<TreeLeaf> leaves;
    std::vector<TreeNode> nodes;

    const WadVertex& Vertex(int32_t i) const { return reinterpret_cast<const WadVertex*>(vertexes.get())[i]; }
};

} // namespace quorbit
