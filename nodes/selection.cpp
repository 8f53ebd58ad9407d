// Partition selection: the seg whose line best balances a seg set against the splits it causes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "nodes/builder_internal.h"
#include "nodes/side_count.h"
#include "nodes/side_test.h"

namespace quorbit {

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

static_assert(SplitWitnesses::kMost == SplitChunks::kMost);

SplitWitnesses& NodeBuilder::WitnessesOf(int32_t alias) { return state.splitWitness[static_cast<size_t>(alias)]; }

// Only segs the set's listing walked count: one that left the set may lie
// anywhere, and one cut since is tested as it is now.
bool NodeBuilder::StillSplitsMore(const Partition& p, const SplitWitnesses& witnesses, int32_t limit) const {
    int32_t split = 0;
    for (int32_t k = 0; k < SplitWitnesses::kMost; ++k) {
        const BuildSeg* w = witnesses.seg[k];
        if (!w) break;
        if (SegPool::NumberOf(w) == state.gatherNumber &&
            ClassifyEnds(p, PoolVertex(w->start), PoolVertex(w->end), w->angle) == 0 && ++split > limit)
            return true;
    }
    return false;
}

// A seg of the same linedef with the same ends, either way round, makes the
// same line (reversed, the side test negates every value it compares, and
// the crossing it rounds is the same), and a witness cut no more times since
// lies across it as it did: only the witnesses that changed, or a candidate
// that did, need the line.
int32_t NodeBuilder::KnownToSplitMore(const Candidate& c, const SplitWitnesses& witnesses, int32_t limit) const {
    // Both ends at once, either way round.
    auto ends = [](const WadVertex& a, const WadVertex& b) {
        uint32_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return uint64_t{x} | uint64_t{y} << 32;
    };
    const uint64_t by = ends(witnesses.byStart, witnesses.byEnd), now = ends(c.start, c.end);
    if (witnesses.byLine != c.alias - state.lineAlias.get() || (by != now && by != (now >> 32 | now << 32)))
        return -1;
    int32_t split = 0;
    bool unsure = false;
    for (int32_t k = 0; k < SplitWitnesses::kMost; ++k) {
        const BuildSeg* w = witnesses.seg[k];
        if (!w) break;
        if (SegPool::NumberOf(w) != state.gatherNumber) continue;
        if (witnesses.cuts[k] < SegPool::kManyCuts && SegPool::CutsOf(w) == witnesses.cuts[k]) {
            if (++split > limit) return 1;
        } else {
            unsure = true;
        }
    }
    return unsure ? -1 : 0;
}

void NodeBuilder::RememberSplits(const SplitChunks& splits, const Candidate& c, SplitWitnesses& witnesses) const {
    BuildSeg* const* segAt = state.scratch.segAt.data();
    int32_t kept = 0;
    for (int32_t r = 0; r < splits.found; ++r)
        for (uint32_t lanes = splits.lanes[r]; lanes && kept < SplitWitnesses::kMost; lanes &= lanes - 1) {
            // The count's own word: with these ends, under this line, it calls the seg split.
            BuildSeg* w = segAt[splits.first[r] + __builtin_ctz(lanes)];
            witnesses.seg[kept] = w;
            witnesses.cuts[kept] = SegPool::CutsOf(w);
            ++kept;
        }
    std::fill(witnesses.seg + kept, witnesses.seg + SplitWitnesses::kMost, nullptr);
    witnesses.byLine = static_cast<int32_t>(c.alias - state.lineAlias.get());
    witnesses.byStart = c.start;
    witnesses.byEnd = c.end;
}

namespace {

// Lending processors to a set pays only where its counts take long beside
// waking the helpers (tens of microseconds each) and waiting for the last
// block: a set under kLendFromSegs never borrows, and a larger one borrows
// once it has been counted for CountHelpers::LendAfter() (half a
// millisecond) and would take that long again, so that only sets of about a
// millisecond or more of counting are lent to; sets of axis lines, which
// count fast, seldom get there. Most candidates of a set give up at once
// under the limit, so they are handed out in blocks of about kBlockNs of
// counting. How these were found is in bench/README.md.
constexpr int32_t kLendFromSegs = 1024;
constexpr int64_t kBlockNs = 20'000;
constexpr int32_t kLookEvery = 64; // candidates between looks at the clock, which costs

int64_t Nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// The candidates are counted one after another, each giving up at the limit
// the best so far sets; a large set's rest may be counted side by side, and
// the choice is still made from the counts in list order. A count gives up
// exactly when its whole split count passes the limit (the count only
// grows), so a full count answers for any limit. And the limit never rises
// once set: a new best passed it, so it has no more splits. So a count that
// gave up under the limit of an earlier candidate's turn gives up under its
// own turn's too.
NodeBuilder::Choice NodeBuilder::ChoosePartition(const Candidate* candidates, int32_t found, int32_t count,
                                                 bool keepWhole, bool& passedOver) {
    Choice choice{nullptr, count, 0, count, {}};
    int32_t bestScore = -2;
    auto limitNow = [&] { return bestScore < 0 ? -1 : choice.split; };
    const bool witnessed = state.scratch.witnessed;

    // Candidates from `from` on, handed out a block at a time from the
    // helpers' counter, each counted under the limit of the longest run of
    // blocks taken in order so far; whoever finishes a block takes the
    // finished ones in order. False, having counted nothing, when no helper
    // is free.
    auto sideBySide = [&](int32_t from, size_t block) {
        if (countHelpers->FreeSeats() == 0) return false;
        const auto n = static_cast<size_t>(found - from);
        const size_t blocks = (n + block - 1) / block;
        std::vector<SideCounts>& counts = state.candidateCounts;
        counts.resize(n);
        if (state.candidateRoundRoom < blocks) {
            state.candidateRound.reset(new std::atomic<uint32_t>[blocks]);
            for (size_t k = 0; k < blocks; ++k) state.candidateRound[k].store(0, std::memory_order_relaxed);
            state.candidateRoundRoom = blocks;
        }
        if (++state.countRound == 0) {
            for (size_t k = 0; k < state.candidateRoundRoom; ++k)
                state.candidateRound[k].store(0, std::memory_order_relaxed);
            state.countRound = 1;
        }
        const uint32_t round = state.countRound;
        std::atomic<uint32_t>* counted = state.candidateRound.get();
        std::atomic<int32_t> limit{limitNow()};
        std::mutex taking;
        size_t taken = 0; // blocks, under `taking`
        auto takeCounted = [&] {
            for (; taken < blocks && counted[taken].load(std::memory_order_acquire) == round; ++taken) {
                for (size_t k = taken * block; k < std::min(n, (taken + 1) * block); ++k) {
                    SideCounts c = counts[k];
                    const int32_t turnLimit = limitNow();
                    c.abandoned = c.abandoned || (turnLimit >= 0 && c.split > turnLimit);
                    ScoreCounts(choice, bestScore, candidates[static_cast<size_t>(from) + k].seg, c, passedOver);
                }
            }
            limit.store(limitNow(), std::memory_order_relaxed);
        };
        bool ran = countHelpers->ForEach(blocks, [&](size_t b) {
            for (size_t k = b * block; k < std::min(n, (b + 1) * block); ++k) {
                const Candidate& c = candidates[static_cast<size_t>(from) + k];
                const Partition p = PartitionOf(c.seg, c.alias, c.start, c.end);
                const int32_t under = limit.load(std::memory_order_relaxed);
                // The witnesses are only read here: none is written while the set is lent.
                if (witnessed && under >= 0 && under < SplitWitnesses::kMost &&
                    StillSplitsMore(p, WitnessesOf(c.alias->alias), under))
                    counts[k] = SideCounts{.abandoned = true};
                else
                    counts[k] = CountSides(p, under, keepWhole);
            }
            counted[b].store(round, std::memory_order_release);
            std::unique_lock<std::mutex> lock(taking, std::try_to_lock);
            if (lock.owns_lock()) takeCounted();
        });
        if (ran) takeCounted();
        return ran;
    };

    // Every 16th position of the set shows the spinner, tried or not; only
    // the order of the calls is seen, so those before a candidate go first.
    int32_t spin = 0;
    const bool mayLend = countHelpers && count >= kLendFromSegs && found > 2 * kLookEvery;
    const int64_t start = mayLend ? Nanoseconds() : 0;
    int64_t lookedAt = start;
    // Filled in place for each candidate: a fresh one each time costs.
    Partition p;
    for (int32_t i = 0; i < found; ++i) {
        if (mayLend && i % kLookEvery == 0 && i > 0) {
            const int64_t now = Nanoseconds(), each = std::max<int64_t>(1, (now - lookedAt) / kLookEvery);
            lookedAt = now;
            // And only while the rest, at the pace so far (which the first
            // candidates, counted under no limit yet, slow down), would take
            // that long again: a set nearly done gains less than a wake-up.
            const int64_t spent = now - start;
            if (spent >= countHelpers->LendAfter() && spent * (found - i) >= countHelpers->LendAfter() * i) {
                // Blocks sized by the pace of the last few candidates.
                const auto block = static_cast<size_t>(std::clamp<int64_t>(kBlockNs / each, 1, 1024));
                if (sideBySide(i, block)) break;
            }
        }
        const Candidate* c = candidates + i;
        for (; spin <= c->position; spin += 16) progress->TrailSpin();
        const int32_t limit = limitNow();
        if (!witnessed) {
            FillPartitionOf(p, *c);
            Score(choice, bestScore, p, c->seg, keepWhole, passedOver);
            continue;
        }
        // What the witnesses remember first: most candidates of a large set
        // are given up so; then the counts carried from the parent.
        SplitWitnesses& witnesses = WitnessesOf(c->alias->alias);
        const bool witnessing = limit >= 0 && limit < SplitWitnesses::kMost && witnesses.seg[0];
        int32_t known = 0;
        if (witnessing) {
            ++state.witnessTries;
            known = KnownToSplitMore(*c, witnesses, limit);
            if (known > 0) {
                ++state.witnessHits;
                continue;
            }
        }
        if (state.countsUsable) {
            SideCounts carried;
            if (CarriedCounts(*c, carried)) {
                ++state.carriedHits;
                if (state.checkCarried) {
                    FillPartitionOf(p, *c);
                    const SideCounts counted = CountSides(p, -1, false);
                    if (counted.left != carried.left || counted.right != carried.right ||
                        counted.split != carried.split)
                        ++state.carriedWrong;
                }
                KeepCounts(*c, carried);
                // As a count under the limit would have given up, or not.
                carried.abandoned = limit >= 0 && carried.split > limit;
                ScoreCounts(choice, bestScore, c->seg, carried, passedOver);
                continue;
            }
        }
        FillPartitionOf(p, *c);
        if (known < 0 && StillSplitsMore(p, witnesses, limit)) {
            ++state.witnessHits;
            continue;
        }
        SplitChunks splits;
        SideCounts counts = CountSides(p, limit, keepWhole, &splits);
        if (counts.abandoned)
            RememberSplits(splits, *c, witnesses);
        else if (state.countsKept)
            KeepCounts(*c, counts);
        ScoreCounts(choice, bestScore, c->seg, counts, passedOver);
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
// the first winner stands, with its true counts, unless it is a point: that
// has no direction to divide by, so the real lines are chosen among.
NodeBuilder::Choice NodeBuilder::Mended(Choice choice, BuildSeg* firstSeg, int32_t count, int32_t found,
                                        bool keepWhole) {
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
        state.candidatesIntact = false;
        bool passedOver = false;
        choice = ChoosePartition(candidates, found, count, keepWhole, passedOver);
    }
    if (!first.best) return first;
    Choice standing = first;
    if (IsZeroLength(first.best)) {
        bool passedOver = false;
        standing = ChooseLinePartition(firstSeg, count, keepWhole, passedOver);
        if (!standing.best) return {first.best, count, 0, 0, first.partition};
    }
    SideCounts exact = CountSidesPlainly(standing.partition);
    return {standing.best, exact.left, exact.right, exact.split, standing.partition};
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
    // Which child of which set this is, as the tree says; for this set only.
    const uint32_t parent = state.expectFrom;
    const int32_t side = state.expectSide;
    state.expectFrom = 0;
    const uint32_t previous = state.setSerial;
    if (++state.setSerial == 0) {
        // The serials began again: none named so far may be taken for a new one.
        state.setSerial = 1;
        state.carriedFrom = state.dividedFrom = 0;
    }
    int32_t found = GatherChildSegSet(first, count, parent, side, parent == previous);
    state.gatheredCount = count;
    bool passedOver = false;
    bool keepWhole = !state.containerOf.empty();
    // Only counts of the table's codes, or of none, are made again from ends alone.
    state.choiceSerial = state.setSerial;
    state.countsKept = state.scratch.witnessed && !keepWhole && (state.sideInfo || state.sides.sectorCount == 0);
    state.countsUsable = state.countsKept && parent != 0 && parent == state.carriedFrom && side == state.carriedTo;
    state.countsNow.clear();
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
    if (state.mendLeaves) choice = Mended(choice, first, count, found, keepWhole);
    *left = choice.left;
    *right = choice.right;
    *split = choice.split;
    return choice.partition;
}

} // namespace quorbit
