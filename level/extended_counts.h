// The record counts of a stored NODES lump in the extended format (XNOD, or ZNOD inflated), for the report.
#pragma once

#include <cstdint>

namespace quorbit {

struct ExtendedCounts {
    uint32_t subsectors = 0, segs = 0, nodes = 0;
};

// True, with the counts, when the lump is a whole XNOD or ZNOD header chain
// up to the node count; false for anything else (vanilla NODES included).
bool ReadExtendedCounts(const uint8_t* lump, uint32_t size, ExtendedCounts* counts);

} // namespace quorbit
