// The node tree: recursive partition of the seg list into nodes and subsectors, numbered in post-order.
#include <algorithm>

#include "nodes/boxes.h"
#include "nodes/builder_internal.h"
#include "nodes/leaf_sectors.h"
#include "nodes/side_count.h"

namespace quorbit {

void NodeBuilder::ComputeSegBox(WadBox* box, const BuildSeg* first, int32_t count) const {
    const WadVertex& origin = PoolVertex(first->start);
    *box = {.top = origin.y, .bottom = origin.y, .left = origin.x, .right = origin.x};
    const BuildSeg* seg = first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next) {
        Widen(*box, PoolVertex(seg->start));
        Widen(*box, PoolVertex(seg->end));
    }
}

int32_t NodeBuilder::AddSubsector(int32_t segCount) {
    // The extended format counts in 32 bits, with the top bit marking a leaf.
    if (state.subsectorCount == kMaxExtendedNumber) RefuseTooMany("subsectors", kMaxExtendedNumber);
    if (state.segTotal > kMaxExtendedNumber - segCount) RefuseTooMany("segs", kMaxExtendedNumber);
    SubsectorEntry* entry = state.subsectorRecords.Allocate();
    entry->segCount = segCount;
    entry->firstSeg = state.segTotal;
    state.segTotal += segCount;
    return state.subsectorCount++;
}

// Engines draw every seg of a subsector with one sector's heights, so a
// leaf whose segs face sectors that look different in play shows black
// walls and wrong floors. The rest of a convex set lies in front of each of
// its segs: a partition along the stray seg, with the seg alone behind it,
// leaves the stray in a leaf of its own and the others together.
BuildSeg* NodeBuilder::ShoveBehind(BuildNode* node, BuildSeg** first, int32_t count, BuildSeg* stray, int32_t* left,
                                   int32_t* right) {
    const Partition p = PartitionOf(stray);
    // A set no candidate was left to try for need not be convex: an earlier
    // stray's own partner, on the same line facing the other way, lies
    // behind it with the rest. So the line points wherever the rest lies.
    // Segs along the line (its partner among them) and those rounding puts
    // less than a unit off it lie with either side.
    int32_t ahead = 0, behind = 0;
    BuildSeg* seg = *first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next) {
        if (seg == stray) continue;
        for (int32_t end : {seg->start, seg->end}) {
            const WadVertex& v = PoolVertex(end);
            int64_t cross = static_cast<int64_t>(v.y - p.y) * p.dx - static_cast<int64_t>(v.x - p.x) * p.dy;
            ahead += cross <= -p.length;
            behind += cross >= p.length;
        }
    }
    bool reversed = ahead == 0 && behind > 0;
    if (ahead > 0 && behind > 0) {
        // The rest on both sides: an ordinary node along the stray's line.
        int32_t split = 0;
        *right = *left = 0;
        seg = *first;
        for (int32_t i = 0; i < count; ++i, seg = seg->next) {
            int32_t side = ClassifySeg(p, seg);
            *right += side > 0, *left += side < 0, split += side == 0;
        }
        // Unless the side test, whose sector codes and unit band read the
        // ends a little differently, puts the whole set on one side: then
        // that node would divide nothing, and the stray goes behind alone.
        if (split > 0 || (*left > 0 && *right > 0)) {
            node->x = static_cast<int16_t>(p.x);
            node->y = static_cast<int16_t>(p.y);
            node->dx = p.dx;
            node->dy = p.dy;
            *right += split;
            *left += split;
            return SeparateSegs(p, first, count, &node->rightBox, &node->leftBox);
        }
        reversed = *right == 0;
    }
    node->x = static_cast<int16_t>(reversed ? p.x + p.dx : p.x);
    node->y = static_cast<int16_t>(reversed ? p.y + p.dy : p.y);
    node->dx = reversed ? -p.dx : p.dx;
    node->dy = reversed ? -p.dy : p.dy;
    BuildSeg* last = *first;
    for (int32_t i = 1; i < count; ++i) last = last->next;
    if (stray != last) {
        if (stray == *first) *first = stray->next;
        UnlinkSeg(stray);
        InsertSegAfter(last, stray);
    }
    *right = count - 1;
    *left = 1;
    ComputeSegBox(&node->rightBox, *first, count - 1);
    ComputeSegBox(&node->leftBox, stray, 1);
    return stray;
}

BuildSeg* NodeBuilder::SplitSegSet(BuildNode* node, BuildSeg** first, int32_t count, int32_t* left, int32_t* right,
                                   int32_t* alias) {
    int32_t split;
    const Partition p = SelectPartition(*first, count, left, right, &split);
    // Every alias tried leaves the whole set on one side (or none was left
    // to try): a leaf, unless its segs face sectors that look unalike.
    if (!p.seg || (split == 0 && (*left == 0 || *right == 0))) {
        BuildSeg* stray = StraySeg(state, *first, count);
        if (!stray) return nullptr;
        *alias = AliasOf(stray->linedef).alias;
        return ShoveBehind(node, first, count, stray, left, right);
    }
    *left += split;
    *right += split;
    *alias = p.alias->alias;
    node->x = static_cast<int16_t>(p.x);
    node->y = static_cast<int16_t>(p.y);
    node->dx = p.dx;
    node->dy = p.dy;
    // The partition choice gathered this very set, so its walk of the list serves here too.
    BuildSeg* leftRun = SeparateListedSegs(p, first, count, GatheredOrder(), &node->rightBox, &node->leftBox);
    state.dividedFrom = state.choiceSerial;
    CarryCounts(p, split, *first, *right, leftRun, *left);
    return leftRun;
}

uint32_t NodeBuilder::BuildSubtree(BuildSeg* first, int32_t count) {
    // By place, not by address: the children's entries may move the vector.
    const size_t depth = state.openNodes.size();
    state.openNodes.emplace_back();
    int32_t left, right, alias;
    BuildSeg* leftRun = SplitSegSet(&state.openNodes[depth], &first, count, &left, &right, &alias);
    const uint32_t gathered = state.choiceSerial;
    if (!leftRun) {
        state.openNodes.pop_back();
        if (!state.leafFound) {
            state.leafFound = true;
            state.firstLeafSeg = first;
        }
        const uint32_t leaf = static_cast<uint32_t>(AddSubsector(left + right)) | kLeafBit;
        progress->TrailDone();
        return leaf;
    }

    state.aliasUsed[alias] = 1;
    progress->TrailRight();
    state.expectFrom = gathered;
    state.expectSide = 1;
    const uint32_t rightChild = BuildSubtree(first, right);
    progress->TrailLeft();
    state.expectFrom = gathered;
    state.expectSide = -1;
    const uint32_t leftChild = BuildSubtree(leftRun, left);
    state.aliasUsed[alias] = 0;
    progress->TrailBack();
    if (state.nodeCount == kMaxExtendedNumber) RefuseTooMany("nodes", kMaxExtendedNumber);
    BuildNode& node = *state.nodeRecords.Allocate();
    node = state.openNodes[depth];
    node.rightChild = rightChild;
    node.leftChild = leftChild;
    state.openNodes.pop_back();
    const auto id = static_cast<uint32_t>(state.nodeCount++);
    progress->TrailDone();
    return id;
}

} // namespace quorbit
