// Partition selection: the seg whose line best balances a seg set against the splits it causes.
#include <cstring>
#include <vector>

#include "nodes/builder_internal.h"
#include "nodes/side_count.h"

struct NodeBuilder::Choice {
    BuildSeg* best = nullptr;
    int32_t left, right, split;
};

// Scores the current partition, the candidate's line, against the best so far.
void NodeBuilder::Score(Choice& choice, int32_t& bestScore, BuildSeg* candidate) const {
    // Once a usable best exists, more splits than it has rules a candidate out.
    SideCounts counts = CountSides(bestScore < 0 ? -1 : choice.split);
    if (counts.abandoned) return;

    int32_t left = counts.left, split = counts.split, right = counts.right;
    int32_t product = right * left;
    int32_t score = product + split == 0 ? -1 : product / (4 * split + 1);
    if (score > bestScore) {
        bestScore = score;
        choice = {candidate, left, right, split};
    }
}

// One pass over the candidates the gather listed.
NodeBuilder::Choice NodeBuilder::ChoosePartition(const Candidate* candidates, int32_t found, int32_t count) {
    Choice choice{nullptr, count, 0, count};
    int32_t bestScore = -2;
    // Every 16th position of the set shows the spinner, tried or not; only
    // the order of the calls is seen, so those before a candidate go first.
    int32_t spin = 0;
    for (const Candidate* c = candidates; c != candidates + found; ++c) {
        for (; spin <= c->position; spin += 16) progress->TrailSpin();
        SetPartition(c->seg, c->alias, c->start, c->end);
        Score(choice, bestScore, c->seg);
    }
    for (; spin < count; spin += 16) progress->TrailSpin();
    if (choice.best) SetPartition(choice.best);
    return choice;
}

// One pass over the set walked along the list. Zero-length candidates are
// passed over before their alias is marked as tried.
NodeBuilder::Choice NodeBuilder::ChooseLinePartition(BuildSeg* first, int32_t count) {
    Choice choice{nullptr, count, 0, count};
    int32_t bestScore = -2;
    std::memcpy(builder.aliasTried.get(), builder.aliasUsed.get(), static_cast<size_t>(builder.aliasCount));

    BuildSeg* candidate = first;
    for (int32_t i = 0; i < count; ++i, candidate = candidate->next) {
        if (i % 16 == 0) progress->TrailSpin();
        if (IsZeroLength(candidate)) continue;
        int32_t alias = builder.lineAlias[candidate->linedef].alias;
        if (builder.aliasTried[alias]) continue;
        builder.aliasTried[alias] = 1;
        SetPartition(candidate);
        Score(choice, bestScore, candidate);
    }
    if (choice.best) SetPartition(choice.best);
    return choice;
}

namespace {

bool IsLeaf(int32_t left, int32_t right, int32_t split) { return split == 0 && (left == 0 || right == 0); }

} // namespace

BuildSeg* NodeBuilder::SelectPartition(BuildSeg* first, int32_t count, int32_t* left, int32_t* right,
                                       int32_t* split) {
    std::vector<Candidate>& candidates = builder.candidates;
    int32_t found = GatherSegSet(first, count, candidates);
    Choice choice = ChoosePartition(candidates.data(), found, count);
    // A point partition has no direction to divide segs by: choose among the real lines.
    if (choice.best && IsZeroLength(choice.best) && !IsLeaf(choice.left, choice.right, choice.split))
        choice = ChooseLinePartition(first, count);
    *left = choice.left;
    *right = choice.right;
    *split = choice.split;
    return choice.best;
}
