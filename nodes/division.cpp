// Seg division: a seg set reordered into its right and left runs, crossing segs cut in two.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "nodes/boxes.h"
#include "nodes/group_blocks.h"
#include "nodes/node_builder.h"
#include "nodes/side_codes.h"
#include "nodes/side_test.h"

namespace quorbit {

// The walks, with the builder's stages at hand. Each walk is inlined into
// its one caller, as it was while it lived in an unnamed namespace: out of
// line it costs some tenth more instructions.
struct NodeBuilder::Division {
    static SectorCodeCache* CodesFor(NodeBuilder& builder, const Partition& p, std::optional<SectorCodeCache>& cache);
    static int32_t CodedSide(const Partition& p, SectorCodeCache* codes, int32_t sector);
    template <LineKind Kind>
    static int32_t ClassifyAs(const NodeBuilder& builder, const Partition& p, SectorCodeCache* codes,
                              const BuildSeg* seg);
    static void Widen(const NodeBuilder& builder, WadBox& box, const BuildSeg* seg);
    template <LineKind Kind, bool Listed>
    [[gnu::always_inline]] static BuildSeg* SeparateSegsAs(NodeBuilder& builder, const Partition& p, BuildSeg** first,
                                                           int32_t count, BuildSeg* const* order, WadBox& rightBox,
                                                           WadBox& leftBox);
    template <LineKind Kind>
    [[gnu::noinline]] static bool SeparateByBlocks(NodeBuilder& builder, const Partition& p, BuildSeg** first,
                                                   int32_t count, BuildSeg* const* order, WadBox& rightBox,
                                                   WadBox& leftBox, BuildSeg*& leftRun);
    template <LineKind Kind>
    [[gnu::always_inline]] static void Place(NodeBuilder& builder, const Partition& p, SectorCodeCache* codes,
                                             BuildSeg** first, BuildSeg* last, BuildSeg* seg, BuildSeg* next,
                                             int32_t at, BuildSeg*& leftRun, WadBox& rightBox, WadBox& leftBox);
    template <bool Listed>
    static BuildSeg* SeparateSegsOf(NodeBuilder& builder, const Partition& p, BuildSeg** first, int32_t count,
                                    BuildSeg* const* order, WadBox* rightBox, WadBox* leftBox);
};

// Without a table, the codes found from the boxes, in `cache`; null when the
// level has neither.
inline SectorCodeCache* NodeBuilder::Division::CodesFor(NodeBuilder& builder, const Partition& p,
                                                        std::optional<SectorCodeCache>& cache) {
    if (!p.sideRow && builder.SideCodes().sectorCount > 0)
        cache.emplace(builder.SideCodes(), builder.SideMemo(), p.alias->alias);
    return cache ? &*cache : nullptr;
}

// The side a sector's code puts all of its segs on, 0 when it does not decide.
inline int32_t NodeBuilder::Division::CodedSide(const Partition& p, SectorCodeCache* codes, int32_t sector) {
    int32_t code = 0;
    if (p.sideRow) {
        uint32_t bits = SideCodeBits(p.sideRow, sector);
        if (bits & 1) code = SideOfCodeBits(bits);
    } else if (codes) {
        code = codes->Code(sector);
    }
    return p.reversed ? -code : code;
}

// ClassifySeg with the partition's kind fixed for the whole set.
template <LineKind Kind>
inline int32_t NodeBuilder::Division::ClassifyAs(const NodeBuilder& builder, const Partition& p,
                                                 SectorCodeCache* codes, const BuildSeg* seg) {
    if (int32_t side = SideOnAlias(builder.MendsLeaves(), builder.AliasOf(seg->linedef), p, seg->angle)) return side;
    if (int32_t side = CodedSide(p, codes, seg->sector)) return side;
    return ClassifyEnds<Kind>(p, builder.PoolVertex(seg->start), builder.PoolVertex(seg->end), seg->angle);
}

inline void NodeBuilder::Division::Widen(const NodeBuilder& builder, WadBox& box, const BuildSeg* seg) {
    const WadVertex& a = builder.PoolVertex(seg->start);
    const WadVertex& b = builder.PoolVertex(seg->end);
    quorbit::Widen(box, a);
    quorbit::Widen(box, b);
}

// A run's box is the least and greatest of its segs' ends, whatever their
// order, so each seg widens its run's box as it is placed.
// With the set's segs listed in order, each one's next is known before the
// walk reaches it: the walk only relinks segs already met and the last one.
template <LineKind Kind, bool Listed>
inline BuildSeg* NodeBuilder::Division::SeparateSegsAs(NodeBuilder& builder, const Partition& p, BuildSeg** first,
                                                       int32_t count, BuildSeg* const* order, WadBox& rightBox,
                                                       WadBox& leftBox) {
    std::optional<SectorCodeCache> cache;
    SectorCodeCache* codes = CodesFor(builder, p, cache);
    BuildSeg* last = *first;
    if constexpr (Listed)
        last = order[count - 1];
    else
        for (int32_t i = 1; i < count; ++i) last = last->next;

    // Moved segs and new pieces go right after the last seg, so the walk
    // never meets them again.
    BuildSeg* leftRun = nullptr;
    BuildSeg* seg = *first;
    for (int32_t i = 0; i < count; ++i) {
        BuildSeg* next = Listed ? order[i + 1] : seg->next;
        Place<Kind>(builder, p, codes, first, last, seg, next, i, leftRun, rightBox, leftBox);
        seg = next;
    }
    return leftRun;
}

// The division by blocks pays while it tests at most this part of the set.
constexpr int32_t kTestedAtMost = 8;

// One seg of the walk: tested, and moved, divided or left where it is.
template <LineKind Kind>
inline void NodeBuilder::Division::Place(NodeBuilder& builder, const Partition& p, SectorCodeCache* codes,
                                         BuildSeg** first, BuildSeg* last, BuildSeg* seg, BuildSeg* next, int32_t at,
                                         BuildSeg*& leftRun, WadBox& rightBox, WadBox& leftBox) {
    int32_t side = ClassifyAs<Kind>(builder, p, codes, seg);
    if constexpr (Kind == LineKind::Slanted) {
        for (int32_t end : {seg->start, seg->end}) {
            const WadVertex& v = builder.PoolVertex(end);
            int64_t cross = static_cast<int64_t>(v.y - p.y) * p.dx + static_cast<int64_t>(p.x - v.x) * p.dy;
            if (cross != 0 && cross > -p.length && cross < p.length) builder.DoubtLineOf(seg);
        }
    }
    if (side == 0) {
        const int32_t start = seg->start, end = seg->end;
        leftRun = builder.DivideSeg(p, seg);
        builder.state.cuts.push_back({seg, leftRun, start, end, at});
        InsertSegAfter(last, leftRun);
        Widen(builder, rightBox, seg);
        Widen(builder, leftBox, leftRun);
    } else if (side < 0) {
        builder.state.movedAt.push_back(at);
        leftRun = seg;
        if (seg != last) {
            if (seg == *first) *first = next;
            UnlinkSeg(seg);
            InsertSegAfter(last, seg);
        }
        Widen(builder, leftBox, seg);
    } else {
        Widen(builder, rightBox, seg);
    }
}

// The walk over a large gathered set, but only over the segs whose group or
// block does not lie wholly on the right, beyond the band (and is not coded
// to the left): the others stay where they are, as the walk would leave
// them, and their boxes widen the right one. The rest are taken in list
// order, so that every move, division and new vertex comes as the walk's.
// False, having changed nothing, when too many are left to test for that
// to pay (a set divided near its middle): the walk does it.
template <LineKind Kind>
bool NodeBuilder::Division::SeparateByBlocks(NodeBuilder& builder, const Partition& p, BuildSeg** first,
                                             int32_t count, BuildSeg* const* order, WadBox& rightBox, WadBox& leftBox,
                                             BuildSeg*& leftRun) {
    std::optional<SectorCodeCache> cache;
    SectorCodeCache* codes = CodesFor(builder, p, cache);
    const SegSetScratch& scratch = builder.state.scratch;
    // The runs of scratch positions to test, then their places in the list.
    std::vector<int32_t>& tested = builder.state.scratch.tested;
    tested.clear();
    int32_t testing = 0;
    WadBox skipped = kEmptyBox;
    auto test = [&](int32_t from, int32_t to) {
        // Neighbouring blocks make one run.
        if (!tested.empty() && tested.back() == from)
            tested.back() = to;
        else {
            tested.push_back(from);
            tested.push_back(to);
        }
        testing += to - from;
    };
    const int32_t mostTested = count / kTestedAtMost;
    for (const SegSetScratch::SectorGroup& g : scratch.groups) {
        if (testing > mostTested) return false;
        const int32_t end = g.first + g.count;
        // The codes are ClassifyAs's first word on each seg of the group.
        if (g.sector < 0 || CodedSide(p, codes, g.sector) < 0) {
            test(g.first, end);
            continue;
        }
        if (BoxSide<Kind>(p, g.box) > 0) {
            quorbit::Widen(skipped, g.box);
            continue;
        }
        if (g.firstBlock < 0) {
            test(g.first, end);
            continue;
        }
        ForBlocksOf<Kind>(
            p, scratch, g,
            [&](int32_t side, const WadBox& box, int32_t from, int32_t to) {
                if (side > 0)
                    quorbit::Widen(skipped, box);
                else
                    test(from, to);
                return true;
            },
            [&](int32_t from, int32_t to) {
                test(from, to);
                return true;
            });
    }
    if (testing > mostTested) return false;
    const size_t runs = tested.size();
    for (size_t r = 0; r < runs; r += 2)
        tested.insert(tested.end(), scratch.indexAt.begin() + tested[r], scratch.indexAt.begin() + tested[r + 1]);
    tested.erase(tested.begin(), tested.begin() + static_cast<std::ptrdiff_t>(runs));
    std::sort(tested.begin(), tested.end());
    quorbit::Widen(rightBox, skipped);
    BuildSeg* last = order[count - 1];
    leftRun = nullptr;
    for (int32_t i : tested)
        Place<Kind>(builder, p, codes, first, last, order[i], order[i + 1], i, leftRun, rightBox, leftBox);
    return true;
}

template <bool Listed>
BuildSeg* NodeBuilder::Division::SeparateSegsOf(NodeBuilder& builder, const Partition& p, BuildSeg** first,
                                                int32_t count, BuildSeg* const* order, WadBox* rightBox,
                                                WadBox* leftBox) {
    // Empty boxes: the first seg of a run sets all four sides.
    WadBox right = kEmptyBox, left = kEmptyBox;
    builder.state.cuts.clear();
    builder.state.movedAt.clear();
    BuildSeg* leftRun;
    // The gather of a large set laid out its groups' and blocks' boxes; a
    // mending build puts its alias's segs by direction, which boxes do not see.
    if (Listed && builder.state.scratch.witnessed && !builder.MendsLeaves()) {
        bool done;
        switch (KindOf(p)) {
        case LineKind::Vertical:
            done = SeparateByBlocks<LineKind::Vertical>(builder, p, first, count, order, right, left, leftRun);
            break;
        case LineKind::Horizontal:
            done = SeparateByBlocks<LineKind::Horizontal>(builder, p, first, count, order, right, left, leftRun);
            break;
        default:
            done = SeparateByBlocks<LineKind::Slanted>(builder, p, first, count, order, right, left, leftRun);
            break;
        }
        if (done) {
            if (rightBox) *rightBox = right;
            if (leftBox) *leftBox = left;
            return leftRun;
        }
    }
    switch (KindOf(p)) {
    case LineKind::Vertical:
        leftRun = SeparateSegsAs<LineKind::Vertical, Listed>(builder, p, first, count, order, right, left);
        break;
    case LineKind::Horizontal:
        leftRun = SeparateSegsAs<LineKind::Horizontal, Listed>(builder, p, first, count, order, right, left);
        break;
    default:
        leftRun = SeparateSegsAs<LineKind::Slanted, Listed>(builder, p, first, count, order, right, left);
        break;
    }
    if (rightBox) *rightBox = right;
    if (leftBox) *leftBox = left;
    return leftRun;
}

BuildSeg* NodeBuilder::SeparateSegs(const Partition& p, BuildSeg** first, int32_t count, WadBox* rightBox,
                                    WadBox* leftBox) {
    return Division::SeparateSegsOf<false>(*this, p, first, count, nullptr, rightBox, leftBox);
}

BuildSeg* NodeBuilder::SeparateListedSegs(const Partition& p, BuildSeg** first, int32_t count, BuildSeg* const* order,
                                          WadBox* rightBox, WadBox* leftBox) {
    return Division::SeparateSegsOf<true>(*this, p, first, count, order, rightBox, leftBox);
}

BuildSeg* NodeBuilder::DivideSeg(const Partition& p, BuildSeg* seg) {
    DoubtLineOf(seg);
    BuildSeg* piece = NewSeg();
    *piece = *seg;
    const WadVertex& s = PoolVertex(seg->start);
    const WadVertex& e = PoolVertex(seg->end);
    int64_t startSide = static_cast<int64_t>(s.y - p.y) * p.dx + static_cast<int64_t>(p.x - s.x) * p.dy;

    Crossing at = CrossPartition(p, s, e);
    int32_t v = AddVertex(RoundHalfAway(at.x), RoundHalfAway(at.y));
    if (v == seg->start || v == seg->end) {
        const WadVertex& split = PoolVertex(v);
        char message[256];
        std::snprintf(message, sizeof message,
                      "\nNODES: End point duplicated in DivideSeg: LineDef #%d"
                      "\n       Partition: from (%d,%d) to (%d,%d)"
                      "\n       LineDef: from (%d,%d) to (%d,%d) split at (%d,%d)",
                      seg->linedef, p.x, p.y, p.x + p.dx, p.y + p.dy, s.x, s.y, e.x, e.y, split.x, split.y);
        throw BuildFatal(message);
    }

    // The offset grows by the distance to the exact crossing, not to the rounded vertex.
    int32_t distance = static_cast<int32_t>(std::hypot(at.x - s.x, at.y - s.y));
    BuildSeg* grown;
    // The record keeps one piece: what was known of its ends no longer holds.
    SegPool::CountCut(seg);
    if (startSide >= 0) {
        piece->end = v;
        seg->start = v;
        grown = seg;
    } else {
        seg->end = v;
        piece->start = v;
        grown = piece;
    }
    grown->offset += distance;
    return piece;
}

} // namespace quorbit
