// GL nodes from the built tree: each leaf closed into a convex polygon by minisegs along the partitions.
#pragma once

#include <cstdint>
#include <vector>

#include "nodes/built_tree.h"
#include "nodes/count_helpers.h"

namespace quorbit {

// A GL seg: a seg of the tree (linedef, side and direction kept) or a
// miniseg (no linedef). Vertex numbers count the tree's vertices first, then
// the GL tree's own.
struct GlSeg {
    int32_t start, end;
    int32_t linedef; // kNoLine for a miniseg
    int16_t side;
    int32_t partner; // the seg running the other way along the same stretch, or kNoPartner
    int32_t along;   // for a miniseg, the node along whose partition it runs, or -1
};
constexpr int32_t kNoLine = -1;
constexpr int32_t kNoPartner = -1;

// A vertex in 16.16 fixed point.
struct GlVertex {
    int32_t x, y;
};

// Map units in 16.16 fixed point, rounded to nearest and held within 32 bits.
int32_t ToFixed(double v);

// The GL tree: the built tree's nodes and leaves, each leaf's segs one
// closed clockwise loop (the leaf's leading seg first), and boxes around the
// loops. Where a partition crosses a leaf's boundary away from a vertex of
// the tree, the corner is a vertex of its own, kept fractional.
struct GlTree {
    int32_t treeVertexCount = 0;
    std::vector<GlVertex> vertices; // the tree's (whole units) first, then the corners
    std::vector<GlSeg> segs;
    std::vector<TreeLeaf> leaves;
    std::vector<TreeNode> nodes;

    int32_t MinisegCount() const;
};

// With helpers, the leaves are closed on them too; the result is the same.
// Without fitBoxes the nodes keep the tree's boxes, for a caller that moves
// the vertices and fits the boxes afterwards.
GlTree BuildGlTree(const BuiltTree& tree, CountHelpers* helpers = nullptr, bool fitBoxes = true);

// Fits every node's boxes around the loops below it, in whole units outward;
// again after the vertices were moved.
void FitGlBoxes(GlTree& gl);

} // namespace quorbit
