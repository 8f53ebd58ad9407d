// Hands one level's rebuilt lumps to the archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_name.h"
#include "wad/archive.h"

namespace quorbit {

// What a build yields for the update: the four lumps it rebuilds and their
// record counts (16-bit signed, as the record fields; a negative count gives
// an empty lump).
struct RebuiltLumps {
    LumpBuffer vertexes, segs, subsectors, nodes;
    int32_t vertexCount = 0, segCount = 0, subsectorCount = 0, nodeCount = 0;
    // Extended nodes ("XNOD" or "ZNOD"): NODES holds nodesSize bytes of that
    // format, SEGS and SSECTORS nothing, VERTEXES the level's own vertices.
    const char* format = nullptr;
    uint32_t nodesSize = 0;
    // SSECTORS holding subsectorsSize bytes of another layout (GL nodes in
    // it), not vanilla records.
    bool subsectorsSized = false;
    uint32_t subsectorsSize = 0;

    // The GL nodes: the marker GL_<level> and the GL_ lumps after it.
    // Without GL nodes the stored ones stay while they still describe the
    // level; with them they are replaced by glLumps (none when the GL nodes
    // went into SSECTORS). glFormat names the layout for the report.
    bool replaceGl = false;
    struct Lump {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Lump> glLumps;
    const char* glFormat = nullptr;
    int32_t glSegCount = 0, glSubsectorCount = 0;
    // A level in text form: its GL nodes, the bytes of its ZNODES lump.
    std::vector<uint8_t> textNodes;
    // A sentence for the user about the layout chosen, or empty.
    std::string glNote;
};

// Which BLOCKMAP a level gets.
enum class BlockmapChoice {
    WhenMissing, // built when the level has none or an empty one, else kept
    Always,      // built for every level
    Empty,       // an empty lump for every level
};

// Which REJECT a level gets.
enum class RejectChoice {
    WhenShort, // the stored one when it is large enough, else zero-filled
    Zero,      // zero-filled for every level
    Empty,     // an empty lump for every level
    Keep,      // the stored one byte for byte, whatever its size
};

struct LevelUpdateOptions {
    bool rebuildBlockmap = false;                          // build BLOCKMAP even when the level has one
    BlockmapChoice blockmap = BlockmapChoice::WhenMissing; // Always when rebuildBlockmap
    RejectChoice reject = RejectChoice::WhenShort;
    // The stored VERTEXES, SEGS, SSECTORS, NODES and LINEDEFS stay; the
    // rebuilt lumps offered are ignored.
    bool keepNodes = false;
};

struct LevelUpdateResult {
    bool changed = false; // any lump replaced, moved or inserted
    // Notes and warnings for the user, one line each, without the level name.
    std::vector<std::string> notes;
};

// Puts the level's entries in the standard order, inserting the missing
// lumps, then offers the rebuilt VERTEXES, SEGS, SSECTORS and NODES, the
// renumbered LINEDEFS, and a BLOCKMAP and REJECT where the level needs them.
// The lumps are consumed, except when memory runs short: it is all taken
// before the archive changes, so a bad_alloc leaves the level as it was and
// the lumps with the caller, for another try.
LevelUpdateResult UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level, RebuiltLumps&& built,
                              const LevelUpdateOptions& options = {});

// Appends the directory positions of the entries the update of the level at
// `marker` may give new bytes, take out or gather among its lumps: the
// marker, the first entry of each of the ten lump names among the level's
// own entries, its GL group and, in text form, its ZNODES. Every other entry
// keeps its bytes whatever the update does (it may move), so a save under
// way may write it before the level's turn.
void AddEntriesUpdateMayChange(const WadArchive& archive, const WadDirEntry* marker,
                               std::vector<uint32_t>& positions);

} // namespace quorbit
