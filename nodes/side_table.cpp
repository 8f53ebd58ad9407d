// The side codes of every alias against every sector in one table, for levels where it stays small.
#include <algorithm>
#include <cstring>
#include <vector>

#include "nodes/builder_internal.h"
#include "nodes/count_helpers.h"
#include "nodes/side_codes.h"

namespace quorbit {

namespace {

constexpr int8_t kUndetermined = static_cast<int8_t>(254);

// Every code still undetermined becomes the sector's own box code.
void TakeOwnCodes(int8_t* __restrict row, const int8_t* __restrict codes, size_t count) {
    for (size_t t = 0; t < count; ++t) {
        uint8_t undetermined = static_cast<uint8_t>(-static_cast<uint8_t>(row[t] == kUndetermined));
        row[t] = static_cast<int8_t>((static_cast<uint8_t>(row[t]) & ~undetermined) |
                                     (static_cast<uint8_t>(codes[t]) & undetermined));
    }
}

// The sectors whose lists hold more than themselves, ascending, with their lists.
struct NestingSectors {
    std::vector<int32_t> sectors;
    std::vector<int32_t> first; // one more entry than sectors
    std::vector<int32_t> lists;
    // A long list whose sectors lie close together in number is also kept as
    // a byte mask over the span from its first to its last sector, which is
    // written with vectors instead of one byte after another.
    std::vector<int64_t> maskAt; // per list, where its mask starts, or -1
    std::vector<uint8_t> masks;  // 0xFF for the listed sectors
    // Sectors whose box holds one other sector's, neither of the two found in
    // any other list (a room and its platform): apart from the rest, the
    // outer one's code settles the inner one unless it is 0. Kept out of the
    // ordered pass, whose other lists never touch them.
    std::vector<int32_t> pairOuter, pairInner;
};

// Whether the list of s holds more than s itself.
bool NestsOthers(const ContainedSectors& contained, size_t s) {
    int32_t from = contained.first[s], to = contained.first[s + 1];
    return !(to - from == 1 && contained.sectors[static_cast<size_t>(from)] == static_cast<int32_t>(s));
}

// Lists at least this long take a mask when their span is at most kMaskSpread times their length.
constexpr int32_t kMaskList = 32;
constexpr int32_t kMaskSpread = 8;
constexpr size_t kMaxMaskBytes = size_t{1} << 24;

void SettleMasked(int8_t* __restrict row, const uint8_t* __restrict mask, size_t span, int8_t code) {
    for (size_t i = 0; i < span; ++i)
        row[i] =
            static_cast<int8_t>((static_cast<uint8_t>(row[i]) & ~mask[i]) | (static_cast<uint8_t>(code) & mask[i]));
}

// One alias's row. In sector order, an undetermined sector takes its own box
// code, and a one-sided code settles every sector in its list. A sector whose
// list holds only itself changes no other sector, and a code written to it by
// a nesting sector, before or after its turn, is the one it keeps; so only the
// nesting sectors run in order, and every sector still undetermined then takes
// its own box code.
void FillSideRow(int8_t* row, const int8_t* codes, size_t count, const NestingSectors& nesting) {
    for (size_t k = 0; k < nesting.sectors.size(); ++k) {
        int32_t s = nesting.sectors[k];
        if (row[s] != kUndetermined) continue;
        int8_t code = codes[s];
        if (code == 0) {
            row[s] = 0;
            continue;
        }
        const int32_t* t = nesting.lists.data() + nesting.first[k];
        const int32_t* end = nesting.lists.data() + nesting.first[k + 1];
        if (nesting.maskAt[k] >= 0) {
            SettleMasked(row + t[0], nesting.masks.data() + nesting.maskAt[k],
                         static_cast<size_t>(end[-1] - t[0] + 1), code);
            continue;
        }
        for (; t != end; ++t) row[*t] = code;
    }
    TakeOwnCodes(row, codes, count);
    // In locals, and without a branch: a store through the row could
    // otherwise be taken to change the lists.
    const int32_t* __restrict outer = nesting.pairOuter.data();
    const int32_t* __restrict inner = nesting.pairInner.data();
    int8_t* __restrict settled = row;
    for (size_t k = 0, pairs = nesting.pairOuter.size(); k < pairs; ++k) {
        uint8_t code = static_cast<uint8_t>(codes[outer[k]]);
        uint8_t keep = static_cast<uint8_t>(-static_cast<uint8_t>(code == 0));
        int8_t& at = settled[inner[k]];
        at = static_cast<int8_t>((static_cast<uint8_t>(at) & keep) | (code & ~keep));
    }
}

// A row of codes (-1, 0, +1), four to the byte (see SideCodeBits); `codes`
// holds a whole number of fours.
void PackSideRow(const int8_t* __restrict codes, size_t bytes, uint8_t* __restrict packed) {
    for (size_t b = 0; b < bytes; ++b) {
        const int8_t* c = codes + 4 * b;
        packed[b] = static_cast<uint8_t>((c[0] & 3) | (c[1] & 3) << 2 | (c[2] & 3) << 4 | (c[3] & 3) << 6);
    }
}

// Per sector, in how many lists that hold more than their own sector it is.
std::vector<int32_t> TimesListed(const ContainedSectors& contained, size_t count) {
    std::vector<int32_t> listed(count, 0);
    for (size_t s = 0; s < count; ++s)
        if (NestsOthers(contained, s))
            for (int32_t i = contained.first[s]; i < contained.first[s + 1]; ++i)
                ++listed[static_cast<size_t>(contained.sectors[static_cast<size_t>(i)])];
    return listed;
}

// The inner sector when s is a room with its platform, otherwise -1.
int32_t PairedInner(const ContainedSectors& contained, const std::vector<int32_t>& listed, size_t s) {
    int32_t from = contained.first[s], to = contained.first[s + 1];
    if (to - from != 2) return -1;
    int32_t a = contained.sectors[static_cast<size_t>(from)], b = contained.sectors[static_cast<size_t>(from + 1)];
    int32_t self = static_cast<int32_t>(s);
    if (a != self && b != self) return -1;
    int32_t inner = a == self ? b : a;
    return listed[s] == 1 && listed[static_cast<size_t>(inner)] == 1 ? inner : -1;
}

// Keeps the list of s, with a mask when it is long and its sectors close together.
void AddNestingList(NestingSectors& nesting, const ContainedSectors& contained, size_t s) {
    int32_t from = contained.first[s], to = contained.first[s + 1];
    nesting.sectors.push_back(static_cast<int32_t>(s));
    nesting.lists.insert(nesting.lists.end(), contained.sectors.begin() + from, contained.sectors.begin() + to);
    nesting.first.push_back(static_cast<int32_t>(nesting.lists.size()));
    int32_t low = contained.sectors[static_cast<size_t>(from)], high = contained.sectors[static_cast<size_t>(to - 1)];
    size_t span = static_cast<size_t>(high - low + 1);
    bool masked = to - from >= kMaskList &&
                  span <= static_cast<size_t>(kMaskSpread) * static_cast<size_t>(to - from) &&
                  nesting.masks.size() + span <= kMaxMaskBytes;
    nesting.maskAt.push_back(masked ? static_cast<int64_t>(nesting.masks.size()) : -1);
    if (!masked) return;
    size_t at = nesting.masks.size();
    nesting.masks.resize(at + span);
    for (int32_t i = from; i < to; ++i)
        nesting.masks[at + static_cast<size_t>(contained.sectors[static_cast<size_t>(i)] - low)] = 0xFF;
}

NestingSectors NestingOf(const ContainedSectors& contained, size_t count) {
    NestingSectors nesting;
    nesting.first.push_back(0);
    std::vector<int32_t> listed = TimesListed(contained, count);
    for (size_t s = 0; s < count; ++s) {
        if (!NestsOthers(contained, s)) continue;
        if (int32_t inner = PairedInner(contained, listed, s); inner >= 0) {
            nesting.pairOuter.push_back(static_cast<int32_t>(s));
            nesting.pairInner.push_back(inner);
            continue;
        }
        AddNestingList(nesting, contained, s);
    }
    return nesting;
}

// Rows handed out at a time, and the tables large enough to be lent.
constexpr size_t kRowsATask = 32;
constexpr size_t kLentFromCodes = size_t{1} << 16;

} // namespace

void FillSideTable(BuilderState& builder, const std::vector<WadBox>& bounds, const ContainedSectors& contained,
                   const std::vector<WadVertex>& aliasEnds, CountHelpers* helpers) {
    size_t aliasCount = static_cast<size_t>(builder.aliasCount);
    size_t count = bounds.size();
    size_t rowBytes = (count + 3) / 4;
    builder.sectorCount = static_cast<int32_t>(count);
    builder.sideRowBytes = rowBytes;
    builder.sideInfo = builder.SideTable(aliasCount * rowBytes);

    const NestingSectors nesting = NestingOf(contained, count);
    SectorCorners corners;
    FillSectorCorners(corners, bounds.data(), nullptr, count);
    uint8_t* table = builder.sideInfo;
    auto fillRows = [&](size_t from, size_t to) {
        // The own codes, padded to whole vectors.
        std::vector<int8_t> codes((count + 15) & ~size_t{15});
        // Each row is filled a byte a code, then packed; the pad codes are 0.
        std::vector<int8_t> row(codes.size());
        Partition p;
        for (size_t a = from; a < to; ++a) {
            SetPartitionLine(p, aliasEnds[2 * a], aliasEnds[2 * a + 1]);
            // A near box takes its edges' code; the row's holders come after.
            BoxCodes(p, corners, 0, count, codes.data(), [&](size_t s) { return OwnBoxCode(p, bounds[s]); });
            std::memset(row.data(), kUndetermined, count);
            FillSideRow(row.data(), codes.data(), count, nesting);
            PackSideRow(row.data(), rowBytes, table + a * rowBytes);
        }
    };
    // Each row stands alone, so the rows of a large table may be filled side
    // by side: on a level that starts alone (an editor's one map, or the
    // largest of a file) this is a fifth of its build.
    const size_t tasks = (aliasCount + kRowsATask - 1) / kRowsATask;
    if (helpers && tasks > 1 && aliasCount * count >= kLentFromCodes && helpers->FreeSeats() > 0 &&
        helpers->ForEach(tasks,
                         [&](size_t t) { fillRows(t * kRowsATask, std::min(aliasCount, (t + 1) * kRowsATask)); }))
        return;
    fillRows(0, aliasCount);
}

} // namespace quorbit
