// Hexen-format LINEDEFS as the builder sees them, and the renumbered vertex fields written back.
#pragma once

#include <cstdint>

#include "level/records.h"
#include "wad/wad_format.h"

namespace quorbit {

// The builder's view of `count` 16-byte records: the same vertices and
// sidedefs (kNoSideDef stays "none"), flags and special; no tag.
LumpBuffer LineDefViewOfHexen(const uint8_t* records, uint32_t count);

// A copy of `size` bytes of 16-byte records with each one's two vertex fields
// taken from the view, every other byte as it was.
LumpBuffer HexenLineDefsWithVertices(const uint8_t* records, uint32_t size, const WadLineDef* view);

} // namespace quorbit
