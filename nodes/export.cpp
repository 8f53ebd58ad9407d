// Output lumps: the built segs, subsectors and nodes copied out as SEGS, SSECTORS and NODES.
#include <cstring>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

// The records themselves live in the per-level arenas; taking them off their
// chains is all the freeing a record needs.

namespace {

// Copies the leading fields of `count` records off a chain into a new array
// and leaves the chain empty.
template <typename Record, typename Working>
LumpBuffer CopyChain(Working*& head, int16_t count) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    LumpBuffer bytes(new uint8_t[n * sizeof(Record)]());
    for (size_t i = 0; i < n && head; ++i) {
        std::memcpy(bytes.get() + i * sizeof(Record), head, sizeof(Record));
        head = head->next;
    }
    head = nullptr;
    return bytes;
}

} // namespace

// In list order, which the tree build left as subsector order.
LumpBuffer NodeBuilder::ExportSegs() { return CopyChain<WadSeg>(builder.firstLeafSeg, builder.segTotal); }

LumpBuffer NodeBuilder::ExportSubsectors() { return CopyChain<WadSubsector>(builder.subsectorHead, builder.subsectorCount); }

LumpBuffer NodeBuilder::ExportNodes() {
    size_t count = builder.nodeCount > 0 ? static_cast<size_t>(builder.nodeCount) : 0;
    LumpBuffer bytes(new uint8_t[count * sizeof(WadNode)]());
    // Post-order chain: the i-th node met is node number i; leaves are dropped.
    auto isLeaf = [](const BuildNode* record) { return (record->id & 0x8000) != 0; };
    for (size_t i = 0; i < count; ++i) {
        while (builder.firstLeaf && isLeaf(builder.firstLeaf)) builder.firstLeaf = builder.firstLeaf->link;
        if (!builder.firstLeaf) break;
        const auto* fields = reinterpret_cast<const uint8_t*>(builder.firstLeaf) + offsetof(BuildNode, x);
        std::memcpy(bytes.get() + i * sizeof(WadNode), fields, sizeof(WadNode));
        builder.firstLeaf = builder.firstLeaf->link;
    }
    // Whatever is left (a leaf root, say) is released with the arena.
    builder.firstLeaf = nullptr;
    return bytes;
}

RebuiltLumps NodeBuilder::TakeRebuiltLumps() {
    RebuiltLumps built;
    built.vertexes = TakeVertexPool(&built.vertexCount);
    built.segCount = builder.segTotal;
    built.segs = ExportSegs();
    built.subsectorCount = builder.subsectorCount;
    built.subsectors = ExportSubsectors();
    built.nodeCount = builder.nodeCount;
    built.nodes = ExportNodes();
    return built;
}
