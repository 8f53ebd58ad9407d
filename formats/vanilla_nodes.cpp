// The vanilla node records: the tree narrowed into SEGS, SSECTORS and NODES.
#include "formats/vanilla_nodes.h"

#include "formats/lump_writer.h"

namespace quorbit {

namespace {

// The largest signed 16-bit value. One more, 32768, would be stored as -32768 by the casts below.
constexpr int32_t kMaxRecordNumber = 32767;

// Allocates `count` zeroed records. The returned buffer owns them; `*records` is just a cursor,
// which the callers advance while the buffer keeps the start.
template <typename Record>
LumpBuffer RecordArray(size_t count, Record** records) {
    LumpBuffer bytes(new uint8_t[count * sizeof(Record)]());
    *records = reinterpret_cast<Record*>(bytes.get());
    return bytes;
}

// A vanilla NODES child: a node number, or a subsector number with this bit.
constexpr uint16_t kVanillaLeafBit = 0x8000;

// Moves the leaf flag from the tree's 32-bit child to bit 15: leaf 5 becomes 0x8005, node 5 stays
// 5. Numbers must therefore stay below 0x8000, which FitsVanilla ensures.
uint16_t VanillaChild(uint32_t child) {
    return static_cast<uint16_t>(child & kTreeLeaf ? (child & 0x7FFF) | kVanillaLeafBit : child);
}

} // namespace

bool FitsVanilla(const BuiltTree& tree) {
    // Vertex numbers run from 0: the 32768th is the last a seg can name.
    if (tree.segs.size() > kMaxRecordNumber || tree.leaves.size() > kMaxRecordNumber ||
        tree.nodes.size() > kMaxRecordNumber || tree.vertexCount > kMaxRecordNumber + 1)
        return false;
    // Seg ends need no test of their own, as the vertex count bounds them.
    for (const TreeSeg& seg : tree.segs)
        if (seg.offset > kMaxRecordNumber || seg.linedef > kMaxRecordNumber) return false;
    // A run can overflow though both its ends fit: from -20000 to 20000 it is 40000.
    for (const TreeNode& node : tree.nodes)
        if (!Fits16(node.dx) || !Fits16(node.dy)) return false;
    return true;
}

// Keeps the tree's order, because subsectors name their segs by the index of the first.
LumpBuffer VanillaSegs(const BuiltTree& tree) {
    WadSeg* out;
    LumpBuffer bytes = RecordArray(tree.segs.size(), &out);
    for (const TreeSeg& s : tree.segs)
        *out++ = {static_cast<int16_t>(s.start),
                  static_cast<int16_t>(s.end),
                  s.angle,
                  static_cast<int16_t>(s.linedef),
                  s.side,
                  static_cast<int16_t>(s.offset)};
    return bytes;
}

// The seg count comes before the first seg's number; both are bounded by the number of segs.
LumpBuffer VanillaSubsectors(const BuiltTree& tree) {
    WadSubsector* out;
    LumpBuffer bytes = RecordArray(tree.leaves.size(), &out);
    for (const TreeLeaf& leaf : tree.leaves)
        *out++ = {static_cast<int16_t>(leaf.segCount), static_cast<int16_t>(leaf.firstSeg)};
    return bytes;
}

// Order is kept, since children are named by index. Only the runs and children are narrowed.
LumpBuffer VanillaNodes(const BuiltTree& tree) {
    WadNode* out;
    LumpBuffer bytes = RecordArray(tree.nodes.size(), &out);
    for (const TreeNode& n : tree.nodes)
        *out++ = {n.x,        n.y,       static_cast<int16_t>(n.dx), static_cast<int16_t>(n.dy),
                  n.rightBox, n.leftBox, VanillaChild(n.rightChild), VanillaChild(n.leftChild)};
    return bytes;
}

} // namespace quorbit
