// Building the BLOCKMAP: exact block traversal of each line, lists shared.
#include "level/blockmap.h"

#include <algorithm>
#include <unordered_map>

namespace quorbit {

namespace {

int64_t FloorDiv(int64_t n, int64_t d) { return n / d - ((n % d != 0) && ((n < 0) != (d < 0))); }

// Blocks [lo, hi] along one axis whose closed span [128k, 128k + 128]
// meets the closed interval [n_lo / d, n_hi / d], clamped to the grid.
void SpanOf(int64_t nLo, int64_t nHi, int64_t d, int32_t blocks, int32_t& lo, int32_t& hi) {
    // The lowest k with 128 (k + 1) d >= nLo, and the highest with 128 k d <= nHi.
    int64_t first = FloorDiv(nLo - 1, kBlockSize * d);
    int64_t last = FloorDiv(nHi, kBlockSize * d);
    lo = static_cast<int32_t>(std::max<int64_t>(first, 0));
    hi = static_cast<int32_t>(std::min<int64_t>(last, blocks - 1));
}

struct Grid {
    int32_t x0, y0, columns, rows;
};

// Calls visit(block) for every block the line touches, lowest row first.
template <typename Visit>
void ForEachBlock(const Grid& grid, const BlockmapLine& line, Visit visit) {
    int64_t x1 = line.x1 - grid.x0, y1 = line.y1 - grid.y0;
    int64_t x2 = line.x2 - grid.x0, y2 = line.y2 - grid.y0;
    int64_t dx = x2 - x1, dy = y2 - y1;
    int32_t c0, c1;
    SpanOf(std::min(x1, x2), std::max(x1, x2), 1, grid.columns, c0, c1);
    if (dx == 0 || dy == 0) {
        int32_t r0, r1;
        SpanOf(std::min(y1, y2), std::max(y1, y2), 1, grid.rows, r0, r1);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) visit(r * grid.columns + c);
        return;
    }
    // Column by column: the line's y over the column's x span, as
    // numerators over the positive denominator |dx|.
    int64_t d = dx < 0 ? -dx : dx;
    int64_t sign = dx < 0 ? -1 : 1;
    int64_t xLo = std::min(x1, x2), xHi = std::max(x1, x2);
    auto yAt = [&](int64_t x) { return (y1 * dx + (x - x1) * dy) * sign; };
    for (int32_t c = c0; c <= c1; ++c) {
        int64_t a = std::max<int64_t>(xLo, int64_t{c} * kBlockSize);
        int64_t b = std::min<int64_t>(xHi, int64_t{c} * kBlockSize + kBlockSize);
        int64_t ya = yAt(a), yb = yAt(b);
        int32_t r0, r1;
        SpanOf(std::min(ya, yb), std::max(ya, yb), d, grid.rows, r0, r1);
        for (int32_t r = r0; r <= r1; ++r) visit(r * grid.columns + c);
    }
}

uint64_t HashList(const uint32_t* begin, const uint32_t* end) {
    uint64_t h = 1469598103934665603ull;
    for (const uint32_t* p = begin; p != end; ++p) h = (h ^ *p) * 1099511628211ull;
    return h ^ static_cast<uint64_t>(end - begin);
}

} // namespace

std::vector<BlockmapLine> BlockmapLinesOf(const Level& level) {
    std::vector<BlockmapLine> lines(level.lineDefCount);
    const WadVertex* vertices = level.Vertices();
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        const WadLineDef& line = level.LineDefs()[i];
        const WadVertex& a = vertices[line.start];
        const WadVertex& b = vertices[line.end];
        lines[i] = {a.x, a.y, b.x, b.y};
    }
    return lines;
}

Blockmap BuildBlockmap(const std::vector<BlockmapLine>& lines) {
    // Line numbers are 16-bit words, 0xFFFF ending a list.
    if (lines.size() > 0xFFFF) return {{}, BlockmapFit::TooLarge};
    Grid grid{0, 0, 1, 1};
    if (!lines.empty()) {
        int32_t x0 = lines[0].x1, y0 = lines[0].y1, x1 = x0, y1 = y0;
        for (const BlockmapLine& l : lines) {
            x0 = std::min({x0, l.x1, l.x2});
            y0 = std::min({y0, l.y1, l.y2});
            x1 = std::max({x1, l.x1, l.x2});
            y1 = std::max({y1, l.y1, l.y2});
        }
        grid = {x0, y0, (x1 - x0) / kBlockSize + 1, (y1 - y0) / kBlockSize + 1};
    }
    size_t blocks = static_cast<size_t>(grid.columns) * static_cast<size_t>(grid.rows);

    // Two passes over the lines: count per block, then fill in line order,
    // which keeps each list ascending.
    std::vector<uint32_t> start(blocks + 1, 0);
    for (const BlockmapLine& line : lines) ForEachBlock(grid, line, [&](int32_t b) { ++start[b + 1]; });
    for (size_t b = 0; b < blocks; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> members(start[blocks]);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < lines.size(); ++i)
        ForEachBlock(grid, lines[i], [&](int32_t b) { members[fill[b]++] = i; });

    Blockmap result;
    std::vector<uint16_t>& words = result.words;
    words.reserve(4 + blocks * 2 + members.size());
    words.push_back(static_cast<uint16_t>(grid.x0));
    words.push_back(static_cast<uint16_t>(grid.y0));
    words.push_back(static_cast<uint16_t>(grid.columns));
    words.push_back(static_cast<uint16_t>(grid.rows));
    size_t offsets = words.size();
    words.resize(offsets + blocks);

    // A list's first block, found by the list's hash; equal lists share the
    // first one's words.
    std::unordered_multimap<uint64_t, uint32_t> seen;
    size_t largestOffset = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const uint32_t* begin = members.data() + start[b];
        const uint32_t* end = members.data() + start[b + 1];
        uint64_t hash = HashList(begin, end);
        size_t offset = 0;
        auto range = seen.equal_range(hash);
        for (auto it = range.first; it != range.second && offset == 0; ++it) {
            const uint32_t* other = members.data() + start[it->second];
            const uint32_t* otherEnd = members.data() + start[it->second + 1];
            if (std::equal(begin, end, other, otherEnd)) offset = words[offsets + it->second];
        }
        if (offset == 0) {
            offset = words.size();
            if (offset > 0xFFFF) {
                result.words.clear();
                result.fit = BlockmapFit::TooLarge;
                return result;
            }
            seen.emplace(hash, static_cast<uint32_t>(b));
            words.push_back(0);
            for (const uint32_t* p = begin; p != end; ++p) words.push_back(static_cast<uint16_t>(*p));
            words.push_back(0xFFFF);
        }
        words[offsets + b] = static_cast<uint16_t>(offset);
        largestOffset = std::max(largestOffset, offset);
    }
    result.fit = largestOffset > 0x7FFF ? BlockmapFit::BeyondVanilla : BlockmapFit::Vanilla;
    return result;
}

} // namespace quorbit
