// The hand-over of a build: the tree, segs, leaves and vertices taken off the builder's arenas.
#include <algorithm>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

namespace quorbit {

// The records themselves live in the per-level arenas; taking them off the
// seg chain and emptying the record pools is all the freeing they need.

BuiltTree NodeBuilder::TakeTree() {
    BuiltTree tree;
    tree.originalVertexCount = state.pool.original;

    // Sized by the counts: past the records taken they stay zero. Record i
    // is leaf i.
    tree.leaves.resize(static_cast<size_t>(state.subsectorCount));
    const size_t leaves = std::min(state.subsectorRecords.Count(), tree.leaves.size());
    for (size_t i = 0; i < leaves; ++i) {
        const SubsectorEntry& leaf = state.subsectorRecords.At(i);
        tree.leaves[i] = {leaf.firstSeg, leaf.segCount};
    }
    state.subsectorRecords.Reset();

    // In list order, which the tree build left as leaf order.
    tree.segs.resize(static_cast<size_t>(state.segTotal));
    BuildSeg*& seg = state.firstLeafSeg;
    for (int32_t i = 0; i < state.segTotal && seg; ++i, seg = seg->next)
        tree.segs[static_cast<size_t>(i)] = {seg->start, seg->end, seg->linedef, seg->offset, seg->angle, seg->side};
    seg = nullptr;

    // Record i is node i.
    tree.nodes.resize(static_cast<size_t>(state.nodeCount));
    const size_t records = std::min(state.nodeRecords.Count(), tree.nodes.size());
    for (size_t i = 0; i < records; ++i) {
        const BuildNode& n = state.nodeRecords.At(i);
        tree.nodes[i] = {n.x, n.y, n.dx, n.dy, n.rightBox, n.leftBox, n.rightChild, n.leftChild};
    }
    state.nodeRecords.Reset();
    tree.vertexes = TakeVertexPool(&tree.vertexCount);
    return tree;
}

} // namespace quorbit
