// A large group's blocks of segs, walked from the widest boxes down to the
// blocks a partition's line passes near.
#pragma once

#include <algorithm>

#include "nodes/boxes.h"
#include "nodes/builder_state.h"
#include "nodes/side_test.h"

namespace quorbit {

// How many boxes the blocks of `segs` segs take, each run of `wide` segs a
// box of its own followed by those of its parts of wide / 8.
inline int32_t BlockBoxCount(int32_t segs, int32_t wide) {
    if (wide == SegSetScratch::kBlockSegs) return (segs + wide - 1) / wide;
    int32_t boxes = 0;
    for (int32_t s = 0; s < segs; s += wide) boxes += 1 + BlockBoxCount(std::min(wide, segs - s), wide / 8);
    return boxes;
}

// Calls `decided(side, box, from, to)` for each run of the group whose box
// lies wholly on one side of the line, beyond the band (the widest such run),
// and `undecided(from, to)` for each block that does not, in order of the
// scratch positions; stops, returning false, once either returns false.
template <LineKind Kind, int32_t Wide = SegSetScratch::kTopSegs, typename Decided, typename Undecided>
[[gnu::always_inline]] inline bool ForBlocksIn(const Partition& p, const WadBox*& box, int32_t from, int32_t end,
                                               Decided& decided, Undecided& undecided) {
    for (int32_t s = from; s < end; s += Wide) {
        const int32_t runEnd = std::min(s + Wide, end);
        const WadBox* own = box++;
        if (int32_t side = BoxSide<Kind>(p, *own)) {
            if (!decided(side, *own, s, runEnd)) return false;
            if constexpr (Wide > SegSetScratch::kBlockSegs) box += BlockBoxCount(runEnd - s, Wide / 8);
        } else if constexpr (Wide == SegSetScratch::kBlockSegs) {
            if (!undecided(s, runEnd)) return false;
        } else if (!ForBlocksIn<Kind, Wide / 8>(p, box, s, runEnd, decided, undecided)) {
            return false;
        }
    }
    return true;
}

template <LineKind Kind, typename Decided, typename Undecided>
[[gnu::always_inline]] inline bool ForBlocksOf(const Partition& p, const SegSetScratch& scratch,
                                               const SegSetScratch::SectorGroup& g, Decided&& decided,
                                               Undecided&& undecided) {
    const WadBox* box = scratch.blockBoxes.data() + g.firstBlock;
    return ForBlocksIn<Kind>(p, box, g.first, g.first + g.count, decided, undecided);
}

// Appends the boxes of the segs from `from` to `end`, as ForBlocksIn reads
// them; returns the box around them all.
template <typename BoxOfRun, int32_t Wide = SegSetScratch::kTopSegs>
WadBox LayOutBlocks(std::vector<WadBox>& boxes, int32_t from, int32_t end, BoxOfRun& boxOf) {
    WadBox all = kEmptyBox;
    for (int32_t s = from; s < end; s += Wide) {
        const int32_t runEnd = std::min(s + Wide, end);
        if constexpr (Wide == SegSetScratch::kBlockSegs) {
            const WadBox box = boxOf(s, runEnd - s);
            boxes.push_back(box);
            Widen(all, box);
        } else {
            const size_t own = boxes.size();
            boxes.push_back(kEmptyBox);
            const WadBox box = LayOutBlocks<BoxOfRun, Wide / 8>(boxes, s, runEnd, boxOf);
            boxes[own] = box;
            Widen(all, box);
        }
    }
    return all;
}

// The boxes of a group laid out by LayOutBlocks whose blocks at the
// `offsets` (places from the group's first, those past `count` passed over)
// changed, and still as many: those blocks' boxes made again, then the
// runs above them; returns the box around them all.
template <typename BoxOfRun>
WadBox RefitBlocks(WadBox* boxes, int32_t first, int32_t count, const int32_t* offsets, int32_t n, BoxOfRun& boxOf) {
    constexpr int32_t kTop = SegSetScratch::kTopSegs, kSpan = SegSetScratch::kSpanSegs,
                      kBlock = SegSetScratch::kBlockSegs;
    // A whole run of kTopSegs takes 1 + 8 * (1 + 8) boxes, of kSpanSegs 1 + 8.
    constexpr int32_t kTopBoxes = 1 + 8 * (1 + 8), kSpanBoxes = 1 + 8;
    auto spanAt = [&](int32_t offset) { return offset / kTop * kTopBoxes + 1 + offset % kTop / kSpan * kSpanBoxes; };
    for (int32_t i = 0; i < n; ++i) {
        const int32_t offset = offsets[i];
        if (offset >= count) continue;
        const int32_t from = offset / kBlock * kBlock;
        boxes[spanAt(offset) + 1 + offset % kSpan / kBlock] = boxOf(first + from, std::min(kBlock, count - from));
    }
    // The spans and tops above them, each the box around its parts.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t offset = offsets[i];
        if (offset >= count) continue;
        const int32_t spanFrom = offset / kSpan * kSpan, topFrom = offset / kTop * kTop;
        WadBox& span = boxes[spanAt(offset)];
        span = kEmptyBox;
        for (int32_t b = 0; b * kBlock < std::min(kSpan, count - spanFrom); ++b)
            Widen(span, boxes[spanAt(offset) + 1 + b]);
        WadBox& top = boxes[offset / kTop * kTopBoxes];
        top = kEmptyBox;
        for (int32_t s = 0; s * kSpan < std::min(kTop, count - topFrom); ++s)
            Widen(top, boxes[offset / kTop * kTopBoxes + 1 + s * kSpanBoxes]);
    }
    WadBox all = kEmptyBox;
    for (int32_t t = 0; t * kTop < count; ++t) Widen(all, boxes[t * kTopBoxes]);
    return all;
}

} // namespace quorbit
