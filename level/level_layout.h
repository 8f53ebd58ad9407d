// The standard order of a level's entries, in which engines find each lump by
// its place after the marker.
#pragma once

#include <cstdint>

#include "wad/archive.h"

namespace quorbit {

// The ten lumps in their standard order; the index is the place after the
// marker.
enum LevelLump : uint32_t {
    kThingsLump,
    kLineDefsLump,
    kSideDefsLump,
    kVertexesLump,
    kSegsLump,
    kSubsectorsLump,
    kNodesLump,
    kSectorsLump,
    kRejectLump,
    kBlockmapLump,
    kLevelLumpCount
};
extern const char* const kLevelLumpNames[kLevelLumpCount];

// Puts the entries after the marker at `markerIndex` in the standard order:
// the ten lumps, each the first of its name among the level's own entries
// (a new empty entry where there is none), then the level's other entries in
// the order they stood. Bytes stay as they were. True when anything moved or
// was added; afterwards lump k of the level is entry markerIndex + 1 + k.
bool PutLevelInStandardOrder(WadArchive& archive, uint32_t markerIndex);

} // namespace quorbit
