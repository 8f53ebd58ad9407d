// The extended node format: the built tree written as one XNOD lump, or compressed as ZNOD.
#include "formats/extended_nodes.h"

#include <cstdlib>
#include <new>
#include <numeric>
#include <stdexcept>

#include <zlib.h>

#include "formats/lump_writer.h"

namespace quorbit {

namespace {

// Turns a built tree into the bytes of one nodes lump. ExtendedLevelOf copies the tree into flat
// records, WriteXnod lays them out in a fixed order with a 32-bit count before each list, and
// CompressXnod packs everything behind the four magic bytes. WriteNodeRecord, ScaleDirection and
// CompressXnod also serve the GL layouts, so a change to them alters those lumps too.
constexpr int32_t kMax16 = 32767;

} // namespace

void ScaleDirection(int32_t* dx, int32_t* dy) {
    // A zero direction leaves here as well, so the divisions below never meet a gcd of 0.
    if (Fits16(*dx) && Fits16(*dy)) return;
    int64_t ax = std::llabs(*dx), ay = std::llabs(*dy);
    // The smallest whole vector along the line, stretched as far as 16 bits go.
    int64_t g = std::gcd(ax, ay);
    int64_t rx = ax / g, ry = ay / g;
    int64_t larger = std::max(rx, ry);
    if (larger <= kMax16) {
        // For example (40000, -20000) reduces to (2, 1), k is 16383 and the result is (32766,
        // -16383).
        int64_t k = kMax16 / larger;
        *dx = static_cast<int32_t>(*dx < 0 ? -rx * k : rx * k);
        *dy = static_cast<int32_t>(*dy < 0 ? -ry * k : ry * k);
        return;
    }
    // No multiple fits: the larger part at full scale, the smaller one rounded
    // half away from zero, which keeps the slope within half a unit in 32767.
    int64_t big = std::max(ax, ay);
    // With (100000, 33333) the gcd is 1, so the parts become 32767 and 10922. A very small part
    // may round to 0.
    auto scale = [big](int64_t part) { return (part * kMax16 * 2 + big) / (2 * big); };
    int64_t sx = scale(ax), sy = scale(ay);
    *dx = static_cast<int32_t>(*dx < 0 ? -sx : sx);
    *dy = static_cast<int32_t>(*dy < 0 ? -sy : sy);
}

std::vector<uint8_t> WriteXnod(const ExtendedLevel& level) {
    // A seg takes 11 bytes: two 32-bit vertices, a 16-bit linedef and a side byte. A node takes
    // 32: 8 for the partition, 16 for the boxes, 8 for the children.
    size_t size = 4 + 8 + 8 * level.newVertices.size() + 4 + 4 * level.subsectorSegs.size() + 4 +
                  11 * level.segs.size() + 4 + 32 * level.nodes.size();
    LumpWriter out(size);
    out.Magic("XNOD");
    out.U32(level.originalVertexCount);
    out.U32(static_cast<uint32_t>(level.newVertices.size()));
    // 16.16 fixed point; the builder's new vertices are whole map units.
    for (const WadVertex& v : level.newVertices) {
        // Shifted as unsigned so that negative coordinates are well defined: -1 becomes
        // 0xFFFF0000, which is -1.0.
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(v.x) << 16));
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(v.y) << 16));
    }
    out.U32(static_cast<uint32_t>(level.subsectorSegs.size()));
    // Only counts are stored, so a subsector's first seg is the sum of the counts before it: after
    // 3 and 4, the third starts at seg 7.
    for (uint32_t count : level.subsectorSegs) out.U32(count);
    out.U32(static_cast<uint32_t>(level.segs.size()));
    for (const ExtendedSeg& seg : level.segs) {
        out.U32(seg.start);
        out.U32(seg.end);
        out.U16(seg.linedef);
        out.U8(seg.side);
    }
    out.U32(static_cast<uint32_t>(level.nodes.size()));
    for (const TreeNode& node : level.nodes) WriteNodeRecord(out, node, true);
    return std::move(out.bytes);
}

void WriteNodeRecord(LumpWriter& out, const TreeNode& node, bool wideChildren) {
    int32_t dx = node.dx, dy = node.dy;
    ScaleDirection(&dx, &dy);
    out.I16(node.x);
    out.I16(node.y);
    out.I16(static_cast<int16_t>(dx));
    out.I16(static_cast<int16_t>(dy));
    out.Box(node.rightBox);
    out.Box(node.leftBox);
    for (uint32_t child : {node.rightChild, node.leftChild}) {
        // Narrow children move the leaf mark from bit 31 to bit 15: 0x80000005 becomes 0x8005.
        // Larger numbers would lose their high bits, so the caller must check the range first.
        if (wideChildren)
            out.U32(child);
        else
            out.U16(static_cast<uint16_t>(child & kTreeLeaf ? (child & 0x7FFF) | 0x8000 : child));
    }
}

std::vector<uint8_t> CompressXnod(const std::vector<uint8_t>& xnod) {
    // The input must hold at least the four magic bytes, or the size below would wrap.
    const uint8_t* body = xnod.data() + 4;
    uLong bodySize = static_cast<uLong>(xnod.size() - 4);
    // Goes into compress2 as the room available and comes back as the length used, which the
    // resize below relies on.
    uLongf packedSize = compressBound(bodySize);
    std::vector<uint8_t> znod(4 + packedSize);
    int result = compress2(znod.data() + 4, &packedSize, body, bodySize, Z_BEST_COMPRESSION);
    if (result == Z_MEM_ERROR) throw std::bad_alloc();
    // The bound above always suffices, and the input is a plain buffer.
    if (result != Z_OK) throw std::logic_error("zlib refused to compress the nodes");
    znod.resize(4 + packedSize);
    znod[0] = 'Z';
    znod[1] = 'N';
    znod[2] = 'O';
    znod[3] = 'D';
    return znod;
}

std::vector<uint8_t> WriteZnod(const ExtendedLevel& level) { return CompressXnod(WriteXnod(level)); }

ExtendedLevel ExtendedLevelOf(const BuiltTree& tree) {
    ExtendedLevel x;
    x.originalVertexCount = static_cast<uint32_t>(tree.originalVertexCount);
    for (int32_t i = tree.originalVertexCount; i < tree.vertexCount; ++i) x.newVertices.push_back(tree.Vertex(i));
    x.subsectorSegs.reserve(tree.leaves.size());
    // firstSeg is dropped here, so the tree's segs must already stand in leaf order without gaps.
    for (const TreeLeaf& leaf : tree.leaves) x.subsectorSegs.push_back(static_cast<uint32_t>(leaf.segCount));
    x.segs.reserve(tree.segs.size());
    for (const TreeSeg& seg : tree.segs)
        x.segs.push_back({static_cast<uint32_t>(seg.start), static_cast<uint32_t>(seg.end),
                          static_cast<uint16_t>(seg.linedef), static_cast<uint8_t>(seg.side)});
    x.nodes = tree.nodes;
    return x;
}

} // namespace quorbit
