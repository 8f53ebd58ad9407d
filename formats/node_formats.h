// The one place that chooses how a level's nodes are written, and the table of every layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level/level_update.h"
#include "nodes/built_tree.h"

namespace quorbit {

class CountHelpers;
class NodeBuilder;
struct GlTree;

// What the command line asks of the node lumps.
struct NodeOutputOptions {
    bool extended = false;       // normal nodes extended (XNOD) even when they fit the vanilla records
    bool compress = false;       // normal nodes compressed (ZNOD); GL nodes too when asked for
    bool compressNormal = false; // normal nodes compressed, GL nodes in their own lumps
    bool glNodes = false;        // GL nodes beside the normal ones
    bool glOnly = false;         // GL nodes, normal node lumps left empty
    bool glV5 = false;           // GL lumps in version 5 even when version 2 holds them
};

// What a layout writes from: the build's result and, for GL layouts, its
// leaves closed into polygons.
struct NodeSet {
    const BuiltTree& tree;
    const GlTree* gl;
    // A level in text form, whose nodes go into ZNODES; nullptr for a binary one.
    const Level* textLevel = nullptr;
};

// One output layout: whether a level fits it and how it is written into the
// level's lumps. A new layout is one file with its functions and one row of
// NodeLayouts().
struct NodeLayout {
    enum class Kind { Normal, Gl };
    const char* name; // as the report names it; the vanilla records have none
    Kind kind;
    bool (*fits)(const NodeSet& nodes);
    void (*write)(const NodeSet& nodes, RebuiltLumps& lumps);
};

const std::vector<NodeLayout>& NodeLayouts();
// The row of that name (nullptr names the vanilla records); nullptr for none.
const NodeLayout* FindLayout(const char* name);

// The normal and GL layouts the options and the level call for; gl is
// nullptr without GL nodes, normal for a level in text form (its GL nodes
// are its only ones). note says why a layout was not the one asked for.
struct LayoutChoice {
    const NodeLayout* normal = nullptr;
    const NodeLayout* gl = nullptr;
    std::string note;
};
LayoutChoice ChooseLayouts(const NodeOutputOptions& options, const NodeSet& nodes);

// The level's node lumps in the layouts chosen, for the level update.
// Helpers, when given, share the work of the GL nodes; the bytes are the same.
// A level in text form (`textLevel`) gets its GL nodes in ZNODES, naming
// TEXTMAP's own vertices.
RebuiltLumps WriteNodeLumps(BuiltTree tree, const NodeOutputOptions& options = {}, CountHelpers* helpers = nullptr,
                            const Level* textLevel = nullptr);
// The same from the builder's last build of `level`, with its helpers.
RebuiltLumps TakeRebuiltLumps(NodeBuilder& builder, const NodeOutputOptions& options = {},
                              const Level* level = nullptr);

} // namespace quorbit
