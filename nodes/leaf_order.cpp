// The order of each leaf's segs on export: the seg that names the subsector's sector comes first.
#include "nodes/leaf_order.h"

#include <algorithm>

namespace quorbit {

// Engines take a subsector's floor, ceiling and light, and the height things
// stand at, from the sector of its first seg. Where a leaf's segs face more
// than one sector (overlapping linedefs, self-referencing sectors, slivers),
// the tree build's order can put a stray one first, so the leaf is rotated to
// start at its majority sector. Only the order within a leaf changes.

std::vector<uint8_t> SelfReferencingLines(const Level& level) {
    std::vector<uint8_t> flags(level.lineDefCount, 0);
    const WadLineDef* lines = level.LineDefs();
    const uint16_t* sides = level.SideSectors();
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        const WadLineDef& line = lines[i];
        if (line.leftSide == kNoSideDef) continue;
        flags[i] = sides[line.rightSide] == sides[line.leftSide];
    }
    return flags;
}

int32_t LeadingSegIndex(const BuildSeg* first, int32_t count, const std::vector<uint8_t>& selfReferencing) {
    // Most leaves face one sector; they cost one walk and no allocation.
    bool mixed = false;
    const BuildSeg* seg = first;
    for (int32_t i = 0; i < count && !mixed; ++i, seg = seg->next) mixed = seg->sector != first->sector;
    if (!mixed) return 0;

    struct Entry {
        int32_t sector;
        int32_t index;
        bool counted;
    };
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(count));
    bool anyCounted = false;
    seg = first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next) {
        auto line = static_cast<size_t>(seg->linedef);
        bool self = line < selfReferencing.size() && selfReferencing[line];
        entries.push_back({seg->sector, i, !self});
        anyCounted |= !self;
    }
    if (!anyCounted)
        for (Entry& e : entries) e.counted = true;

    // Grouped by sector, each group in seg order: one pass gives every
    // sector's count, its earliest counted seg and its earliest seg.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.sector != b.sector ? a.sector < b.sector : a.index < b.index;
    });
    int32_t bestCount = 0, bestCounted = count, lead = 0;
    for (size_t g = 0; g < entries.size();) {
        size_t end = g;
        int32_t n = 0, earliestCounted = count;
        for (; end < entries.size() && entries[end].sector == entries[g].sector; ++end) {
            if (!entries[end].counted) continue;
            ++n;
            earliestCounted = std::min(earliestCounted, entries[end].index);
        }
        if (n > bestCount || (n == bestCount && n > 0 && earliestCounted < bestCounted)) {
            bestCount = n;
            bestCounted = earliestCounted;
            lead = entries[g].index;
        }
        g = end;
    }
    return lead;
}

namespace {

// Moves segs k .. count-1 of the stretch ahead of segs 0 .. k-1; the ring
// around the stretch is untouched. Returns the stretch's new first seg.
BuildSeg* RotateStretch(BuildSeg* first, int32_t count, int32_t k) {
    BuildSeg* beforeLead = first;
    for (int32_t i = 1; i < k; ++i) beforeLead = beforeLead->next;
    BuildSeg* lead = beforeLead->next;
    BuildSeg* last = lead;
    for (int32_t i = k + 1; i < count; ++i) last = last->next;
    BuildSeg* before = first->prev;
    BuildSeg* after = last->next;
    before->next = lead;
    lead->prev = before;
    last->next = first;
    first->prev = last;
    beforeLead->next = after;
    after->prev = beforeLead;
    return lead;
}

} // namespace

void OrderLeafSegs(BuilderState& state, const std::vector<uint8_t>& selfReferencing) {
    BuildSeg* first = state.firstLeafSeg;
    bool firstLeaf = true;
    for (size_t i = 0, leaves = state.subsectorRecords.Count(); i < leaves && first; ++i) {
        int32_t count = state.subsectorRecords.At(i).segCount;
        int32_t k = LeadingSegIndex(first, count, selfReferencing);
        if (k > 0) first = RotateStretch(first, count, k);
        if (firstLeaf) state.firstLeafSeg = first;
        firstLeaf = false;
        for (int32_t i = 0; i < count; ++i) first = first->next;
    }
}

} // namespace quorbit
