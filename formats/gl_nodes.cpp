// The GL node layouts written from the GL tree: version 2 and 5 lumps, and XGLN, XGL2, XGL3 and their compressed forms.
#include "formats/gl_nodes.h"

#include "formats/extended_nodes.h"
#include "formats/lump_writer.h"

namespace quorbit {

namespace {

// Writes a finished GL tree either as four separate lumps or as one extended lump, which can be
// compressed. Both writers leave out the coordinates of the level's original vertices and write
// only those added after them. FitsGlV2 and NeedsWideLinedefs tell beforehand whether the tree's
// numbers fit the narrow layouts; the writers narrow without checking, so the choice of layout
// must be made before they are called.
constexpr uint32_t kV2GlVertex = 0x8000;
constexpr uint32_t kV5GlVertex = 0x80000000u;

// The tree's own vertices keep their VERTEXES numbers; every other vertex
// is a GL vertex, numbered from the first the divisions added.
uint32_t VertexNumber(int32_t v, int32_t original, uint32_t glBit) {
    // With 100 original vertices, vertex 99 stays 99, while vertex 102 becomes 0x8002 in version 2
    // and 0x80000002 in version 5.
    return v < original ? static_cast<uint32_t>(v) : glBit | static_cast<uint32_t>(v - original);
}

} // namespace

bool FitsGlV2(const GlTree& gl, int32_t originalVertexCount) {
    // The tree must hold at least the original vertices, or this unsigned difference wraps.
    size_t glVertices = gl.vertices.size() - static_cast<size_t>(originalVertexCount);
    // 32768 original vertices are numbered up to 32767, which leaves bit 15 free to mark GL
    // vertices.
    if (originalVertexCount > 32768 || glVertices > 32767 || gl.segs.size() > 65534 || gl.leaves.size() > 32767 ||
        gl.nodes.size() > 32767)
        return false;
    for (const GlSeg& s : gl.segs)
        if (s.linedef >= 65535) return false;
    return true;
}

// Linedef 65534 still fits 16 bits; 65535 does not, because that value is written for a seg
// without a linedef.
bool NeedsWideLinedefs(const GlTree& gl) {
    for (const GlSeg& s : gl.segs)
        if (s.linedef >= 65535) return true;
    return false;
}

GlLumps WriteGlLumps(const GlTree& gl, int32_t original, bool v5) {
    GlLumps lumps;
    LumpWriter vertices(4 + 8 * gl.vertices.size());
    vertices.Magic(v5 ? "gNd5" : "gNd2");
    // The position in this lump is the number VertexNumber gives, so the loop must start at the
    // same original count.
    for (size_t i = static_cast<size_t>(original); i < gl.vertices.size(); ++i) {
        vertices.I32(gl.vertices[i].x);
        vertices.I32(gl.vertices[i].y);
    }
    lumps.vertices = std::move(vertices.bytes);

    LumpWriter segs((v5 ? 16 : 10) * gl.segs.size());
    for (const GlSeg& s : gl.segs) {
        uint32_t start = VertexNumber(s.start, original, v5 ? kV5GlVertex : kV2GlVertex);
        uint32_t end = VertexNumber(s.end, original, v5 ? kV5GlVertex : kV2GlVertex);
        // Version 5 widens vertices and partners but keeps this field at 16 bits, so a tree that
        // needs wide linedefs fits neither version.
        uint16_t linedef = s.linedef == kNoLine ? 0xFFFF : static_cast<uint16_t>(s.linedef);
        if (v5) {
            segs.U32(start);
            segs.U32(end);
            segs.U16(linedef);
            segs.U16(static_cast<uint16_t>(s.side));
            // A partner is an index into this same list, so the segs must be written in tree order
            // with none left out.
            segs.U32(s.partner == kNoPartner ? 0xFFFFFFFFu : static_cast<uint32_t>(s.partner));
        } else {
            segs.U16(static_cast<uint16_t>(start));
            segs.U16(static_cast<uint16_t>(end));
            segs.U16(linedef);
            segs.U16(static_cast<uint16_t>(s.side));
            segs.U16(s.partner == kNoPartner ? 0xFFFF : static_cast<uint16_t>(s.partner));
        }
    }
    lumps.segs = std::move(segs.bytes);

    LumpWriter subsectors((v5 ? 8 : 4) * gl.leaves.size());
    for (const TreeLeaf& leaf : gl.leaves) {
        if (v5) {
            subsectors.U32(static_cast<uint32_t>(leaf.segCount));
            // Unlike the extended layouts, these store the first seg beside the count.
            subsectors.U32(static_cast<uint32_t>(leaf.firstSeg));
        } else {
            subsectors.U16(static_cast<uint16_t>(leaf.segCount));
            subsectors.U16(static_cast<uint16_t>(leaf.firstSeg));
        }
    }
    lumps.subsectors = std::move(subsectors.bytes);

    LumpWriter nodes((v5 ? 32 : 28) * gl.nodes.size());
    // The version also picks the width of the children: 32-byte records with the leaf mark in bit
    // 31, or 28-byte ones with it in bit 15.
    for (const TreeNode& node : gl.nodes) WriteNodeRecord(nodes, node, v5);
    lumps.nodes = std::move(nodes.bytes);
    return lumps;
}

std::vector<uint8_t> WriteExtendedGl(const GlTree& gl, int32_t original, ExtendedGl kind, bool compressed) {
    // The seg and node sizes are those of the widest kinds: 13 bytes with a 32-bit linedef, 40
    // with a 16.16 partition.
    LumpWriter out(16 + 8 * gl.vertices.size() + 4 * gl.leaves.size() + 13 * gl.segs.size() + 40 * gl.nodes.size());
    out.Magic(kind == ExtendedGl::N ? "XGLN" : kind == ExtendedGl::Wide ? "XGL2" : "XGL3");
    out.U32(static_cast<uint32_t>(original));
    out.U32(static_cast<uint32_t>(gl.vertices.size() - static_cast<size_t>(original)));
    for (size_t i = static_cast<size_t>(original); i < gl.vertices.size(); ++i) {
        out.I32(gl.vertices[i].x);
        out.I32(gl.vertices[i].y);
    }
    out.U32(static_cast<uint32_t>(gl.leaves.size()));
    for (const TreeLeaf& leaf : gl.leaves) out.U32(static_cast<uint32_t>(leaf.segCount));
    // A seg names its start; its end is the next seg's start, round the loop.
    out.U32(static_cast<uint32_t>(gl.segs.size()));
    for (const GlSeg& s : gl.segs) {
        // Vertex numbers carry no GL bit here: with 100 original vertices, vertex 102 is written
        // as 102.
        out.U32(static_cast<uint32_t>(s.start));
        out.U32(s.partner == kNoPartner ? 0xFFFFFFFFu : static_cast<uint32_t>(s.partner));
        if (kind == ExtendedGl::N)
            out.U16(s.linedef == kNoLine ? 0xFFFF : static_cast<uint16_t>(s.linedef));
        else
            out.U32(s.linedef == kNoLine ? 0xFFFFFFFFu : static_cast<uint32_t>(s.linedef));
        out.U8(static_cast<uint8_t>(s.side));
    }
    out.U32(static_cast<uint32_t>(gl.nodes.size()));
    for (const TreeNode& node : gl.nodes) {
        // The other two kinds share the 32-byte record with its 16-bit partition.
        if (kind != ExtendedGl::Fixed) {
            WriteNodeRecord(out, node, true);
            continue;
        }
        // 16.16 partitions: the direction whole when it fits, else scaled.
        int32_t dx = node.dx, dy = node.dy;
        // The shift below leaves 16 bits for the whole part, so a direction of (40000, -20000)
        // must first shrink to (32766, -16383).
        ScaleDirection(&dx, &dy);
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(int32_t(node.x)) << 16));
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(int32_t(node.y)) << 16));
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(dx) << 16));
        out.I32(static_cast<int32_t>(static_cast<uint32_t>(dy) << 16));
        out.Box(node.rightBox);
        out.Box(node.leftBox);
        out.U32(node.rightChild);
        out.U32(node.leftChild);
    }
    if (!compressed) return std::move(out.bytes);
    std::vector<uint8_t> packed = CompressXnod(out.bytes);
    // CompressXnod skips the first four bytes whatever they say and puts ZNOD in front, so the GL
    // magic has to replace it.
    packed[0] = 'Z';
    packed[1] = 'G';
    packed[2] = 'L';
    packed[3] = kind == ExtendedGl::N ? 'N' : kind == ExtendedGl::Wide ? '2' : '3';
    return packed;
}

} // namespace quorbit
