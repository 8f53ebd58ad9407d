// Partition selection: the seg whose line best balances a seg set against the splits it causes.
#include <cstring>

#include "driver/progress.h"
#include "nodes/builder_internal.h"
#include "nodes/side_count.h"

namespace {

struct Choice {
    BuildSeg* best = nullptr;
    int32_t left, right, split;
};

// One pass over the candidates of the set. Zero-length candidates are passed
// over when asked, before their alias is marked as tried.
Choice ChoosePartition(BuildSeg* first, int32_t count, bool skipZeroLength) {
    Choice choice{nullptr, count, 0, count};
    int32_t bestScore = -2;
    std::memcpy(builder.aliasTried.get(), builder.aliasUsed.get(), static_cast<size_t>(builder.aliasCount));

    BuildSeg* candidate = first;
    for (int32_t i = 0; i < count; ++i, candidate = candidate->next) {
        if (i % 16 == 0) TrailSpin();
        if (skipZeroLength && IsZeroLength(candidate)) continue;
        int32_t alias = builder.lineAlias[candidate->linedef].alias;
        if (builder.aliasTried[alias]) continue;
        builder.aliasTried[alias] = 1;

        SetPartition(candidate);
        // Once a usable best exists, more splits than it has rules a candidate out.
        SideCounts counts = CountSides(bestScore < 0 ? -1 : choice.split);
        if (counts.abandoned) continue;

        int32_t left = counts.left, split = counts.split, right = counts.right;
        int32_t product = right * left;
        int32_t score = product + split == 0 ? -1 : product / (4 * split + 1);
        if (score > bestScore) {
            bestScore = score;
            choice = {candidate, left, right, split};
        }
    }
    if (choice.best) SetPartition(choice.best);
    return choice;
}

bool IsLeaf(const Choice& choice) { return choice.split == 0 && (choice.left == 0 || choice.right == 0); }

} // namespace

BuildSeg* SelectPartition(BuildSeg* first, int32_t count, int32_t* left, int32_t* right, int32_t* split) {
    GatherSegSet(first, count);
    Choice choice = ChoosePartition(first, count, false);
    // A point partition has no direction to divide segs by: choose among the real lines.
    if (choice.best && IsZeroLength(choice.best) && !IsLeaf(choice))
        choice = ChoosePartition(first, count, true);
    *left = choice.left;
    *right = choice.right;
    *split = choice.split;
    return choice.best;
}
