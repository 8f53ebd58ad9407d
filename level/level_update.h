// Hands one level's rebuilt lumps to the archive.
#pragma once

#include "level/level.h"
#include "level/level_name.h"
#include "wad/archive.h"

// Offers the rebuilt VERTEXES, SEGS, SSECTORS and NODES (and the renumbered
// LINEDEFS) of the level just built. True when any lump was replaced.
bool UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level);
