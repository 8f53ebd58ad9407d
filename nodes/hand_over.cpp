// The hand-over of a build: the tree, segs, leaves and vertices taken off the builder's chains.
#include <algorithm>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

namespace quorbit {

// The records themselves live in the per-level arenas; taking them off their
// chains is all the freeing a record needs.

BuiltTree NodeBuilder::TakeTree() {
    BuiltTree tree;
    tree.originalVertexCount = state.pool.original;

    // Sized by the counts: records a chain cut short does not reach stay zero.
    tree.leaves.resize(static_cast<size_t>(state.subsectorCount));
    SubsectorEntry*& leaf = state.subsectorHead;
    for (int32_t i = 0; i < state.subsectorCount && leaf; ++i, leaf = leaf->next)
        tree.leaves[static_cast<size_t>(i)] = {leaf->firstSeg, leaf->segCount};
    leaf = nullptr;

    // In list order, which the tree build left as leaf order.
    tree.segs.resize(static_cast<size_t>(state.segTotal));
    BuildSeg*& seg = state.firstLeafSeg;
    for (int32_t i = 0; i < state.segTotal && seg; ++i, seg = seg->next)
        tree.segs[static_cast<size_t>(i)] = {seg->start, seg->end, seg->linedef, seg->offset, seg->angle, seg->side};
    seg = nullptr;

    // The records are in number order.
    tree.nodes.resize(static_cast<size_t>(state.nodeCount));
    const size_t records = std::min(state.nodeRecords.Count(), tree.nodes.size());
    for (size_t i = 0; i < records; ++i) {
        const BuildNode& n = state.nodeRecords.At(i);
        tree.nodes[i] = {n.x, n.y, n.dx, n.dy, n.rightBox, n.leftBox, n.rightChild, n.leftChild};
    }
    tree.vertexes = TakeVertexPool(&tree.vertexCount);
    return tree;
}

} // namespace quorbit
