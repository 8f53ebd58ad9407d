// The partition choice's inner loop: how the gathered seg set falls against one candidate.
#include "nodes/side_count.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nodes/boxes.h"
#include "nodes/group_blocks.h"
#include "nodes/node_builder.h"
#include "nodes/side_codes.h"
#include "nodes/side_test.h"

#include "nodes/chunk_count_plain.h"
#include "nodes/seg_box.h"
#include "nodes/simd.h"
#if QUORBIT_SSE2
#include "nodes/chunk_count_sse2.h"
#endif

namespace quorbit {

// Every count is a sum over the segs of the set, and the split counter only
// grows, so counting in another order than list order gives the same counts
// and the same decision to give up. That allows two shortcuts, both exact:
// the segs of a sector that lies wholly on one side of the candidate's alias
// line (its side-info code) are counted with one add; and so are those of a
// sector whose segs' bounding box lies strictly on one side, every corner
// beyond the one-unit band, since the cross value is affine and so is extreme
// at a corner. The other segs are classified eight at a time.

namespace {

using SectorGroup = SegSetScratch::SectorGroup;
using Gathered = SegSetScratch::Gathered;
using ChangedGroup = SegSetScratch::ChangedGroup;

// The widest groups that go before the others' Z curve, and the groups a set
// needs for the curve and its blocks to pay.
constexpr size_t kWideFirst = 16;
constexpr size_t kBlockedGroups = 128;
constexpr size_t kSpanBlocks = 8;
// The groups large enough for blocks of their own.
constexpr int32_t kBlockedFromSegs = 256;

// The bits of a 16-bit number spread to the even bits of 32.
uint32_t Interleave(uint32_t v) {
    v &= 0xFFFF;
    v = (v | v << 8) & 0x00FF00FF;
    v = (v | v << 4) & 0x0F0F0F0F;
    v = (v | v << 2) & 0x33333333;
    return (v | v << 1) & 0x55555555;
}

// Arrays only grow: what a gather uses it writes first.
template <typename T>
T* Room(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

WadBox BoxOf(const SegSetScratch& scratch, int32_t first, int32_t count) {
    const WadVertex* starts = scratch.starts.data() + first;
    const WadVertex* ends = scratch.ends.data() + first;
#if QUORBIT_SSE2
    if (count >= 4) return SegSetBoxSse2(starts, ends, count);
#endif
    return SegSetBoxPlain(starts, ends, count);
}

// Without a branch: which side a group or run falls on is anyone's guess.
// The segs counted whole, apart from the counts the seg tests share with
// their loop, so that they stay in registers.
struct WholeSums {
    int32_t right = 0, left = 0;
};

inline void AddSide(WholeSums& sums, int32_t side, int32_t n) {
    // Masks rather than conditionals, which the compiler may turn into jumps.
    sums.right += n & -static_cast<int32_t>(side > 0);
    sums.left += n & -static_cast<int32_t>(side < 0);
}

// Where the groups' side codes come from: the table, the boxes, or nowhere.
enum class Codes { Table, Found, None };

// The candidate's row was last read many candidates ago: ask for all of it
// at once rather than one miss per group.
inline void PrefetchRow(const BuilderState& builder, const Partition& p) {
    if (p.sideRow && builder.scratch.groups.size() > 16)
        for (size_t at = 0; at < builder.sideRowBytes; at += 64) __builtin_prefetch(p.sideRow + at);
}

// The side a group's side code puts all of its segs on, 0 when its segs are
// tested; `code` is its code found from the boxes.
template <Codes From>
[[gnu::always_inline]] inline int32_t CodedSide(const Partition& p, const SectorGroup& g, const int8_t* code,
                                                int32_t flip) {
    if constexpr (From == Codes::Table) {
        uint32_t bits = g.sector >= 0 ? SideCodeBits(p.sideRow, g.sector) : 0;
        // Only the one-sided codes have the low bit set.
        return bits & 1 ? flip * SideOfCodeBits(bits) : 0;
    } else if constexpr (From == Codes::Found) {
        return flip * *code;
    } else {
        return 0;
    }
}

// Groups from `first` on that lie, every sector of them, beyond the band on
// one side of the alias line, counted with one add: a span of eight blocks,
// one block, or none. Returns how many groups that passes.
[[gnu::always_inline]] inline size_t CountFarGroups(const SegSetScratch& scratch, const CornerTest& far, int32_t flip,
                                                    size_t first, WholeSums& whole) {
    if (first % (16 * kSpanBlocks) == 0) {
        const SegSetScratch::Block& span = scratch.spans[first / (16 * kSpanBlocks)];
        if (int32_t code = span.coded ? far.FarSide(span.box) : 0) {
            AddSide(whole, flip * code, span.segs);
            return 16 * kSpanBlocks;
        }
    }
    // Every sector of the block lies beyond the band on one side of the
    // alias line: that is each one's code, whatever holds it.
    const SegSetScratch::Block& block = scratch.blocks[first >> 4];
    if (int32_t code = block.coded ? far.FarSide(block.box) : 0) {
        AddSide(whole, flip * code, block.segs);
        return 16;
    }
    return 0;
}

// The seg tests of one candidate, set up once. With Noting, also where the
// first splits were met.
template <LineKind Kind, bool Noting>
struct SegCounter {
    SegCounter(const SegSetScratch& scratch, const Partition& p, int32_t splitLimit, SplitChunks* splits)
        : scratch(scratch), p(p), splitLimit(splitLimit), splits(splits) {
#if QUORBIT_SSE2
        linear = LinearTestOf(p, Kind, test);
#endif
    }

    // The segs from `from` to `to`, eight at a time; false once given up.
    [[gnu::always_inline]] bool CountSegs(int32_t from, int32_t to, SideCounts& counts) const {
        for (int32_t c = from; c < to; c += kChunkSegs) {
            Chunk chunk{c, std::min(kChunkSegs, to - c)};
#if QUORBIT_SSE2
            if (linear) {
                NoteSplits(CountChunkLinear<Kind>(scratch, p, test, chunk, counts), chunk);
                // Past the limit only the decision is used: the counts are dropped.
                if (splitLimit >= 0 && counts.split > splitLimit) {
                    counts.abandoned = true;
                    return false;
                }
                continue;
            }
#endif
            NoteSplits(CountChunk<Kind>(scratch, p, chunk, splitLimit, counts), chunk);
            if (counts.abandoned) return false;
        }
        return true;
    }

    // A group's segs; a large group's blocks that lie on one side with one
    // add each. False once given up.
    [[gnu::always_inline]] bool CountGroup(const SectorGroup& g, SideCounts& counts, WholeSums& whole) const {
        if (g.firstBlock < 0) return CountSegs(g.first, g.first + g.count, counts);
        return ForBlocksOf<Kind>(
            p, scratch, g,
            [&](int32_t side, const WadBox&, int32_t from, int32_t to) {
                AddSide(whole, side, to - from);
                return true;
            },
            [&](int32_t from, int32_t to) { return CountSegs(from, to, counts); });
    }

    [[gnu::always_inline]] void NoteSplits(uint32_t lanes, const Chunk& chunk) const {
        // Without a branch: whether a chunk has splits is anyone's guess. The
        // slot past the last takes the chunks once all are taken.
        if constexpr (Noting) {
            const int32_t at = splits->found;
            splits->first[at] = chunk.first;
            splits->lanes[at] = lanes;
            splits->found = at + static_cast<int32_t>((lanes != 0) & (at < SplitChunks::kMost));
        }
    }

    const SegSetScratch& scratch;
    const Partition& p;
    const int32_t splitLimit;
    SplitChunks* const splits;
#if QUORBIT_SSE2
    LinearTest test{};
    bool linear = false;
#endif
};

// With KeepWhole, also finds whether a split seg faces a polyobject's sector.
template <LineKind Kind, bool KeepWhole, bool Noting, Codes From>
[[gnu::always_inline]] inline SideCounts CountSidesOf(const BuilderState& builder, const Partition& p,
                                                      int32_t splitLimit, SplitChunks* splits) {
    const SegSetScratch& scratch = builder.scratch;
    PrefetchRow(builder, p);
    // Without a table the codes are found sixteen groups at a time.
    const SideCodeSource& source = builder.sides;
    constexpr bool found = From == Codes::Found;
    bool blocked = !scratch.blocks.empty();
    Partition line;
    if (blocked || found) line = AliasLine(source, p.alias->alias);
    const CornerTest far(line);
    blocked = blocked && far.usable;
    const int32_t flip = p.reversed ? -1 : 1;
    const SegCounter<Kind, Noting> segs(scratch, p, splitLimit, splits);
    SideCounts counts;
    WholeSums whole;
    int8_t codes[16];
    const SectorGroup* groups = scratch.groups.data();
    const size_t groupCount = scratch.groups.size();
    for (size_t first = 0; first < groupCount;) {
        if (blocked)
            if (size_t passed = CountFarGroups(scratch, far, flip, first, whole)) {
                first += passed;
                continue;
            }
        const size_t last = std::min(first + 16, groupCount);
        if constexpr (found)
            SideCodesOf(source, line, scratch.groupCorners, first, scratch.groupSectors.data() + first, last - first,
                        scratch.irregularGroups, codes);
        for (size_t gi = first; gi < last; ++gi) {
            const SectorGroup& g = groups[gi];
            int32_t side = CodedSide<From>(p, g, codes + (gi - first), flip);
            if (!side) side = BoxSide<Kind>(p, g.box);
            if (side) {
                AddSide(whole, side, g.count);
                continue;
            }
            int32_t splitBefore = counts.split;
            if (!segs.CountGroup(g, counts, whole)) return counts;
            if constexpr (KeepWhole)
                if (counts.split != splitBefore && scratch.groupContainer[gi]) counts.dividesContainer = true;
        }
        first = last;
    }
    counts.right += whole.right;
    counts.left += whole.left;
    return counts;
}

// Room for a set of n segs, taken before the walk marks any slot: a failure
// past that point would leave marks the next gather reads as its own groups.
void TakeRoom(BuilderState& builder, size_t n, size_t sectors, std::vector<Candidate>* candidates) {
    SegSetScratch& scratch = builder.scratch;
    scratch.groups.clear();
    // Room past the end for a whole last chunk read at once.
    Room(scratch.starts, n + kChunkSegs);
    Room(scratch.ends, n + kChunkSegs);
    Room(scratch.angles, n + kChunkSegs);
    Room(scratch.gathered, n);
    if (scratch.groupOfSlot.size() < sectors + 1) scratch.groupOfSlot.resize(sectors + 1, 0);
    // A group per sector slot, and one for the segs outside the table.
    const size_t groups = std::min(n, sectors + 1);
    Room(scratch.groupSize, groups);
    Room(scratch.groupSector, groups);
    Room(scratch.fill, groups);
    Room(scratch.order, n + 1);
    Room(scratch.segAt, n);
    Room(scratch.indexAt, n);
    Room(scratch.positionOf, n);
    // A slot is written for every seg but only a new alias moves on, so
    // the list never needs more than one slot past the level's aliases.
    if (candidates) Room(*candidates, std::min(n, static_cast<size_t>(builder.aliasCount) + 1));
}

// On some levels the witnesses seldom stay in the set (a split seg lies far
// from its candidate, in the other half of the next division): once that has
// shown, the level goes on without them.
bool WitnessesPay(const BuilderState& builder) {
    return builder.witnessTries < 4096 || builder.witnessHits * 16 >= builder.witnessTries;
}

// A fresh number for the aliases this gather lists.
uint32_t NextGatherNumber(BuilderState& builder) {
    uint32_t number = ++builder.lastGatherNumber;
    if (number == 0) {
        std::memset(builder.aliasListed.get(), 0, static_cast<size_t>(builder.aliasCount) * sizeof(uint32_t));
        // Segs keep their old numbers: a witness could seem to be in a set it left.
        std::fill_n(builder.splitWitness.get(), static_cast<size_t>(builder.aliasCount), SplitWitnesses{});
        number = builder.lastGatherNumber = 1;
    }
    builder.gatherNumber = number;
    return number;
}

// The walk along the list: the set in list order, each seg's group (a
// counting sort by sector, the groups in order of first appearance; the slot
// past the table's sectors collects the segs no code applies to) and, when
// listing, the first seg of every alias not used yet. Returns the number of
// groups; `found` the number of candidates. With Witnessed, each seg is
// marked with the gather's number.
template <bool ListCandidates, bool Witnessed>
int32_t WalkSegSet(BuilderState& builder, const BuildSeg* first, size_t n, size_t sectors, Candidate* listed,
                   size_t& found) {
    SegSetScratch& scratch = builder.scratch;
    // Locals the compiler need not reload after every store.
    const WadVertex* pool = builder.pool.entries;
    const LineAlias* aliases = builder.lineAlias.get();
    uint32_t* listedIn = builder.aliasListed.get();
    int32_t* aliasSegs = builder.aliasSegs.get();
    const uint8_t* used = builder.aliasUsed.get();
    const uint32_t number = ListCandidates ? NextGatherNumber(builder) : 0;
    int32_t* groupOfSlot = scratch.groupOfSlot.data();
    int32_t* groupSize = scratch.groupSize.data();
    int32_t* groupSector = scratch.groupSector.data();
    Gathered* gathered = scratch.gathered.data();
    BuildSeg** order = scratch.order.data();
    int32_t groupCount = 0;
    size_t listedCount = 0;
    const BuildSeg* seg = first;
    for (size_t k = 0; k < n; ++k, seg = seg->next) {
        order[k] = const_cast<BuildSeg*>(seg);
        if constexpr (Witnessed) SegPool::NumberOf(seg) = number;
        WadVertex start = pool[seg->start], end = pool[seg->end];
        if constexpr (ListCandidates) {
            // Written every time, kept only for a new alias: which it is is hard to guess.
            const LineAlias* entry = &aliases[seg->linedef];
            int32_t alias = entry->alias;
            listed[listedCount] = {const_cast<BuildSeg*>(seg), entry, start, end, static_cast<int32_t>(k)};
            const bool fresh = listedIn[alias] != number;
            listedCount += fresh & (used[alias] == 0);
            if constexpr (Witnessed) aliasSegs[alias] = (fresh ? 0 : aliasSegs[alias]) + 1;
            listedIn[alias] = number;
        }
        int32_t sector = seg->sector;
        bool inTable = sector >= 0 && static_cast<size_t>(sector) < sectors;
        int32_t& slot = groupOfSlot[inTable ? static_cast<size_t>(sector) : sectors];
        int32_t group = slot - 1;
        if (group < 0) {
            group = groupCount++;
            slot = groupCount;
            groupSize[group] = 0;
            groupSector[group] = inTable ? sector : -1;
        }
        ++groupSize[group];
        gathered[k] = {start, end, seg->angle, group};
    }
    order[n] = const_cast<BuildSeg*>(seg);
    found = listedCount;
    return groupCount;
}

// The segs copied into the scratch arrays group after group, each group's in
// list order; the sector slots cleared for the next gather.
template <bool Witnessed>
void PlaceByGroup(SegSetScratch& scratch, size_t n, int32_t groupCount, size_t sectors) {
    int32_t* fill = scratch.fill.data();
    int32_t next = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        fill[g] = next;
        next += scratch.groupSize[static_cast<size_t>(g)];
        int32_t sector = scratch.groupSector[static_cast<size_t>(g)];
        scratch.groupOfSlot[sector >= 0 ? static_cast<size_t>(sector) : sectors] = 0;
    }
    WadVertex* starts = scratch.starts.data();
    WadVertex* ends = scratch.ends.data();
    uint16_t* angles = scratch.angles.data();
    BuildSeg** segAt = scratch.segAt.data();
    int32_t* indexAt = scratch.indexAt.data();
    int32_t* positionOf = scratch.positionOf.data();
    BuildSeg* const* order = scratch.order.data();
    const Gathered* gathered = scratch.gathered.data();
    for (size_t k = 0; k < n; ++k) {
        const Gathered& s = gathered[k];
        size_t at = static_cast<size_t>(fill[s.group]++);
        if constexpr (Witnessed) {
            segAt[at] = order[k];
            indexAt[at] = static_cast<int32_t>(k);
            positionOf[k] = static_cast<int32_t>(at);
        }
        starts[at] = s.start;
        ends[at] = s.end;
        angles[at] = s.angle;
    }
}

// Each group's record, with the box of its segs and, for a large group, the
// boxes of its blocks of segs; and its sort key, the widest first.
void DescribeGroups(SegSetScratch& scratch, int32_t groupCount) {
    // Wide sectors straddle most lines and are where splits come from: met
    // first, they let a candidate that splits too much be given up sooner.
    // Any order gives the same counts, so ties may fall either way.
    scratch.keys.clear();
    scratch.unsorted.resize(static_cast<size_t>(groupCount));
    scratch.blockBoxes.clear();
    int32_t next = 0;
    for (int32_t g = 0; g < groupCount; ++g) {
        SectorGroup& group = scratch.unsorted[static_cast<size_t>(g)];
        group.sector = scratch.groupSector[static_cast<size_t>(g)];
        group.first = next;
        group.count = scratch.groupSize[static_cast<size_t>(g)];
        group.box = BoxOf(scratch, next, group.count);
        group.firstBlock = -1;
        // Blocks pay only where a group holds several of them.
        if (group.count >= kBlockedFromSegs) {
            group.firstBlock = static_cast<int32_t>(scratch.blockBoxes.size());
            auto boxOf = [&](int32_t first, int32_t count) { return BoxOf(scratch, first, count); };
            LayOutBlocks(scratch.blockBoxes, next, next + group.count, boxOf);
        }
        next += group.count;
        uint32_t extent =
            static_cast<uint32_t>((group.box.right - group.box.left) + (group.box.top - group.box.bottom));
        scratch.keys.push_back(uint64_t{~extent} << 32 | static_cast<uint32_t>(g));
    }
}

// The groups in the order the counts meet them: the widest first, then, when
// `blocked`, the others along a Z curve through their centres, so that blocks
// of sixteen lie close together and a candidate whose line passes far from a
// block counts it with one add.
void OrderGroups(SegSetScratch& scratch, bool blocked) {
    std::vector<uint64_t>& keys = scratch.keys;
    std::sort(keys.begin(), keys.end());
    size_t wide = blocked ? std::min(keys.size(), kWideFirst) : keys.size();
    for (size_t k = wide; k < keys.size(); ++k) {
        uint32_t g = static_cast<uint32_t>(keys[k]);
        const WadBox& b = scratch.unsorted[g].box;
        uint32_t x = static_cast<uint32_t>((b.left + b.right) / 2 + 32768);
        uint32_t y = static_cast<uint32_t>((b.bottom + b.top) / 2 + 32768);
        keys[k] = uint64_t{Interleave(x) | Interleave(y) << 1} << 32 | g;
    }
    std::sort(keys.begin() + static_cast<std::ptrdiff_t>(wide), keys.end());
    scratch.groups.resize(keys.size());
    for (size_t g = 0; g < keys.size(); ++g) scratch.groups[g] = scratch.unsorted[static_cast<uint32_t>(keys[g])];
}

// Per 16 groups, the box around their sectors' boxes and their segs; and the
// same per eight such blocks, for the sets of many blocks.
void FormFarBlocks(SegSetScratch& scratch, const SideCodeSource& source) {
    scratch.blocks.clear();
    for (size_t first = 0; first < scratch.groups.size(); first += 16) {
        SegSetScratch::Block block{kEmptyBox, 0, true};
        for (size_t g = first; g < std::min(first + 16, scratch.groups.size()); ++g) {
            const SectorGroup& group = scratch.groups[g];
            block.segs += group.count;
            if (group.sector < 0 || group.sector >= source.sectorCount ||
                Improper(source.boxes[static_cast<size_t>(group.sector)])) {
                block.coded = false;
                continue;
            }
            Widen(block.box, source.boxes[static_cast<size_t>(group.sector)]);
        }
        scratch.blocks.push_back(block);
    }
    scratch.spans.clear();
    for (size_t first = 0; first < scratch.blocks.size(); first += kSpanBlocks) {
        SegSetScratch::Block span{kEmptyBox, 0, true};
        for (size_t b = first; b < std::min(first + kSpanBlocks, scratch.blocks.size()); ++b) {
            const SegSetScratch::Block& block = scratch.blocks[b];
            span.segs += block.segs;
            span.coded = span.coded && block.coded;
            Widen(span.box, block.box);
        }
        scratch.spans.push_back(span);
    }
}

// The groups' sectors and their boxes' corners, for the codes found from the boxes.
void LayOutGroupCorners(SegSetScratch& scratch, const SideCodeSource& source) {
    scratch.groupSectors.resize(scratch.groups.size());
    scratch.irregularGroups = false;
    for (size_t g = 0; g < scratch.groups.size(); ++g) {
        int32_t sector = scratch.groups[g].sector;
        scratch.groupSectors[g] = sector;
        scratch.irregularGroups |= sector < 0 || Improper(source.boxes[static_cast<size_t>(sector)]);
    }
    FillSectorCorners(scratch.groupCorners, source.boxes.data(), scratch.groupSectors.data(),
                      scratch.groupSectors.size());
}

// Per group, whether its sector is a polyobject's.
void MarkContainerGroups(SegSetScratch& scratch, const std::vector<int32_t>& containerOf) {
    scratch.groupContainer.resize(scratch.groups.size());
    for (size_t g = 0; g < scratch.groups.size(); ++g) {
        int32_t sector = scratch.groups[g].sector;
        scratch.groupContainer[g] = sector >= 0 && containerOf[static_cast<size_t>(sector)] != 0;
    }
}

// The set copied into the scratch arrays grouped by sector, in the order the
// side counts read it, with what they read beside it; with ListCandidates
// also the candidates, returning how many.
template <bool ListCandidates>
int32_t Gather(BuilderState& builder, const BuildSeg* first, int32_t count, std::vector<Candidate>* candidates) {
    SegSetScratch& scratch = builder.scratch;
    size_t n = count > 0 ? static_cast<size_t>(count) : 0;
    size_t sectors = static_cast<size_t>(builder.sideInfo ? builder.sectorCount : builder.sides.sectorCount);
    TakeRoom(builder, n, sectors, candidates);
    scratch.witnessed = ListCandidates && n >= static_cast<size_t>(builder.witnessFromSegs) &&
                        (builder.witnessFromSegs == 0 || WitnessesPay(builder));
    size_t found = 0;
    int32_t groupCount = scratch.witnessed
                             ? WalkSegSet<ListCandidates, true>(builder, first, n, sectors,
                                                                ListCandidates ? candidates->data() : nullptr, found)
                             : WalkSegSet<ListCandidates, false>(
                                   builder, first, n, sectors, ListCandidates ? candidates->data() : nullptr, found);
    if (scratch.witnessed)
        PlaceByGroup<true>(scratch, n, groupCount, sectors);
    else
        PlaceByGroup<false>(scratch, n, groupCount, sectors);
    DescribeGroups(scratch, groupCount);
    scratch.extent = static_cast<int32_t>(n);
    // Only without a table: on the levels small enough for one, the boxes
    // around real sectors seldom lie clear of a line, and the widest-first
    // order gives up on more candidates sooner.
    const bool blocked = builder.farBlocks && !builder.sideInfo && builder.sides.sectorCount > 0 &&
                         static_cast<size_t>(groupCount) >= kBlockedGroups;
    OrderGroups(scratch, blocked);
    scratch.blocks.clear();
    if (blocked) FormFarBlocks(scratch, builder.sides);
    if (!builder.sideInfo && sectors > 0) LayOutGroupCorners(scratch, builder.sides);
    if (!builder.containerOf.empty()) MarkContainerGroups(scratch, builder.containerOf);
    if constexpr (ListCandidates) {
        builder.candidatesFound = static_cast<int32_t>(found);
        builder.candidatesIntact = scratch.witnessed;
    }
    return static_cast<int32_t>(found);
}

// The right child of the set gathered last, when that set's division moved
// few segs to the left: the parent's layout less those segs, in the same
// order of groups (any order counts the same), the cut segs' new ends
// written in, the candidates those left over. False, having changed nothing
// a gather does not write afresh, when a moved candidate's alias still has
// segs in the child: its next seg would have to be found.
constexpr size_t kChildMovedAtMost = 16;

// Removes the entries at the sorted places `gone` from data[0..n), keeping the order.
template <typename T>
void RemoveAt(T* data, int32_t n, const int32_t* gone, size_t k) {
    int32_t write = gone[0];
    for (size_t i = 0; i < k; ++i) {
        const int32_t from = gone[i] + 1, to = i + 1 < k ? gone[i + 1] : n;
        std::memmove(data + write, data + from, sizeof(T) * static_cast<size_t>(to - from));
        write += to - from;
    }
}

// Each value less the number of the sorted `gone` below it.
void Renumber(int32_t* values, int32_t n, const int32_t* gone, size_t k) {
    for (size_t i = k; i-- > 0;) {
        const int32_t g = gone[i];
        for (int32_t j = 0; j < n; ++j) values[j] -= values[j] > g;
    }
}

bool GatherChild(BuilderState& builder, int32_t count, std::vector<Candidate>& candidates) {
    SegSetScratch& scratch = builder.scratch;
    const int32_t before = builder.gatheredCount;
    const std::vector<int32_t>& moved = builder.movedAt;
    const size_t k = moved.size();
    if (count <= 0 || k == 0 || k > kChildMovedAtMost || before - static_cast<int32_t>(k) != count) return false;
    BuildSeg** order = scratch.order.data();
    const LineAlias* aliases = builder.lineAlias.get();
    int32_t* aliasSegs = builder.aliasSegs.get();
    for (int32_t at : moved) --aliasSegs[aliases[order[at]->linedef].alias];
    // The candidates in list order, as the walk lists them.
    const uint8_t* used = builder.aliasUsed.get();
    const WadVertex* pool = builder.pool.entries;
    const std::vector<BuilderState::Cut>& cuts = builder.cuts;
    Candidate* listed = candidates.data();
    int32_t found = 0;
    size_t cut = 0, gone = 0;
    for (int32_t i = 0; i < builder.candidatesFound; ++i) {
        Candidate c = listed[i];
        const int32_t alias = c.alias->alias;
        if (used[alias]) continue;
        while (gone < k && moved[gone] < c.position) ++gone;
        if (gone < k && moved[gone] == c.position) {
            if (aliasSegs[alias] > 0) return false;
            continue;
        }
        // A cut candidate is its right piece now.
        while (cut < cuts.size() && cuts[cut].at < c.position) ++cut;
        if (cut < cuts.size() && cuts[cut].at == c.position) {
            c.start = pool[c.seg->start];
            c.end = pool[c.seg->end];
        }
        c.position -= static_cast<int32_t>(gone);
        listed[found++] = c;
    }
    // The child keeps its parent's gather number: the moved segs lose it.
    for (int32_t at : moved) SegPool::NumberOf(order[at]) = 0;
    // Each group's last seg fills the place of one that left it: the order
    // within a group counts for nothing, and only the blocks those places
    // fall in need their boxes again. The list stays in order.
    int32_t* positionOf = scratch.positionOf.data();
    int32_t removed[kChildMovedAtMost];
    for (size_t i = 0; i < k; ++i) removed[i] = positionOf[moved[i]];
    std::sort(removed, removed + k);
    WadVertex* starts = scratch.starts.data();
    WadVertex* ends = scratch.ends.data();
    uint16_t* angles = scratch.angles.data();
    BuildSeg** segAt = scratch.segAt.data();
    int32_t* indexAt = scratch.indexAt.data();
    std::vector<SegSetScratch::SectorGroup>& groups = scratch.groups;
    // Per group, its count before and the places whose blocks changed.
    std::vector<ChangedGroup>& changed = scratch.changedGroups;
    changed.clear();
    auto changedOf = [&](size_t g) -> ChangedGroup& {
        for (ChangedGroup& c : changed)
            if (c.group == g) return c;
        changed.push_back({g, groups[g].count, 0, {}});
        return changed.back();
    };
    auto groupAt = [&](int32_t at) {
        for (size_t g = 0; g < groups.size(); ++g)
            if (at >= groups[g].first && at < groups[g].first + groups[g].count) return g;
        return groups.size();
    };
    for (size_t i = k; i-- > 0;) {
        const int32_t at = removed[i];
        const size_t g = groupAt(at);
        ChangedGroup& c = changedOf(g);
        SegSetScratch::SectorGroup& group = groups[g];
        const int32_t last = group.first + group.count - 1;
        if (at != last) {
            starts[at] = starts[last];
            ends[at] = ends[last];
            angles[at] = angles[last];
            segAt[at] = segAt[last];
            indexAt[at] = indexAt[last];
            positionOf[indexAt[at]] = at;
            c.Note(at - group.first);
        }
        --group.count;
        if (group.count > 0) c.Note(group.count - 1);
    }
    RemoveAt(order, before, moved.data(), k);
    // The moved segs now follow the child's last: what a walk would find there.
    order[count] = order[count - 1]->next;
    RemoveAt(positionOf, before, moved.data(), k);
    // Places past the groups' ends (left by earlier children) hold nothing.
    Renumber(indexAt, scratch.extent, moved.data(), k);
    for (const BuilderState::Cut& c : cuts) {
        const int32_t place =
            c.at - static_cast<int32_t>(std::lower_bound(moved.begin(), moved.end(), c.at) - moved.begin());
        const int32_t at = positionOf[place];
        starts[at] = pool[c.right->start];
        ends[at] = pool[c.right->end];
        const size_t g = groupAt(at);
        changedOf(g).Note(at - groups[g].first);
    }
    scratch.blocks.clear();
    auto boxOf = [&](int32_t from, int32_t n) { return BoxOf(scratch, from, n); };
    std::vector<WadBox>& laid = scratch.laidOut;
    for (const ChangedGroup& c : changed) {
        SegSetScratch::SectorGroup& g = groups[c.group];
        if (g.count == 0) continue;
        if (g.firstBlock < 0 || g.count < kBlockedFromSegs) {
            g.box = BoxOf(scratch, g.first, g.count);
            g.firstBlock = -1;
        } else if (BlockBoxCount(g.count, SegSetScratch::kTopSegs) !=
                       BlockBoxCount(c.before, SegSetScratch::kTopSegs) ||
                   c.notes > ChangedGroup::kMost) {
            // Fewer boxes than before: laid out again where the old ones were.
            laid.clear();
            g.box = LayOutBlocks(laid, g.first, g.first + g.count, boxOf);
            std::copy(laid.begin(), laid.end(), scratch.blockBoxes.begin() + g.firstBlock);
        } else {
            g.box = RefitBlocks(scratch.blockBoxes.data() + g.firstBlock, g.first, g.count, c.at, c.notes, boxOf);
        }
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g.count == 0; }),
                 groups.end());
    builder.candidatesFound = found;
    builder.candidatesIntact = true;
    scratch.witnessed = true;
    return true;
}

} // namespace

