// The layout table and the choice among its rows: which layouts a level's nodes are written in.
#include "formats/node_formats.h"

#include <cstring>

#include "formats/extended_nodes.h"
#include "formats/gl_nodes.h"
#include "formats/gl_tree.h"
#include "formats/lump_writer.h"
#include "formats/text_vertices.h"
#include "formats/vanilla_nodes.h"
#include "nodes/node_builder.h"

namespace quorbit {

namespace {

// Copies the first `count` vertices and leaves the tree's array as it is. A negative count is
// taken as zero, and zero gives an empty buffer, not a null one.
LumpBuffer CopyVertices(const BuiltTree& tree, int32_t count) {
    size_t bytes = static_cast<size_t>(count > 0 ? count : 0) * sizeof(WadVertex);
    LumpBuffer out(new uint8_t[bytes]);
    if (bytes) std::memcpy(out.get(), tree.vertexes.get(), bytes);
    return out;
}

// For layouts that set no condition on the level. ChooseLayouts relies on such rows as fallbacks
// and does not test them again.
bool Always(const NodeSet&) { return true; }

bool VanillaFits(const NodeSet& nodes) { return FitsVanilla(nodes.tree); }

// The record functions narrow by plain casts, so VanillaFits must have held before this is called.
// Each buffer goes with a count taken from the tree, in records, not bytes.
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
    // A zero-length array still gives a non-null pointer. The record counts are not touched here.
    lumps.segs.reset(new uint8_t[0]);
    lumps.subsectors.reset(new uint8_t[0]);
    lumps.nodes.reset(new uint8_t[0]);
}

// Everything goes into NODES.
void WriteExtended(const NodeSet& nodes, RebuiltLumps& lumps, bool compressed) {
    // This has to come first: it resets NODES to an empty buffer and would throw away the bytes
    // stored below.
    WriteOwnVerticesOnly(nodes, lumps);
    ExtendedLevel level = ExtendedLevelOf(nodes.tree);
    std::vector<uint8_t> bytes = compressed ? WriteZnod(level) : WriteXnod(level);
    lumps.format = compressed ? "ZNOD" : "XNOD";
    // NODES is now one run of bytes, so its length is given in bytes and nodeCount is not set.
    lumps.nodesSize = static_cast<uint32_t>(bytes.size());
    lumps.nodes = ToLumpBuffer(bytes);
}

void WriteXnodLayout(const NodeSet& nodes, RebuiltLumps& lumps) { WriteExtended(nodes, lumps, false); }
void WriteZnodLayout(const NodeSet& nodes, RebuiltLumps& lumps) { WriteExtended(nodes, lumps, true); }

// Both GL tests dereference nodes.gl, so they may run only when a GL tree was built; ChooseLayouts
// checks that first.
bool GlV2Fits(const NodeSet& nodes) { return FitsGlV2(*nodes.gl, nodes.tree.originalVertexCount); }
bool NarrowLinedefs(const NodeSet& nodes) { return !NeedsWideLinedefs(*nodes.gl); }

// The GL nodes in lumps of their own, after the level's other lumps.
void WriteGlVersion(const NodeSet& nodes, RebuiltLumps& lumps, bool v5) {
    // Touches only the GL fields, so whatever the normal layout put into SEGS, SSECTORS and NODES
    // stands. The list is cleared before it is filled, so a second call replaces the four lumps
    // instead of adding to them.
    GlLumps gl = WriteGlLumps(*nodes.gl, nodes.tree.originalVertexCount, v5);
    lumps.replaceGl = true;
    lumps.glFormat = v5 ? "v5" : "v2";
    lumps.glLumps.clear();
    lumps.glLumps.push_back({"GL_VERT", std::move(gl.vertices)});
    lumps.glLumps.push_back({"GL_SEGS", std::move(gl.segs)});
    lumps.glLumps.push_back({"GL_SSECT", std::move(gl.subsectors)});
    lumps.glLumps.push_back({"GL_NODES", std::move(gl.nodes)});
}
void WriteGlV2(const NodeSet& nodes, RebuiltLumps& lumps) { WriteGlVersion(nodes, lumps, false); }
void WriteGlV5(const NodeSet& nodes, RebuiltLumps& lumps) { WriteGlVersion(nodes, lumps, true); }

// The GL nodes in SSECTORS, as one lump; the level's GL_ lumps go.
void WriteGlInSubsectors(const NodeSet& nodes, RebuiltLumps& lumps, ExtendedGl kind, bool compressed,
                         const char* name) {
    std::vector<uint8_t> bytes = WriteExtendedGl(*nodes.gl, nodes.tree.originalVertexCount, kind, compressed);
    lumps.glFormat = name;
    // A text level takes the bytes in textNodes and leaves here, with SSECTORS and the GL_ lump
    // fields untouched. The format name is set before this, so it is there for both kinds of
    // level.
    if (nodes.textLevel) {
        lumps.textNodes = std::move(bytes);
        return;
    }
    // SSECTORS holds a byte stream here, not records: its length goes into subsectorsSize and the
    // record count is zero.
    lumps.subsectorsSized = true;
    lumps.subsectorsSize = static_cast<uint32_t>(bytes.size());
    lumps.subsectors = ToLumpBuffer(bytes);
    lumps.subsectorCount = 0;
    // Replacing with an empty list is what removes the level's GL_ lumps.
    lumps.replaceGl = true;
    lumps.glLumps.clear();
}
// The table holds plain function pointers taking two arguments, so each pair of form and
// compression needs a function of its own. The string ends up in glFormat and should match the
// row's name.
void WriteXgln(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::N, false, "XGLN"); }
void WriteXgl2(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::Wide, false, "XGL2"); }
void WriteXgl3(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::Fixed, false, "XGL3"); }
void WriteZgln(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::N, true, "ZGLN"); }
void WriteZgl2(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::Wide, true, "ZGL2"); }
void WriteZgl3(const NodeSet& n, RebuiltLumps& l) { WriteGlInSubsectors(n, l, ExtendedGl::Fixed, true, "ZGL3"); }

