// The hand-over of a build: the tree, segs, leaves and vertices taken off the builder's chains.
#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

namespace quorbit {

// The records themselves live in the per-level arenas; taking them off their
// chains is all the freeing a record needs.

namespace {

// The post-order chain's nodes in number order: the i-th node met is node
// number i; leaves are passed over.
template <typename Visit>
void EachNode(BuildNode*& head, int32_t count, Visit visit) {
    for (int32_t i = 0; i < count; ++i) {
        while (head && (head->id & kLeafBit)) head = head->link;
        if (!head) break;
        visit(*head, i);
        head = head->link;
    }
    // Whatever is left (a leaf root, say) is released with the arena.
    head = nullptr;
}

} // namespace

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

    tree.nodes.resize(static_cast<size_t>(state.nodeCount));
    EachNode(state.firstLeaf, state.nodeCount, [&tree](const BuildNode& n, int32_t i) {
        tree.nodes[static_cast<size_t>(i)] = {n.x, n.y, n.dx, n.dy, n.rightBox, n.leftBox, n.rightChild, n.leftChild};
    });
    tree.vertexes = TakeVertexPool(&tree.vertexCount);
    return tree;
}

} // namespace quorbit
