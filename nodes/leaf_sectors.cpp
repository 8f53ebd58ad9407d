// What keeps every leaf in one sector: the look of each sector and the seg that does not belong in a leaf.
#include "nodes/leaf_sectors.h"

#include <cstring>
#include <map>
#include <tuple>

namespace quorbit {

std::vector<int32_t> SectorLooks(const Level& level) {
    const auto* sectors = reinterpret_cast<const WadSector*>(level.sectors.get());
    using Look = std::tuple<int16_t, int16_t, std::string, std::string, int16_t>;
    std::map<Look, int32_t> numbers;
    std::vector<int32_t> looks(level.sectorCount);
    for (uint32_t i = 0; i < level.sectorCount; ++i) {
        const WadSector& s = sectors[i];
        Look look{s.floorHeight, s.ceilingHeight, std::string(s.floorTexture, 8), std::string(s.ceilingTexture, 8),
                  s.light};
        looks[i] = numbers.emplace(look, static_cast<int32_t>(numbers.size())).first->second;
    }
    return looks;
}

namespace {

int32_t LookOf(const BuilderState& state, const BuildSeg* seg) {
    auto sector = static_cast<size_t>(seg->sector);
    return seg->sector >= 0 && sector < state.sectorLook.size() ? state.sectorLook[sector] : -1;
}

// Segs of self-referencing lines, and segs of no length (which draw
// nothing and give no line to shove along), do not decide a leaf's look.
bool Counted(const BuilderState& state, const BuildSeg* seg) {
    auto line = static_cast<size_t>(seg->linedef);
    if (line < state.selfReferencing.size() && state.selfReferencing[line]) return false;
    const WadVertex& s = state.PoolVertex(seg->start);
    const WadVertex& e = state.PoolVertex(seg->end);
    return s.x != e.x || s.y != e.y;
}

} // namespace

BuildSeg* StraySeg(const BuilderState& state, BuildSeg* first, int32_t count) {
    if (state.sectorLook.empty()) return nullptr;
    // Most leaves face one look: one walk, no allocation.
    int32_t firstLook = -2;
    bool mixed = false;
    BuildSeg* seg = first;
    for (int32_t i = 0; i < count && !mixed; ++i, seg = seg->next) {
        if (!Counted(state, seg)) continue;
        int32_t look = LookOf(state, seg);
        if (firstLook == -2) firstLook = look;
        mixed = look != firstLook;
    }
    if (!mixed) return nullptr;

    // The look most segs face stays; ties go to the one met first.
    std::vector<std::pair<int32_t, int32_t>> tally; // look, segs
    seg = first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next) {
        if (!Counted(state, seg)) continue;
        int32_t look = LookOf(state, seg);
        size_t k = 0;
        while (k < tally.size() && tally[k].first != look) ++k;
        if (k == tally.size()) tally.emplace_back(look, 0);
        ++tally[k].second;
    }
    std::pair<int32_t, int32_t> keep = tally.front();
    for (const auto& t : tally)
        if (t.second > keep.second) keep = t;
    seg = first;
    for (int32_t i = 0; i < count; ++i, seg = seg->next)
        if (Counted(state, seg) && LookOf(state, seg) != keep.first) return seg;
    return nullptr;
}

} // namespace quorbit