using Kind = NodeLayout::Kind;

} // namespace

// Built on the first call and not changed afterwards, so pointers to its rows stay valid. Rows are
// found by name, so their order does not affect the choice, but names must be unique.
const std::vector<NodeLayout>& NodeLayouts() {
    static const std::vector<NodeLayout> table = {
        {nullptr, Kind::Normal, VanillaFits, WriteVanilla},
        {"XNOD", Kind::Normal, Always, WriteXnodLayout},
        {"ZNOD", Kind::Normal, Always, WriteZnodLayout},
        {"none", Kind::Normal, Always, WriteOwnVerticesOnly},
        {"v2", Kind::Gl, GlV2Fits, WriteGlV2},
        {"v5", Kind::Gl, Always, WriteGlV5},
        {"XGLN", Kind::Gl, NarrowLinedefs, WriteXgln},
        {"XGL2", Kind::Gl, Always, WriteXgl2},
        {"XGL3", Kind::Gl, Always, WriteXgl3},
        {"ZGLN", Kind::Gl, NarrowLinedefs, WriteZgln},
        {"ZGL2", Kind::Gl, Always, WriteZgl2},
        {"ZGL3", Kind::Gl, Always, WriteZgl3},
    };
    return table;
}

const NodeLayout* FindLayout(const char* name) {
    // A null name matches only the row without one, and strcmp is reached only when both names are
    // set.
    for (const NodeLayout& layout : NodeLayouts())
        if (name ? layout.name && std::strcmp(layout.name, name) == 0 : !layout.name) return &layout;
    return nullptr;
}

