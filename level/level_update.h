// Hands one level's rebuilt lumps to the archive.
#pragma once

#include "level/level.h"
#include "level/level_name.h"
#include "wad/archive.h"

// Offers the rebuilt VERTEXES, SEGS, SSECTORS and NODES, then the renumbered
// LINEDEFS, of the level just built, each to its entry among the nine after
// the level's marker (fewer at the end of the directory). The builder's
// output is taken in every case. True when any lump was replaced.
bool UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level);