BuildSeg* const* NodeBuilder::GatheredOrder() const { return state.scratch.order.data(); }

void NodeBuilder::GatherSegSet(const BuildSeg* first, int32_t count) { Gather<false>(state, first, count, nullptr); }

int32_t NodeBuilder::GatherSegSet(BuildSeg* first, int32_t count, std::vector<Candidate>& candidates) {
    return Gather<true>(state, first, count, &candidates);
}

namespace {

// What a gather laid out, group by group in order of sector, for the test
// setting that checks a child's gather against a gather of its own.
std::string GatherDigest(const BuilderState& builder, int32_t count, int32_t found) {
    const SegSetScratch& scratch = builder.scratch;
    std::string digest;
    auto put = [&](const void* at, size_t n) { digest.append(static_cast<const char*>(at), n); };
    put(scratch.order.data(), sizeof(BuildSeg*) * static_cast<size_t>(count));
    for (int32_t i = 0; i < found; ++i) {
        const Candidate& c = builder.candidates[static_cast<size_t>(i)];
        put(&c.seg, sizeof c.seg);
        put(&c.alias, sizeof c.alias);
        put(&c.start, sizeof c.start);
        put(&c.end, sizeof c.end);
        put(&c.position, sizeof c.position);
    }
    std::vector<const SegSetScratch::SectorGroup*> groups;
    for (const SegSetScratch::SectorGroup& g : scratch.groups) groups.push_back(&g);
    std::sort(groups.begin(), groups.end(), [](auto* a, auto* b) { return a->sector < b->sector; });
    for (const SegSetScratch::SectorGroup* g : groups) {
        put(&g->sector, sizeof g->sector);
        put(&g->box, sizeof g->box);
        // In list order: a group's segs may stand in any order.
        std::vector<int32_t> places;
        for (int32_t at = g->first; at < g->first + g->count; ++at) places.push_back(at);
        std::sort(places.begin(), places.end(), [&](int32_t a, int32_t b) {
            return scratch.indexAt[static_cast<size_t>(a)] < scratch.indexAt[static_cast<size_t>(b)];
        });
        for (int32_t at : places) {
            put(&scratch.segAt[static_cast<size_t>(at)], sizeof(BuildSeg*));
            put(&scratch.starts[static_cast<size_t>(at)], sizeof(WadVertex));
            put(&scratch.ends[static_cast<size_t>(at)], sizeof(WadVertex));
            put(&scratch.angles[static_cast<size_t>(at)], sizeof(uint16_t));
            put(&scratch.indexAt[static_cast<size_t>(at)], sizeof(int32_t));
        }
    }
    return digest;
}

// Whether every blocked group's boxes are those its segs give, laid out afresh.
bool BlocksAsLaidOut(SegSetScratch& scratch) {
    auto boxOf = [&](int32_t from, int32_t n) { return BoxOf(scratch, from, n); };
    for (const SegSetScratch::SectorGroup& g : scratch.groups) {
        std::vector<WadBox> fresh;
        WadBox all = BoxOf(scratch, g.first, g.count);
        if (g.firstBlock >= 0) all = LayOutBlocks(fresh, g.first, g.first + g.count, boxOf);
        auto same = [](const WadBox& a, const WadBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        if (!same(all, g.box)) return false;
        for (size_t b = 0; b < fresh.size(); ++b)
            if (!same(fresh[b], scratch.blockBoxes[static_cast<size_t>(g.firstBlock) + b])) return false;
    }
    return true;
}

} // namespace

int32_t NodeBuilder::GatherChildSegSet(BuildSeg* first, int32_t count, uint32_t parent, int32_t side,
                                       bool parentLast) {
    // Only a right child, gathered right after its parent's division, and
    // only where a gather lays out nothing else: no polyobjects, and the
    // table's codes or none.
    const bool fromParent = parent != 0 && side > 0 && parent == state.dividedFrom && parentLast &&
                            state.candidatesIntact && state.containerOf.empty() &&
                            (state.sideInfo || state.sides.sectorCount == 0) && count >= state.witnessFromSegs &&
                            WitnessesPay(state) && static_cast<int32_t>(state.movedAt.size()) <= count / 2;
    if (!fromParent) return GatherSegSet(first, count, state.candidates);
    if (!state.checkCarried) {
        if (!GatherChild(state, count, state.candidates)) return GatherSegSet(first, count, state.candidates);
        ++state.childGathers;
        return state.candidatesFound;
    }
    // The test setting: a gather of its own first, then the parent's layout
    // put back and the child made from it, compared, and built on, so that
    // what follows meets the child's layout too.
    SegSetScratch& scratch = state.scratch;
    const int32_t before = state.gatheredCount, extent = scratch.extent;
    auto prefix = [](const auto& v, int32_t n) { return std::vector(v.begin(), v.begin() + n); };
    auto putBack = [](auto& v, const auto& kept) { std::copy(kept.begin(), kept.end(), v.begin()); };
    const auto order = prefix(scratch.order, before + 1);
    const auto starts = prefix(scratch.starts, extent), ends = prefix(scratch.ends, extent);
    const auto angles = prefix(scratch.angles, extent);
    const auto segAt = prefix(scratch.segAt, extent);
    const auto indexAt = prefix(scratch.indexAt, extent), positionOf = prefix(scratch.positionOf, before);
    const auto groups = scratch.groups;
    const auto blockBoxes = scratch.blockBoxes;
    const auto parentCandidates = prefix(state.candidates, state.candidatesFound);
    const std::vector<int32_t> parentSegs(state.aliasSegs.get(), state.aliasSegs.get() + state.aliasCount);
    const uint32_t parentNumber = state.gatherNumber;
    const int32_t parentFound = state.candidatesFound;
    const int32_t fresh = GatherSegSet(first, count, state.candidates);
    const std::string afresh = GatherDigest(state, count, fresh);
    for (int32_t k = 0; k < count; ++k) SegPool::NumberOf(scratch.order[static_cast<size_t>(k)]) = parentNumber;
    putBack(scratch.order, order);
    putBack(scratch.starts, starts);
    putBack(scratch.ends, ends);
    putBack(scratch.angles, angles);
    putBack(scratch.segAt, segAt);
    putBack(scratch.indexAt, indexAt);
    putBack(scratch.positionOf, positionOf);
    scratch.groups = groups;
    scratch.blockBoxes = blockBoxes;
    scratch.extent = extent;
    scratch.witnessed = true;
    putBack(state.candidates, parentCandidates);
    std::copy(parentSegs.begin(), parentSegs.end(), state.aliasSegs.get());
    state.gatherNumber = parentNumber;
    state.candidatesFound = parentFound;
    state.candidatesIntact = true;
    if (!GatherChild(state, count, state.candidates)) return GatherSegSet(first, count, state.candidates);
    ++state.childGathers;
    if (!BlocksAsLaidOut(state.scratch) || state.candidatesFound != fresh ||
        GatherDigest(state, count, state.candidatesFound) != afresh)
        ++state.childGathersWrong;
    return state.candidatesFound;
}

namespace {

template <LineKind Kind, bool KeepWhole, bool Noting>
SideCounts CountSidesFrom(const BuilderState& builder, const Partition& p, int32_t splitLimit, SplitChunks* splits) {
    if (p.sideRow) return CountSidesOf<Kind, KeepWhole, Noting, Codes::Table>(builder, p, splitLimit, splits);
    if (builder.sides.sectorCount > 0)
        return CountSidesOf<Kind, KeepWhole, Noting, Codes::Found>(builder, p, splitLimit, splits);
    return CountSidesOf<Kind, KeepWhole, Noting, Codes::None>(builder, p, splitLimit, splits);
}

template <bool KeepWhole, bool Noting>
[[gnu::always_inline]] inline SideCounts CountSidesOfKind(const BuilderState& builder, const Partition& p,
                                                          int32_t splitLimit, SplitChunks* splits) {
    switch (KindOf(p)) {
    case LineKind::Vertical:
        return CountSidesFrom<LineKind::Vertical, KeepWhole, Noting>(builder, p, splitLimit, splits);
    case LineKind::Horizontal:
        return CountSidesFrom<LineKind::Horizontal, KeepWhole, Noting>(builder, p, splitLimit, splits);
    default:
        return CountSidesFrom<LineKind::Slanted, KeepWhole, Noting>(builder, p, splitLimit, splits);
    }
}

// Apart from the plain count, so that one is compiled as it was.
[[gnu::noinline]] SideCounts CountSidesKeepingWhole(const BuilderState& builder, const Partition& p,
                                                    int32_t splitLimit) {
    return CountSidesOfKind<true, false>(builder, p, splitLimit, nullptr);
}

[[gnu::noinline]] SideCounts CountSidesNoting(const BuilderState& builder, const Partition& p, int32_t splitLimit,
                                              bool keepWhole, SplitChunks* splits) {
    if (keepWhole) return CountSidesOfKind<true, true>(builder, p, splitLimit, splits);
    return CountSidesOfKind<false, true>(builder, p, splitLimit, splits);
}

} // namespace

SideCounts NodeBuilder::CountSides(const Partition& p, int32_t splitLimit, bool keepWhole,
                                   SplitChunks* splits) const {
    if (splits) return CountSidesNoting(state, p, splitLimit, keepWhole, splits);
    if (keepWhole) return CountSidesKeepingWhole(state, p, splitLimit);
    return CountSidesOfKind<false, false>(state, p, splitLimit, nullptr);
}

} // namespace quorbit