LayoutChoice ChooseLayouts(const NodeOutputOptions& options, const NodeSet& nodes) {
    LayoutChoice choice;
    // normal stays null, so WriteNodeLumps writes no normal layout. No fit test is needed, as both
    // rows accept every level.
    if (nodes.textLevel) {
        // What the ports that play text maps read: 16.16 partitions and
        // 32-bit linedef numbers, whatever else was asked.
        choice.gl = FindLayout(options.compress ? "ZGL3" : "XGL3");
        return choice;
    }
    // ChooseLayouts uses the rows it looks up without a null check, so a name changed in the table
    // must be changed here too.
    const NodeLayout* vanilla = FindLayout(nullptr);
    bool gl = options.glNodes || options.glOnly;
    if (gl && nodes.gl) {
        // ZDoom's extended GL forms go into SSECTORS beside XNOD or ZNOD;
        // otherwise version 2 while its 16-bit numbers hold the level.
        const char* first = options.compress ? "ZGLN" : options.extended ? "XGLN" : options.glV5 ? "v5" : "v2";
        // compress outranks extended, which outranks glV5: extended with glV5 starts from XGLN,
        // not v5. Each fallback fits every level, so one retry is enough.
        const char* wider = options.compress ? "ZGL2" : options.extended ? "XGL2" : "v5";
        choice.gl = FindLayout(first);
        if (!choice.gl->fits(nodes)) {
            choice.gl = FindLayout(wider);
            if (!options.compress && !options.extended)
                choice.note = "its GL nodes do not fit version 2's 16-bit numbers, so they are written in version 5";
        }
    }
    // glOnly comes first, so with compress it gives empty normal lumps and ZGLN in SSECTORS.
    // compressNormal acts only here: with glNodes alone it gives ZNOD beside version 2 lumps. A
    // level too large for the vanilla records goes to XNOD without a note.
    if (options.glOnly)
        choice.normal = FindLayout("none");
    else if (options.compress || options.compressNormal)
        choice.normal = FindLayout("ZNOD");
    else if (options.extended || !vanilla->fits(nodes))
        choice.normal = FindLayout("XNOD");
    else
        choice.normal = vanilla;
    return choice;
}

RebuiltLumps WriteNodeLumps(BuiltTree tree, const NodeOutputOptions& options, CountHelpers* helpers,
                            const Level* textLevel) {
    GlTree gl;
    // Has to cover every case in which ChooseLayouts picks a GL layout, since those writers
    // dereference the GL tree.
    bool withGl = options.glNodes || options.glOnly || textLevel;
    // A text level's boxes are fitted once, round its exact vertices.
    if (withGl) gl = BuildGlTree(tree, helpers, !textLevel);
    // This can add vertices and minisegs, so it runs before the lumps are written and the segs
    // counted.
    if (textLevel) MoveOntoTextVertices(gl, tree.originalVertexCount, *textLevel);
    // Only borrows the tree and the GL tree, which both live until this function returns; the
    // lumps get buffers of their own.
    NodeSet nodes{tree, withGl ? &gl : nullptr, textLevel};
    LayoutChoice choice = ChooseLayouts(options, nodes);
    RebuiltLumps lumps;
    // The normal layout goes first. XNOD, ZNOD and "none" reset SSECTORS, which would wipe out GL
    // nodes already written there.
    if (choice.normal) choice.normal->write(nodes, lumps);
    if (choice.gl) {
        choice.gl->write(nodes, lumps);
        lumps.glSegCount = static_cast<int32_t>(gl.segs.size());
        lumps.glSubsectorCount = static_cast<int32_t>(gl.leaves.size());
    }
    lumps.glNote = choice.note;
    return lumps;
}

// A binary level is passed on as nullptr, just like no level at all, so only a text level gets the
// text treatment.
RebuiltLumps TakeRebuiltLumps(NodeBuilder& builder, const NodeOutputOptions& options, const Level* level) {
    return WriteNodeLumps(builder.TakeTree(), options, builder.Helpers(),
                          level && level->textFormat ? level : nullptr);
}

} // namespace quorbit
