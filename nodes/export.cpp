// Output lumps: the built segs, subsectors and nodes copied out as SEGS, SSECTORS and NODES.
#include <cstring>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

// The records themselves live in the per-level arenas; taking them off their
// chains is all the freeing a record needs.

LumpBuffer ExportSegs() {
    size_t count = builder.segTotal > 0 ? static_cast<size_t>(builder.segTotal) : 0;
    LumpBuffer bytes(new uint8_t[count * sizeof(WadSeg)]());
    for (size_t i = 0; i < count && builder.firstLeafSeg; ++i) {
        std::memcpy(bytes.get() + i * sizeof(WadSeg), builder.firstLeafSeg, sizeof(WadSeg));
        builder.firstLeafSeg = builder.firstLeafSeg->next;
    }
    builder.firstLeafSeg = nullptr;
    return bytes;
}

LumpBuffer ExportSubsectors() {
    size_t count = builder.subsectorCount > 0 ? static_cast<size_t>(builder.subsectorCount) : 0;
    LumpBuffer bytes(new uint8_t[count * sizeof(WadSubsector)]());
    for (size_t i = 0; i < count && builder.subsectorHead; ++i) {
        std::memcpy(bytes.get() + i * sizeof(WadSubsector), builder.subsectorHead, sizeof(WadSubsector));
        builder.subsectorHead = builder.subsectorHead->next;
    }
    builder.subsectorHead = nullptr;
    return bytes;
}

LumpBuffer ExportNodes() {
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
