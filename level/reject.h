// REJECT: the sector-to-sector visibility table, made when a level lacks one.
#pragma once

#include <cstdint>
#include <string>

#include "wad/wad_format.h"

namespace quorbit {

// One bit per ordered pair of sectors, rounded up to whole bytes.
uint64_t RejectBytes(uint32_t sectors);

// A REJECT that the stored one (`stored` false when the level has none) must give
// way to: zero-filled, so every sector may see every other, which is never
// wrong, only slower. A stored table of sufficient size is kept, for mappers
// put deliberate effects in it.
struct RejectPlan {
    bool build = false;
    uint32_t size = 0; // bytes of the new table
    std::string note;  // one line saying what was done and why
};
RejectPlan PlanReject(bool stored, uint32_t storedSize, uint32_t sectors);

} // namespace quorbit
