// Partition selection: the seg whose line best balances a seg set against the splits it causes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "nodes/builder_internal.h"
#include "nodes/side_count.h"

// The partition is that of the best, once the choice is made.
struct NodeBuilder::Choice {
    BuildSeg* best = nullptr;
    int32_t left, right, split;
    Partition partition;
};

// Scores `p`, the candidate's line, against the best so far.
void NodeBuilder::Score(Choice& choice, int32_t& bestScore, const Partition& p, BuildSeg* candidate, bool keepWhole,
                        bool& passedOver) const {
    // Once a usable best exists, more splits than it has rules a candidate out.
    ScoreCounts(choice, bestScore, candidate, CountSides(p, bestScore < 0 ? -1 : choice.split, keepWhole),
                passedOver);
}

SideCounts NodeBuilder::CountSidesPlainly(const Partition& p) const {
    SideCounts counts;
    BuildSeg* const* order = GatheredOrder();
    for (int32_t i = 0; i < state.gatheredCount; ++i) {
        const BuildSeg* seg = order[i];
        int32_t side = ClassifySeg(p, seg);
        counts.grazes = counts.grazes || Grazes(p, seg);
        if (side > 0)
            ++counts.right;
        else if (side < 0)
            ++counts.left;
        else
            ++counts.split;
    }
    return counts;
}

void NodeBuilder::ScoreCounts(Choice& choice, int32_t& bestScore, BuildSeg* candidate, const SideCounts& counts,
                              bool& passedOver) const {
    if (counts.abandoned) return;
    if (counts.dividesContainer) {
        passedOver = true;
        return;
    }

    int32_t left = counts.left, split = counts.split, right = counts.right;
    int32_t product = right * left;
    int32_t score = product + split == 0 ? -1 : product / (4 * split + 1);
    if (score > bestScore) {
        bestScore = score;
        choice = {candidate, left, right, split, {}};
    }
}

namespace {

// Sets at least this large are counted side by side when helpers are lent,
// this many candidates a thread in a wave: fewer wake the threads too often,
// more count more candidates under a limit that has since come down.
constexpr int32_t kSideBySideSegs = 2048;
constexpr int32_t kWaveEach = 64;

} // namespace

// The candidates of a large set are counted side by side, a wave at a time,
// each giving up at the limit the wave starts with; the choice is then made
// from them in list order, as the counts one after another make it. A count
// gives up exactly when its whole split count passes the limit (the count
// only grows), so a full count answers for any limit. And the limit never
// rises once set: a new best passed it, so it has no more splits. So a count
// that gave up under the wave's limit gives up under the later one too.
NodeBuilder::Choice NodeBuilder::ChoosePartition(const Candidate* candidates, int32_t found, int32_t count,
                                                 bool keepWhole, bool& passedOver) {
    Choice choice{nullptr, count, 0, count, {}};
    int32_t bestScore = -2;
    const bool sideBySide = countHelpers && count >= kSideBySideSegs && found > 1;
    const int32_t wave = sideBySide ? kWaveEach * (countHelpers->Threads() + 1) : 1;
    std::vector<SideCounts>& waveCounts = state.candidateCounts;
    // Every 16th position of the set shows the spinner, tried or not; only
    // the order of the calls is seen, so those before a candidate go first.
    int32_t spin = 0;
    if (!sideBySide) {
        Partition p;
        for (const Candidate* c = candidates; c != candidates + found; ++c) {
            for (; spin <= c->position; spin += 16) progress->TrailSpin();
            FillPartitionOf(p, *c);
            Score(choice, bestScore, p, c->seg, keepWhole, passedOver);
        }
    }
    for (int32_t from = 0; sideBySide && from < found; from += wave) {
        const int32_t n = std::min(wave, found - from);
        const int32_t waveLimit = bestScore < 0 ? -1 : choice.split;
        bool counted = false;
        if (sideBySide) {
            waveCounts.resize(static_cast<size_t>(n));
            counted = countHelpers->ForEach(static_cast<size_t>(n), [&](size_t i) {
                const Candidate& c = candidates[static_cast<size_t>(from) + i];
                waveCounts[i] = CountSides(PartitionOf(c.seg, c.alias, c.start, c.end), waveLimit, keepWhole);
            });
        }
        for (const Candidate* c = candidates + from; c != candidates + from + n; ++c) {
            for (; spin <= c->position; spin += 16) progress->TrailSpin();
            const int32_t limit = bestScore < 0 ? -1 : choice.split;
            if (counted) {
                SideCounts counts = waveCounts[static_cast<size_t>(c - candidates - from)];
                counts.abandoned = counts.abandoned || (limit >= 0 && counts.split > limit);
                ScoreCounts(choice, bestScore, c->seg, counts, passedOver);
                continue;
            }
            ScoreCounts(choice, bestScore, c->seg,
                        CountSides(PartitionOf(c->seg, c->alias, c->start, c->end), limit, keepWhole), passedOver);
        }
    }
    for (; spin < count; spin += 16) progress->TrailSpin();
    if (choice.best) choice.partition = PartitionOf(choice.best);
    return choice;
}

