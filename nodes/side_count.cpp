// The partition choice's inner loop: how the gathered seg set falls against one candidate.
#include "nodes/side_count.h"

#include <vector>

#include "nodes/side_test.h"

// Every count is a sum over the segs of the set, and the split counter only
// grows, so counting in another order than list order gives the same counts
// and the same decision to give up. That allows counting the segs of a
// sector that lies wholly on one side of the candidate's line with one add
// per sector; only the segs of the other sectors are classified one by one.

namespace {

struct SectorGroup {
    int32_t sector; // -1: no side-info code applies (no table, or a sector outside it)
    int32_t first;  // position of its first seg in the scratch arrays
    int32_t count;
};

struct SegSetScratch {
    std::vector<SectorGroup> groups;
    std::vector<WadVertex> starts, ends;
    std::vector<uint16_t> angles;
    std::vector<const BuildSeg*> segs;   // the set in list order, while gathering
    std::vector<int32_t> groupOfSector;  // group index + 1 per sector; all 0 between gathers
};

SegSetScratch scratch;

void PlaceSeg(const BuildSeg* seg, int32_t at) {
    scratch.starts[static_cast<size_t>(at)] = PoolVertex(seg->start);
    scratch.ends[static_cast<size_t>(at)] = PoolVertex(seg->end);
    scratch.angles[static_cast<size_t>(at)] = seg->angle;
}

template <LineKind Kind>
void CountGroup(const Partition& p, const SectorGroup& g, int32_t splitLimit, SideCounts& counts) {
    int32_t sides[3] = {0, 0, 0}; // left, split, right
    const WadVertex* starts = scratch.starts.data() + g.first;
    const WadVertex* ends = scratch.ends.data() + g.first;
    const uint16_t* angles = scratch.angles.data() + g.first;
    for (int32_t k = 0; k < g.count; ++k) {
        int32_t side = ClassifyEnds<Kind>(p, starts[k], ends[k], angles[k]);
        ++sides[side + 1];
        if (side == 0 && splitLimit >= 0 && counts.split + sides[1] > splitLimit) {
            counts.abandoned = true;
            break;
        }
    }
    counts.left += sides[0];
    counts.split += sides[1];
    counts.right += sides[2];
}

template <LineKind Kind>
SideCounts CountSidesOf(const Partition& p, int32_t splitLimit) {
    SideCounts counts;
    for (const SectorGroup& g : scratch.groups) {
        int8_t code = g.sector >= 0 ? p.sideRow[g.sector] : 0;
        // Only +1 and -1 have the low bit set; 0 and 254 need the geometry.
        if (code & 1) {
            if ((code > 0) != (p.reversed != 0))
                counts.right += g.count;
            else
                counts.left += g.count;
            continue;
        }
        CountGroup<Kind>(p, g, splitLimit, counts);
        if (counts.abandoned) break;
    }
    return counts;
}

} // namespace

void GatherSegSet(const BuildSeg* first, int32_t count) {
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    scratch.groups.clear();
    scratch.starts.resize(n);
    scratch.ends.resize(n);
    scratch.angles.resize(n);
    if (n == 0) return;

    if (!builder.sideInfo) {
        scratch.groups.push_back({-1, 0, count});
        const BuildSeg* seg = first;
        for (int32_t k = 0; k < count; ++k, seg = seg->next) PlaceSeg(seg, k);
        return;
    }

    // A counting sort by sector: the groups in order of first appearance.
    size_t sectors = static_cast<size_t>(builder.sectorCount);
    if (scratch.groupOfSector.size() < sectors + 1) scratch.groupOfSector.resize(sectors + 1, 0);
    scratch.segs.resize(n);
    auto slotOf = [&](const BuildSeg* seg) {
        bool inTable = seg->sector >= 0 && static_cast<size_t>(seg->sector) < sectors;
        return inTable ? static_cast<size_t>(seg->sector) : sectors;
    };
    const BuildSeg* seg = first;
    for (size_t k = 0; k < n; ++k, seg = seg->next) {
        scratch.segs[k] = seg;
        int32_t& group = scratch.groupOfSector[slotOf(seg)];
        if (group == 0) {
            int32_t sector = slotOf(seg) < sectors ? seg->sector : -1;
            scratch.groups.push_back({sector, 0, 0});
            group = static_cast<int32_t>(scratch.groups.size());
        }
        ++scratch.groups[static_cast<size_t>(group - 1)].count;
    }
    int32_t next = 0;
    for (SectorGroup& g : scratch.groups) {
        g.first = next;
        next += g.count;
        g.count = 0; // refilled as the segs are placed
    }
    for (const BuildSeg* s : scratch.segs) {
        SectorGroup& g = scratch.groups[static_cast<size_t>(scratch.groupOfSector[slotOf(s)] - 1)];
        PlaceSeg(s, g.first + g.count++);
    }
    for (const SectorGroup& g : scratch.groups)
        scratch.groupOfSector[g.sector >= 0 ? static_cast<size_t>(g.sector) : sectors] = 0;
}

SideCounts CountSides(int32_t splitLimit) {
    // Without a side-info table every group is -1, so no row is read.
    const Partition& p = builder.partition;
    switch (KindOf(p)) {
    case LineKind::Vertical:
        return CountSidesOf<LineKind::Vertical>(p, splitLimit);
    case LineKind::Horizontal:
        return CountSidesOf<LineKind::Horizontal>(p, splitLimit);
    default:
        return CountSidesOf<LineKind::Slanted>(p, splitLimit);
    }
}
