// Sector bounds, the boxes that hold each sector, and the side codes of whole sectors found from them.
#include <algorithm>
#include <cstring>
#include <string>

#include "nodes/boxes.h"
#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"
#include "nodes/side_codes.h"

namespace quorbit {

namespace {

// Far beyond any real level, well below what would exhaust memory: a damaged
// SECTORS lump may hold thousands of sectors nothing faces, whose boxes all
// nest in each other.
constexpr uint64_t kMaxContainedPairs = uint64_t{1} << 24;

} // namespace

std::vector<WadBox> GetSectorBounds(const Level& level) {
    // A sector nothing faces keeps the empty box.
    std::vector<WadBox> bounds(level.sectorCount, kEmptyBox);
    const WadLineDef* lines = level.LineDefs();
    const uint16_t* sides = level.SideSectors();
    const WadVertex* vertices = level.Vertices();
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        for (uint16_t sideDef : {lines[i].rightSide, lines[i].leftSide}) {
            if (sideDef == kNoSideDef) continue;
            WadBox& box = bounds[sides[sideDef]];
            Widen(box, vertices[lines[i].start]);
            Widen(box, vertices[lines[i].end]);
        }
    }
    return bounds;
}

ContainedSectors GetContainedSectors(int32_t sectorCount, const std::vector<WadBox>& bounds) {
    size_t n = static_cast<size_t>(sectorCount);
    // Columns and a mask, so the comparisons of one sector against all run without branches.
    std::vector<int16_t> left(n), right(n), bottom(n), top(n);
    for (size_t t = 0; t < n; ++t) {
        left[t] = bounds[t].left;
        right[t] = bounds[t].right;
        bottom[t] = bounds[t].bottom;
        top[t] = bounds[t].top;
    }
    std::vector<uint8_t> inside(n);
    // Counted as they are kept: the lists may need sectorCount squared entries.
    ContainedSectors contained;
    contained.first.reserve(n + 1);
    contained.first.push_back(0);
    uint64_t pairs = 0;
    for (size_t s = 0; s < n; ++s) {
        const WadBox& outer = bounds[s];
        size_t found = 0;
        for (size_t t = 0; t < n; ++t) {
            inside[t] = static_cast<uint8_t>(outer.left <= left[t]) & static_cast<uint8_t>(right[t] <= outer.right) &
                        static_cast<uint8_t>(outer.bottom <= bottom[t]) & static_cast<uint8_t>(top[t] <= outer.top);
            found += inside[t];
        }
        pairs += found;
        if (pairs > kMaxContainedPairs)
            throw BuildRefused("the sectors' boxes nest in more than the " + std::to_string(kMaxContainedPairs) +
                               " pairs the builder takes");
        // Lists are short: jump from one kept sector to the next.
        const uint8_t* mask = inside.data();
        for (const uint8_t* at = mask; found > 0; ++at, --found) {
            at = static_cast<const uint8_t*>(std::memchr(at, 1, n - static_cast<size_t>(at - mask)));
            contained.sectors.push_back(static_cast<int32_t>(at - mask));
        }
        contained.first.push_back(static_cast<int32_t>(contained.sectors.size()));
    }
    return contained;
}

int8_t NearBoxCode(const SideCodeSource& source, const Partition& q, int32_t sector) {
    size_t s = static_cast<size_t>(sector);
    int8_t own = OwnBoxCode(q, source.boxes[s]);
    if (source.holderFirst[s] == source.holderFirst[s + 1]) return own;
    return HeldSectorCode(source, q, sector, own);
}

int8_t HeldSectorCode(const SideCodeSource& source, const Partition& q, int32_t sector, int8_t ownCode) {
    const WadBox* boxes = source.boxes.data();
    const int32_t* holder = source.holders.data() + source.holderFirst[static_cast<size_t>(sector)];
    const int32_t* end = source.holders.data() + source.holderFirst[static_cast<size_t>(sector) + 1];
    // The sectors that settled others, so far; a sector held by one of them
    // was settled before its turn and settles nothing itself.
    int32_t settledBy[16];
    std::vector<int32_t> more;
    size_t count = 0;
    int8_t last = 0;
    bool ownDone = false;
    auto visit = [&](int32_t m, int8_t code) {
        if (code == 0) return;
        for (size_t i = 0; i < count; ++i) {
            int32_t d = i < 16 ? settledBy[i] : more[i - 16];
            if (Holds(boxes[d], boxes[m])) return;
        }
        if (count < 16)
            settledBy[count] = m;
        else
            more.push_back(m);
        ++count;
        last = code;
    };
    for (; holder != end; ++holder) {
        if (!ownDone && *holder > sector) {
            visit(sector, ownCode);
            ownDone = true;
        }
        visit(*holder, OwnBoxCode(q, boxes[*holder]));
    }
    if (!ownDone) visit(sector, ownCode);
    return count > 0 ? last : ownCode;
}

