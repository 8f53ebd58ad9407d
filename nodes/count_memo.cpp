// Counts carried from a set to its larger child: a set that lost few segs
// to its partition need not count its candidates again.
#include <algorithm>

#include "nodes/builder_internal.h"
#include "nodes/side_count.h"
#include "nodes/side_test.h"

namespace quorbit {

namespace {

// Carrying pays while the segs that left the child, and the cuts, are at
// most this part of it; beyond, counting afresh costs about as much.
constexpr int32_t kCarriedAtMost = 8;
// A set keeps no more counts than this.
constexpr size_t kKeptAtMost = 1024;

bool Same(const WadVertex& a, const WadVertex& b) { return a.x == b.x && a.y == b.y; }

} // namespace

// As the fast count: a group's one-sided code, else the ends; blocks and
// boxes only shorten what the ends give.
int32_t NodeBuilder::CountedSide(const Partition& p, const BuildSeg* seg, int32_t start, int32_t end) const {
    const int32_t sector = seg->sector;
    if (p.sideRow && sector >= 0 && sector < state.sectorCount) {
        uint32_t bits = SideCodeBits(p.sideRow, sector);
        if (bits & 1) return p.reversed ? -SideOfCodeBits(bits) : SideOfCodeBits(bits);
    }
    return ClassifyEnds(p, PoolVertex(start), PoolVertex(end), seg->angle);
}

void NodeBuilder::KeepCounts(const Candidate& c, const SideCounts& counts) {
    if (state.countsNow.size() < kKeptAtMost) state.countsNow.push_back({c, counts.left, counts.split, counts.right});
}

// A seg of the same linedef and side with the same ends makes the same
// line. Not the other side's the other way round: segs along the line are
// put by their angle against the partition's, which reversing does not
// simply mirror.
bool NodeBuilder::CarriedCounts(const Candidate& c, SideCounts& counts) const {
    const int32_t at = state.carriedAt[static_cast<size_t>(c.alias->alias)] - 1;
    if (at < 0 || static_cast<size_t>(at) >= state.countsCarried.size()) return false;
    const CountMemo& m = state.countsCarried[static_cast<size_t>(at)];
    if (m.candidate.alias != c.alias || !Same(m.candidate.start, c.start) || !Same(m.candidate.end, c.end) ||
        m.candidate.seg->side != c.seg->side)
        return false;
    counts = {.left = m.left, .split = m.split, .right = m.right};
    return true;
}

// The larger child is the set less the smaller child's segs and the cut
// segs as they were, with its own pieces added: each candidate's counts
// change by the sides of those alone.
void NodeBuilder::CarryCounts(const Partition& chosen, int32_t split, BuildSeg* rightFirst, int32_t right,
                              BuildSeg* leftRun, int32_t left) {
    state.carriedFrom = 0;
    if (!state.countsKept || state.countsNow.empty()) return;
    const bool rightLarger = right >= left;
    const int32_t smaller = rightLarger ? left : right, larger = rightLarger ? right : left;
    const auto cuts = static_cast<int32_t>(state.cuts.size());
    if ((smaller + 3 * cuts) * kCarriedAtMost > larger) return;
    state.countsCarried.clear();
    Partition p;
    for (const CountMemo& m : state.countsNow) {
        const int32_t alias = m.candidate.alias->alias;
        // The partition's alias is used below it; a count with more splits
        // than the winner's seldom comes under the next limit, and its
        // witnesses give it up as cheaply.
        if (alias == chosen.alias->alias || m.split > split + 1) continue;
        FillPartitionOf(p, m.candidate);
        CountMemo carried = m;
        auto take = [&](int32_t side, int32_t n) {
            (side > 0 ? carried.right : side < 0 ? carried.left : carried.split) += n;
        };
        const BuildSeg* seg = rightLarger ? leftRun : rightFirst;
        for (int32_t i = 0; i < smaller; ++i, seg = seg->next) take(CountedSide(p, seg, seg->start, seg->end), -1);
        for (const BuilderState::Cut& cut : state.cuts) {
            take(CountedSide(p, cut.right, cut.start, cut.end), -1);
            // The smaller child's piece was taken away with its segs.
            for (const BuildSeg* piece : {cut.right, cut.left})
                take(CountedSide(p, piece, piece->start, piece->end), 1);
        }
        state.countsCarried.push_back(carried);
        state.carriedAt[static_cast<size_t>(alias)] = static_cast<int32_t>(state.countsCarried.size());
    }
    state.carriedFrom = state.choiceSerial;
    state.carriedTo = rightLarger ? 1 : -1;
}

} // namespace quorbit