// One pass over the set walked along the list. Zero-length candidates are
// passed over before their alias is marked as tried.
NodeBuilder::Choice NodeBuilder::ChooseLinePartition(BuildSeg* first, int32_t count, bool keepWhole,
                                                     bool& passedOver) {
    Choice choice{nullptr, count, 0, count, {}};
    int32_t bestScore = -2;
    std::memcpy(state.aliasTried.get(), state.aliasUsed.get(), static_cast<size_t>(state.aliasCount));

    BuildSeg* candidate = first;
    for (int32_t i = 0; i < count; ++i, candidate = candidate->next) {
        if (i % 16 == 0) progress->TrailSpin();
        if (IsZeroLength(candidate)) continue;
        int32_t alias = state.lineAlias[candidate->linedef].alias;
        if (state.aliasTried[alias]) continue;
        state.aliasTried[alias] = 1;
        Score(choice, bestScore, PartitionOf(candidate), candidate, keepWhole, passedOver);
    }
    if (choice.best) choice.partition = PartitionOf(choice.best);
    return choice;
}

namespace {

bool IsLeaf(int32_t left, int32_t right, int32_t split) { return split == 0 && (left == 0 || right == 0); }

} // namespace

NodeBuilder::Choice NodeBuilder::ChooseAmong(BuildSeg* first, int32_t count, int32_t found, bool keepWhole,
                                             bool& passedOver) {
    Choice choice = ChoosePartition(state.candidates.data(), found, count, keepWhole, passedOver);
    // A point partition has no direction to divide segs by: choose among the real lines.
    if (choice.best && IsZeroLength(choice.best) && !IsLeaf(choice.left, choice.right, choice.split))
        choice = ChooseLinePartition(first, count, keepWhole, passedOver);
    return choice;
}

// The fast counts know nothing of the mending rules, so the winner is counted
// again seg by seg, under them. A winner that grazes a seg's end (passing
// within a unit of it, off it, nearly along it: a sliver of whatever lies past
// that end would join the leaf beside it) or that turns out to leave the set
// whole is dropped and the choice made again; when every candidate fails,
// the first winner stands, with its true counts.
NodeBuilder::Choice NodeBuilder::Mended(Choice choice, int32_t count, int32_t found, bool keepWhole) {
    const Choice first = choice;
    Candidate* candidates = state.candidates.data();
    while (choice.best && !IsLeaf(choice.left, choice.right, choice.split)) {
        SideCounts exact = CountSidesPlainly(choice.partition);
        if (!exact.grazes && !IsLeaf(exact.left, exact.right, exact.split) && !IsZeroLength(choice.best))
            return {choice.best, exact.left, exact.right, exact.split, choice.partition};
        Candidate* end = candidates + found;
        Candidate* dropped = std::find_if(candidates, end, [&](const Candidate& c) { return c.seg == choice.best; });
        if (dropped == end) break;
        std::copy(dropped + 1, end, dropped);
        --found;
        bool passedOver = false;
        choice = ChoosePartition(candidates, found, count, keepWhole, passedOver);
    }
    if (!first.best) return first;
    SideCounts exact = CountSidesPlainly(first.partition);
    return {first.best, exact.left, exact.right, exact.split, first.partition};
}

void NodeBuilder::WarnOfDividedContainers(const Partition& p, int32_t count) {
    BuildSeg* const* order = GatheredOrder();
    for (int32_t i = 0; i < count; ++i) {
        const BuildSeg* seg = order[i];
        if (seg->sector < 0 || static_cast<size_t>(seg->sector) >= state.containerOf.size()) continue;
        int32_t number = state.containerOf[static_cast<size_t>(seg->sector)] - 1;
        if (number < 0 || ClassifySeg(p, seg) != 0) continue;
        // Once per side of a linedef, at its first division.
        uint32_t side = static_cast<uint32_t>(seg->linedef) * 2 + (seg->side ? 1 : 0);
        if (!state.warnedSides.insert(side).second) continue;
        const WadVertex& a = PoolVertex(seg->start);
        const WadVertex& b = PoolVertex(seg->end);
        char text[160];
        std::snprintf(text, sizeof text,
                      "polyobject %d's sector %d could not be kept whole: the %s seg of linedef %d from (%d,%d) to "
                      "(%d,%d) is divided",
                      number, seg->sector, seg->side ? "back" : "front", seg->linedef, a.x, a.y, b.x, b.y);
        state.warnings.emplace_back(text);
    }
}

Partition NodeBuilder::SelectPartition(BuildSeg* first, int32_t count, int32_t* left, int32_t* right,
                                       int32_t* split) {
    int32_t found = GatherSegSet(first, count, state.candidates);
    state.gatheredCount = count;
    bool passedOver = false;
    bool keepWhole = !state.containerOf.empty();
    Choice choice = ChooseAmong(first, count, found, keepWhole, passedOver);
    // Only candidates that divide a polyobject's sector were left to divide
    // the set: the best of all of them, and a warning for each seg divided.
    if (passedOver && (!choice.best || IsLeaf(choice.left, choice.right, choice.split))) {
        Choice any = ChooseAmong(first, count, found, false, passedOver);
        if (any.best && !IsLeaf(any.left, any.right, any.split)) {
            choice = any;
            keepWhole = false;
            WarnOfDividedContainers(choice.partition, count);
        }
    }
    if (state.mendLeaves) choice = Mended(choice, count, found, keepWhole);
    *left = choice.left;
    *right = choice.right;
    *split = choice.split;
    return choice.partition;
}
