// Hands one level's rebuilt lumps to the archive.
#pragma once

#include <cstdint>

#include "level/level.h"
#include "level/level_name.h"
#include "wad/archive.h"

// What a build yields for the update: the four lumps it rebuilds and their
// record counts (16-bit signed, as the record fields; a negative count gives
// an empty lump).
struct RebuiltLumps {
    LumpBuffer vertexes, segs, subsectors, nodes;
    int32_t vertexCount = 0, segCount = 0, subsectorCount = 0, nodeCount = 0;
};

// Offers the rebuilt VERTEXES, SEGS, SSECTORS and NODES, then the renumbered
// LINEDEFS, of the level just built, each to its entry among the nine after
// the level's marker (fewer at the end of the directory). The lumps are
// consumed in every case. True when any lump was replaced.
bool UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level, RebuiltLumps built);
