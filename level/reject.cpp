// Deciding when a level's REJECT is replaced by a zero-filled one.
#include "level/reject.h"

namespace quorbit {

namespace {

std::string Counted(uint64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

} // namespace

uint64_t RejectBytes(uint32_t sectors) {
    uint64_t bits = uint64_t{sectors} * sectors;
    return (bits + 7) / 8;
}

RejectPlan PlanReject(bool stored, uint32_t storedSize, uint32_t sectors) {
    RejectPlan plan;
    uint64_t needed = RejectBytes(sectors);
    if (stored && storedSize >= needed) return plan;
    plan.build = true;
    plan.size = static_cast<uint32_t>(needed); // at most 2^27 for the sectors a level can hold
    std::string made = "REJECT made of " + Counted(needed, "zero byte") + " for " + Counted(sectors, "sector") +
                       ", so every sector may see every other";
    plan.note = stored ? made + " (the stored one held only " + Counted(storedSize, "byte") + ")"
                       : made + " (the level had none)";
    return plan;
}

} // namespace quorbit
