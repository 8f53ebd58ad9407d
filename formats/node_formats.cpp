// The layout table and the choice among its rows: which layouts a level's nodes are written in.
#include "formats/node_formats.h"

#include <cstring>

#include "formats/extended_nodes.h"
#include "formats/lump_writer.h"
#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"

namespace {

LumpBuffer CopyVertices(const BuiltTree& tree, int32_t count) {
    size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * sizeof(WadVertex);
    LumpBuffer out(new uint8_t[bytes]);
    if (bytes) std::memcpy(out.get(), tree.vertexes.get(), bytes);
    return out;
}

bool Always(const NodeSet&) { return true; }

bool VanillaFits(const NodeSet& nodes) { return FitsVanilla(nodes.tree); }

void WriteVanilla(const NodeSet& nodes, RebuiltLumps& lumps) {
    const BuiltTree& tree = nodes.tree;
    lumps.vertexes = CopyVertices(tree, tree.vertexCount);
    lumps.vertexCount = tree.vertexCount;
    lumps.segCount = static_cast<int32_t>(tree.segs.size());
    lumps.segs = VanillaSegs(tree);
    lumps.subsectorCount = static_cast<int32_t>(tree.leaves.size());
    lumps.subsectors = VanillaSubsectors(tree);
    lumps.nodeCount = static_cast<int32_t>(tree.nodes.size());
    lumps.nodes = VanillaNodes(tree);
}

// VERTEXES keeps the level's own vertices; SEGS, SSECTORS and NODES are
// left empty unless another layout fills them.
void WriteOwnVerticesOnly(const NodeSet& nodes, RebuiltLumps& lumps) {
    lumps.vertexes = CopyVertices(nodes.tree, nodes.tree.originalVertexCount);
    lumps.vertexCount = nodes.tree.originalVertexCount;
    lumps.segs.reset(new uint8_t[0]);
    lumps.subsectors.reset(new uint8_t[0]);
    lumps.nodes.reset(new uint8_t[0]);
}

// Everything goes into NODES.
void WriteExtended(const NodeSet& nodes, RebuiltLumps& lumps, bool compressed) {
    WriteOwnVerticesOnly(nodes, lumps);
    ExtendedLevel level = ExtendedLevelOf(nodes.tree);
    std::vector<uint8_t> bytes = compressed ? WriteZnod(level) : WriteXnod(level);
    lumps.format = compressed ? "ZNOD" : "XNOD";
    lumps.nodesSize = static_cast<uint32_t>(bytes.size());
    lumps.nodes = ToLumpBuffer(bytes);
}

void WriteXnodLayout(const NodeSet& nodes, RebuiltLumps& lumps) { WriteExtended(nodes, lumps, false); }
void WriteZnodLayout(const NodeSet& nodes, RebuiltLumps& lumps) { WriteExtended(nodes, lumps, true); }

using Kind = NodeLayout::Kind;

} // namespace

const std::vector<NodeLayout>& NodeLayouts() {
    static const std::vector<NodeLayout> table = {
        {nullptr, Kind::Normal, VanillaFits, WriteVanilla},
        {"XNOD", Kind::Normal, Always, WriteXnodLayout},
        {"ZNOD", Kind::Normal, Always, WriteZnodLayout},
        {"none", Kind::Normal, Always, WriteOwnVerticesOnly},
    };
    return table;
}

const NodeLayout* FindLayout(const char* name) {
    for (const NodeLayout& layout : NodeLayouts())
        if (name ? layout.name && std::strcmp(layout.name, name) == 0 : !layout.name) return &layout;
    return nullptr;
}

LayoutChoice ChooseLayouts(const NodeOutputOptions& options, const NodeSet& nodes) {
    LayoutChoice choice;
    const NodeLayout* vanilla = FindLayout(nullptr);
    if (options.compress || options.compressNormal)
        choice.normal = FindLayout("ZNOD");
    else if (options.extended || !vanilla->fits(nodes))
        choice.normal = FindLayout("XNOD");
    else
        choice.normal = vanilla;
    return choice;
}

RebuiltLumps WriteNodeLumps(BuiltTree tree, const NodeOutputOptions& options) {
    NodeSet nodes{tree, nullptr};
    LayoutChoice choice = ChooseLayouts(options, nodes);
    RebuiltLumps lumps;
    choice.normal->write(nodes, lumps);
    if (choice.gl) choice.gl->write(nodes, lumps);
    lumps.glNote = choice.note;
    return lumps;
}

RebuiltLumps TakeRebuiltLumps(NodeBuilder& builder, const NodeOutputOptions& options) {
    return WriteNodeLumps(builder.TakeTree(), options);
}
