// Output lumps: the built segs, subsectors and nodes written as SEGS, SSECTORS and NODES, or as extended nodes.
#include <cstring>

#include "nodes/builder_internal.h"
#include "nodes/extended_nodes.h"
#include "nodes/node_builder.h"

// The records themselves live in the per-level arenas; taking them off their
// chains is all the freeing a record needs.

namespace {

bool Fits16(int32_t v) { return v >= -32768 && v <= 32767; }

template <typename Record>
LumpBuffer RecordArray(int32_t count, Record** records) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    LumpBuffer bytes(new uint8_t[n * sizeof(Record)]());
    *records = reinterpret_cast<Record*>(bytes.get());
    return bytes;
}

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

// A vanilla NODES child: a node number, or a subsector number with this bit.
constexpr uint16_t kVanillaLeafBit = 0x8000;

uint16_t VanillaChild(uint32_t child) {
    return static_cast<uint16_t>(child & kLeafBit ? (child & 0x7FFF) | kVanillaLeafBit : child);
}

} // namespace

bool NodeBuilder::FitsVanilla() const {
    const BuilderState& b = builder;
    // Vertex numbers run from 0: the 32768th is the last a seg can name.
    if (b.segTotal > kMaxRecordNumber || b.subsectorCount > kMaxRecordNumber || b.nodeCount > kMaxRecordNumber ||
        b.pool.count > kMaxRecordNumber + 1)
        return false;
    int32_t i = 0;
    for (const BuildSeg* seg = b.firstLeafSeg; seg && i < b.segTotal; seg = seg->next, ++i)
        if (seg->offset > kMaxRecordNumber || seg->linedef > kMaxRecordNumber) return false;
    for (const BuildNode* node = b.firstLeaf; node; node = node->link)
        if (!(node->id & kLeafBit) && (!Fits16(node->dx) || !Fits16(node->dy))) return false;
    return true;
}

// In list order, which the tree build left as subsector order.
LumpBuffer NodeBuilder::ExportSegs() {
    WadSeg* out;
    LumpBuffer bytes = RecordArray(builder.segTotal, &out);
    BuildSeg*& head = builder.firstLeafSeg;
    for (int32_t i = 0; i < builder.segTotal && head; ++i, head = head->next)
        out[i] = {static_cast<int16_t>(head->start),
                  static_cast<int16_t>(head->end),
                  head->angle,
                  static_cast<int16_t>(head->linedef),
                  head->side,
                  static_cast<int16_t>(head->offset)};
    head = nullptr;
    return bytes;
}

LumpBuffer NodeBuilder::ExportSubsectors() {
    WadSubsector* out;
    LumpBuffer bytes = RecordArray(builder.subsectorCount, &out);
    SubsectorEntry*& head = builder.subsectorHead;
    for (int32_t i = 0; i < builder.subsectorCount && head; ++i, head = head->next)
        out[i] = {static_cast<int16_t>(head->segCount), static_cast<int16_t>(head->firstSeg)};
    head = nullptr;
    return bytes;
}

LumpBuffer NodeBuilder::ExportNodes() {
    WadNode* out;
    LumpBuffer bytes = RecordArray(builder.nodeCount, &out);
    EachNode(builder.firstLeaf, builder.nodeCount, [out](const BuildNode& n, int32_t i) {
        out[i] = {n.x,        n.y,       static_cast<int16_t>(n.dx), static_cast<int16_t>(n.dy),
                  n.rightBox, n.leftBox, VanillaChild(n.rightChild), VanillaChild(n.leftChild)};
    });
    return bytes;
}

ExtendedLevel NodeBuilder::ExportExtended() {
    ExtendedLevel x;
    const VertexPool& pool = builder.pool;
    x.originalVertexCount = static_cast<uint32_t>(pool.original);
    x.newVertices.assign(pool.entries + pool.original, pool.entries + pool.count);

    x.subsectorSegs.reserve(static_cast<size_t>(builder.subsectorCount));
    SubsectorEntry*& leaf = builder.subsectorHead;
    for (int32_t i = 0; i < builder.subsectorCount && leaf; ++i, leaf = leaf->next)
        x.subsectorSegs.push_back(static_cast<uint32_t>(leaf->segCount));
    leaf = nullptr;

    x.segs.reserve(static_cast<size_t>(builder.segTotal));
    BuildSeg*& seg = builder.firstLeafSeg;
    for (int32_t i = 0; i < builder.segTotal && seg; ++i, seg = seg->next)
        x.segs.push_back({static_cast<uint32_t>(seg->start), static_cast<uint32_t>(seg->end),
                          static_cast<uint16_t>(seg->linedef), static_cast<uint8_t>(seg->side)});
    seg = nullptr;

    x.nodes.resize(static_cast<size_t>(builder.nodeCount));
    EachNode(builder.firstLeaf, builder.nodeCount, [&x](const BuildNode& n, int32_t i) {
        x.nodes[static_cast<size_t>(i)] = {n.x, n.y, n.dx, n.dy, n.rightBox, n.leftBox, n.rightChild, n.leftChild};
    });
    return x;
}

RebuiltLumps NodeBuilder::TakeRebuiltLumps(NodeFormat format) {
    RebuiltLumps built;
    if (format == NodeFormat::VanillaWhenItFits && FitsVanilla()) {
        built.vertexes = TakeVertexPool(&built.vertexCount);
        built.segCount = builder.segTotal;
        built.segs = ExportSegs();
        built.subsectorCount = builder.subsectorCount;
        built.subsectors = ExportSubsectors();
        built.nodeCount = builder.nodeCount;
        built.nodes = ExportNodes();
        return built;
    }
    // Everything goes into NODES; VERTEXES keeps the level's own vertices.
    std::vector<uint8_t> nodes =
        format == NodeFormat::Compressed ? WriteZnod(ExportExtended()) : WriteXnod(ExportExtended());
    built.format = format == NodeFormat::Compressed ? "ZNOD" : "XNOD";
    int32_t original = builder.pool.original, poolCount = 0;
    built.vertexes = TakeVertexPool(&poolCount);
    built.vertexCount = original;
    built.nodesSize = static_cast<uint32_t>(nodes.size());
    built.nodes.reset(new uint8_t[nodes.size()]);
    std::memcpy(built.nodes.get(), nodes.data(), nodes.size());
    built.segs.reset(new uint8_t[0]);
    built.subsectors.reset(new uint8_t[0]);
    return built;
}
