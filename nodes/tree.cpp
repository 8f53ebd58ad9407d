// The node tree: recursive partition of the seg list into nodes and subsectors, numbered in post-order.
#include <algorithm>

#include "nodes/builder_internal.h"
#include "nodes/side_count.h"

void NodeBuilder::ComputeSegBox(WadBox* box, const BuildSeg* first, int32_t count) const {
    const WadVertex& origin = PoolVertex(first->start);
    *box = {origin.y, origin.y, origin.x, origin.x};
    const BuildSeg* seg = first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next) {
        const WadVertex& a = PoolVertex(seg->start);
        const WadVertex& b = PoolVertex(seg->end);
        box->left = std::min({box->left, a.x, b.x});
        box->right = std::max({box->right, a.x, b.x});
        box->bottom = std::min({box->bottom, a.y, b.y});
        box->top = std::max({box->top, a.y, b.y});
    }
}

int32_t NodeBuilder::AddSubsector(int32_t segCount) {
    // The extended format counts in 32 bits, with the top bit marking a leaf.
    if (builder.subsectorCount == kMaxExtendedNumber) RefuseTooMany("subsectors", kMaxExtendedNumber);
    if (builder.segTotal > kMaxExtendedNumber - segCount) RefuseTooMany("segs", kMaxExtendedNumber);
    SubsectorEntry* entry = builder.subsectorRecords.Allocate();
    entry->segCount = segCount;
    entry->firstSeg = builder.segTotal;
    // A head of none means empty, whatever the tail still names.
    if (builder.subsectorHead)
        builder.subsectorTail->next = entry;
    else
        builder.subsectorHead = entry;
    builder.subsectorTail = entry;
    builder.segTotal += segCount;
    return builder.subsectorCount++;
}

BuildSeg* NodeBuilder::SplitSegSet(BuildNode* node, BuildSeg** first, int32_t count, int32_t* left, int32_t* right) {
    int32_t split;
    BuildSeg* best = SelectPartition(*first, count, left, right, &split);
    if (!best) return nullptr;
    // Every alias tried leaves the whole set on one side: a leaf.
    if (split == 0 && (*left == 0 || *right == 0)) return nullptr;
    *left += split;
    *right += split;
    const Partition& p = builder.partition;
    node->x = static_cast<int16_t>(p.x);
    node->y = static_cast<int16_t>(p.y);
    node->dx = p.dx;
    node->dy = p.dy;
    // The partition choice gathered this very set, so its walk of the list serves here too.
    return SeparateListedSegs(first, count, GatheredOrder(), &node->rightBox, &node->leftBox);
}

BuildNode* NodeBuilder::BuildSubtree(BuildNode* previous, BuildSeg* first, int32_t count) {
    BuildNode* node = builder.nodeRecords.Allocate();
    if (previous) previous->link = node;
    int32_t left, right;
    BuildSeg* leftRun = SplitSegSet(node, &first, count, &left, &right);
    if (!leftRun) {
        if (!builder.firstLeaf) {
            builder.firstLeaf = node;
            builder.firstLeafSeg = first;
        }
        node->id = static_cast<uint32_t>(AddSubsector(left + right)) | kLeafBit;
        progress->TrailDone();
        return node;
    }

    int32_t alias = builder.partition.alias->alias;
    builder.aliasUsed[alias] = 1;
    progress->TrailRight();
    BuildNode* rightRoot = BuildSubtree(previous, first, right);
    node->rightChild = rightRoot->id;
    progress->TrailLeft();
    BuildNode* leftRoot = BuildSubtree(rightRoot, leftRun, left);
    node->leftChild = leftRoot->id;
    leftRoot->link = node;
    builder.aliasUsed[alias] = 0;
    progress->TrailBack();
    if (builder.nodeCount == kMaxExtendedNumber) RefuseTooMany("nodes", kMaxExtendedNumber);
    node->id = static_cast<uint32_t>(builder.nodeCount++);
    progress->TrailDone();
    return node;
}