void SideCodesOf(const SideCodeSource& source, const Partition& q, const SectorCorners& corners, size_t from,
                 const int32_t* sectors, size_t count, bool irregular, int8_t* codes) {
    BoxCodes(q, corners, from, count, codes, [&](size_t i) { return SideCode(source, q, sectors[i]); });
    if (!irregular) return;
    // No sector, no code; the kernel gave an improper box its own code, which its holders may change.
    for (size_t i = 0; i < count; ++i) {
        if (sectors[i] < 0)
            codes[i] = 0;
        else if (Improper(source.boxes[static_cast<size_t>(sectors[i])]))
            codes[i] = NearBoxCode(source, q, sectors[i]);
    }
}

void FillSectorCorners(SectorCorners& corners, const WadBox* boxes, const int32_t* sectors, size_t count) {
    size_t padded = (count + 15) & ~size_t{15};
    for (int corner = 0; corner < 4; ++corner) {
        std::vector<int16_t>& pairs = corners.pairs[corner];
        if (pairs.size() < 2 * padded) pairs.resize(2 * padded);
        int16_t* at = pairs.data();
        for (size_t i = 0; i < count; ++i, at += 2) {
            WadBox box = !sectors ? boxes[i] : sectors[i] >= 0 ? boxes[static_cast<size_t>(sectors[i])] : WadBox{};
            // A box's four corners are the same whichever way round its edges lie.
            at[0] = corner & 2 ? std::max(box.bottom, box.top) : std::min(box.bottom, box.top);
            at[1] = corner & 1 ? std::max(box.left, box.right) : std::min(box.left, box.right);
        }
        std::fill(at, pairs.data() + 2 * padded, int16_t{0});
    }
}

namespace {

// Per alias, the ends of its representative linedef: the line the side codes are of.
std::vector<WadVertex> AliasEnds(const Level& level, const std::vector<int32_t>& representatives) {
    const WadLineDef* lines = level.LineDefs();
    const WadVertex* vertices = level.Vertices();
    std::vector<WadVertex> ends(2 * representatives.size());
    for (size_t a = 0; a < representatives.size(); ++a) {
        const WadLineDef& rep = lines[representatives[a]];
        ends[2 * a] = vertices[rep.start];
        ends[2 * a + 1] = vertices[rep.end];
    }
    return ends;
}

// The lists turned round: per sector, the others whose boxes hold it, ascending.
void TakeHolders(SideCodeSource& source, const ContainedSectors& contained, size_t count) {
    source.holderFirst.assign(count + 1, 0);
    for (size_t s = 0; s < count; ++s)
        for (int32_t i = contained.first[s]; i < contained.first[s + 1]; ++i)
            if (static_cast<size_t>(contained.sectors[static_cast<size_t>(i)]) != s)
                ++source.holderFirst[static_cast<size_t>(contained.sectors[static_cast<size_t>(i)]) + 1];
    for (size_t t = 0; t < count; ++t) source.holderFirst[t + 1] += source.holderFirst[t];
    source.holders.resize(static_cast<size_t>(source.holderFirst[count]));
    std::vector<int32_t> next(source.holderFirst.begin(), source.holderFirst.end() - 1);
    for (size_t s = 0; s < count; ++s)
        for (int32_t i = contained.first[s]; i < contained.first[s + 1]; ++i) {
            size_t t = static_cast<size_t>(contained.sectors[static_cast<size_t>(i)]);
            if (t != s) source.holders[static_cast<size_t>(next[t]++)] = static_cast<int32_t>(s);
        }
}

} // namespace

void NodeBuilder::CreateSideInfo(const Level& level) {
    progress->ShowStatus("Getting Sector Bounds ... ");
    int32_t sectorCount = static_cast<int32_t>(level.sectorCount);
    std::vector<WadBox> bounds = GetSectorBounds(level);
    ContainedSectors contained = GetContainedSectors(sectorCount, bounds);

    progress->ShowStatus("Getting LineDef Aliases ... ");
    std::vector<WadVertex> aliasEnds = AliasEnds(level, GetLineDefAliases(level));

    size_t aliasCount = static_cast<size_t>(state.aliasCount);
    state.aliasTried.reset(new uint8_t[aliasCount]);
    state.aliasUsed.reset(new uint8_t[aliasCount]());
    state.aliasListed.reset(new uint32_t[aliasCount]());
    state.splitWitness.reset(new SplitWitnesses[aliasCount]());
    state.carriedAt.reset(new int32_t[aliasCount]());
    state.aliasSegs.reset(new int32_t[aliasCount]());
    state.ForgetLastLayout();
    state.witnessTries = state.witnessHits = 0;
    state.gatherNumber = state.lastGatherNumber = state.setSerial = 0;

    progress->ShowStatus("Creating Side Info ... ");
    if (uint64_t{aliasCount} * static_cast<uint64_t>(sectorCount) <= state.sideTableCodes) {
        FillSideTable(state, bounds, contained, aliasEnds, countHelpers);
        return;
    }
    SideCodeSource& source = state.sides;
    TakeHolders(source, contained, static_cast<size_t>(sectorCount));
    source.boxes = std::move(bounds);
    source.aliasEnds = std::move(aliasEnds);
    MeasureAliasLines(source);
    source.sectorCount = sectorCount;
}

} // namespace quorbit
