// BLOCKMAP: the 128-unit grid over a level that lists, per block, the
// linedefs passing through it, for the engine's collision checks.
#pragma once

#include <cstdint>
#include <vector>

#include "level/level.h"

namespace quorbit {

// A linedef's two ends, in map units.
struct BlockmapLine {
    int32_t x1, y1, x2, y2;
};

// The level's linedefs as their ends; the one place that reads the linedef
// records' vertex fields, so another record layout needs only this changed.
std::vector<BlockmapLine> BlockmapLinesOf(const Level& level);

enum class BlockmapFit {
    Vanilla,       // every offset within 32767 words
    BeyondVanilla, // an offset over 32767 words, which vanilla engines read as negative
    TooLarge,      // an offset over 65535 words: no 16-bit offset can hold it
};

struct Blockmap {
    // The lump in 16-bit words: x and y of the origin, columns, rows, one
    // offset per block (row by row from the origin), then the block lists,
    // each 0, the linedef numbers in ascending order, 0xFFFF. Blocks with
    // the same list share it. Empty when it does not fit.
    std::vector<uint16_t> words;
    BlockmapFit fit = BlockmapFit::Vanilla;
};

constexpr int32_t kBlockSize = 128;

// The grid's origin is the lowest x and y of the lines' ends, and it covers
// them all. A line is listed in every block whose square, edges included, it
// touches, so a line along a block edge is in the blocks on both sides.
// Decided in integers; the same lines always give the same words.
Blockmap BuildBlockmap(const std::vector<BlockmapLine>& lines);

} // namespace quorbit
