// The BLOCKMAP against a brute-force reference: every block tested against
// every line, on synthetic lines that lie along block edges and through block
// corners, and on the real levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "level/blockmap.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

using Lines = std::vector<BlockmapLine>;

int64_t Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// Whether the closed segment meets the closed square: their boxes overlap
// and the square's corners do not all lie strictly on one side of the line.
bool Touches(const BlockmapLine& l, int64_t x0, int64_t y0) {
    int64_t x1 = x0 + kBlockSize, y1 = y0 + kBlockSize;
    if (std::max(l.x1, l.x2) < x0 || std::min(l.x1, l.x2) > x1) return false;
    if (std::max(l.y1, l.y2) < y0 || std::min(l.y1, l.y2) > y1) return false;
    int positive = 0, negative = 0;
    for (auto [px, py] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}) {
        int64_t side = Cross(l.x1, l.y1, l.x2, l.y2, px, py);
        positive += side > 0;
        negative += side < 0;
    }
    return positive < 4 && negative < 4;
}

struct Parsed {
    int16_t x0, y0, columns, rows;
    std::vector<std::vector<uint32_t>> lists; // per block, row by row
    std::set<uint16_t> offsets;
};

// Reads the lump the way an engine does, checking every list's framing.
Parsed Parse(const std::vector<uint16_t>& w) {
    Parsed p{};
    EXPECT_GE(w.size(), 4u);
    if (w.size() < 4) return p;
    p.x0 = static_cast<int16_t>(w[0]);
    p.y0 = static_cast<int16_t>(w[1]);
    p.columns = static_cast<int16_t>(w[2]);
    p.rows = static_cast<int16_t>(w[3]);
    size_t blocks = static_cast<size_t>(p.columns) * static_cast<size_t>(p.rows);
    EXPECT_GE(w.size(), 4 + blocks);
    for (size_t b = 0; b < blocks && 4 + b < w.size(); ++b) {
        size_t at = w[4 + b];
        p.offsets.insert(w[4 + b]);
        EXPECT_GE(at, 4 + blocks);
        EXPECT_LT(at, w.size());
        if (at >= w.size()) return p;
        EXPECT_EQ(w[at], 0) << "block " << b;
        std::vector<uint32_t> list;
        for (++at; at < w.size() && w[at] != 0xFFFF; ++at) list.push_back(w[at]);
        EXPECT_LT(at, w.size()) << "block " << b << " has no end";
        p.lists.push_back(list);
    }
    return p;
}

// The whole check: header from the lines' ends, every block's list equal to
// the reference, identical lists shared, and the same words on a rebuild.
void ExpectMatchesReference(const Lines& lines) {
    Blockmap built = BuildBlockmap(lines);
    ASSERT_EQ(built.fit, BlockmapFit::Vanilla);
    Parsed p = Parse(built.words);
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const BlockmapLine& l : lines) {
        minX = std::min({minX, l.x1, l.x2});
        minY = std::min({minY, l.y1, l.y2});
        maxX = std::max({maxX, l.x1, l.x2});
        maxY = std::max({maxY, l.y1, l.y2});
    }
    EXPECT_EQ(p.x0, minX);
    EXPECT_EQ(p.y0, minY);
    EXPECT_EQ(p.columns, (maxX - minX) / kBlockSize + 1);
    EXPECT_EQ(p.rows, (maxY - minY) / kBlockSize + 1);
    ASSERT_EQ(p.lists.size(), static_cast<size_t>(p.columns) * static_cast<size_t>(p.rows));

    std::set<std::vector<uint32_t>> distinct;
    for (int32_t r = 0; r < p.rows; ++r) {
        for (int32_t c = 0; c < p.columns; ++c) {
            std::vector<uint32_t> want;
            for (uint32_t i = 0; i < lines.size(); ++i)
                if (Touches(lines[i], p.x0 + int64_t{c} * kBlockSize, p.y0 + int64_t{r} * kBlockSize))
                    want.push_back(i);
            const std::vector<uint32_t>& got = p.lists[static_cast<size_t>(r) * p.columns + c];
            ASSERT_EQ(got, want) << "block column " << c << " row " << r;
            distinct.insert(got);
        }
    }
    EXPECT_EQ(p.offsets.size(), distinct.size()) << "identical lists are not shared";
    EXPECT_EQ(BuildBlockmap(lines).words, built.words);
}

// A fixed pseudo-random sequence, so the lines are the same on every run.
uint32_t Next(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

} // namespace

TEST(Blockmap, MatchesTheBruteForceReference) {
    Lines edges = {{0, 0, 384, 0},     {128, 0, 128, 300}, {0, 256, 384, 256},
                   {256, 40, 256, 40}, {384, 0, 384, 384}, {0, 128, 100, 128}};
    Lines corners = {{0, 0, 512, 512}, {0, 512, 512, 0}, {128, 0, 0, 128}, {0, 256, 256, 512}, {64, 0, 320, 256}};
    Lines singleColumn = {{-500, -40, -500, 700}, {-500, 700, -500, 900}, {-500, 256, -500, -40}};
    Lines odd = {{-32768, -32768, -32000, -31000},
                 {-32768, -31000, -31001, -32768},
                 {-31001, -32768, -32768, -32768},
                 {-31999, -31201, -31873, -31327},
                 {-31873, -31327, -31745, -31200}};
    Lines random;
    uint32_t state = 7;
    for (int i = 0; i < 400; ++i) {
        auto coordinate = [&] { return static_cast<int32_t>(Next(state) % 2049) - 1024; };
        // Some ends on the block grid, so edges and corners are hit often.
        auto onGrid = [&] { return static_cast<int32_t>(Next(state) % 17) * 128 - 1024; };
        bool grid = Next(state) % 3 == 0;
        random.push_back(grid ? BlockmapLine{onGrid(), onGrid(), onGrid(), onGrid()}
                              : BlockmapLine{coordinate(), coordinate(), coordinate(), coordinate()});
    }
    const struct {
        const char* what;
        Lines lines;
    } cases[] = {
        {"lines along block edges", edges},         {"diagonals through block corners", corners},
        {"a level one vertex wide", singleColumn},  {"near the lowest coordinates", odd},
        {"random lines, many on the grid", random}, {"one point", {{5, 5, 5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectMatchesReference(c.lines);
    }
}

// The rule the reference encodes, spelled out once: a line along a block
// edge is in the blocks on both sides, a diagonal through a corner in all
// four blocks that meet there.
TEST(Blockmap, EdgesAndCornersBelongToEveryBlockTheyTouch) {
    Lines lines = {{0, 0, 256, 256}, {128, 0, 128, 64}};
    Parsed p = Parse(BuildBlockmap(lines).words);
    ASSERT_EQ(p.columns, 3);
    ASSERT_EQ(p.rows, 3);
    auto block = [&](int c, int r) { return p.lists[static_cast<size_t>(r) * 3 + c]; };
    using List = std::vector<uint32_t>;
    EXPECT_EQ(block(0, 0), (List{0, 1}));
    EXPECT_EQ(block(1, 0), (List{0, 1}));
    EXPECT_EQ(block(0, 1), (List{0}));
    EXPECT_EQ(block(1, 1), (List{0}));
    EXPECT_EQ(block(2, 2), (List{0}));
    EXPECT_EQ(block(2, 0), List{});
    EXPECT_EQ(block(0, 2), List{});
}

TEST(Blockmap, OffsetsPastVanillaAreFlaggedAndBeyond16BitsGiveNothing) {
    // Two short lines far apart: 201 by 201 blocks put every list past
    // 32767 words; 512 by 512 blocks leave no 16-bit offset for a list.
    Blockmap beyond = BuildBlockmap({{0, 0, 1, 0}, {25599, 25599, 25600, 25599}});
    EXPECT_EQ(beyond.fit, BlockmapFit::BeyondVanilla);
    EXPECT_FALSE(beyond.words.empty());
    Blockmap tooLarge = BuildBlockmap({{-32768, -32768, -32767, -32768}, {32767, 32767, 32766, 32767}});
    EXPECT_EQ(tooLarge.fit, BlockmapFit::TooLarge);
    EXPECT_TRUE(tooLarge.words.empty());
}

TEST(Blockmap, RealLevelsMatchTheReference) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    OpenedWad wad(shared);
    for (int map = 1; map <= 32; ++map) {
        std::string name = MapName(map);
        SCOPED_TRACE(name);
        Level level(name.c_str(), wad.Chain());
        ASSERT_GT(level.lineDefCount, 0u);
        ExpectMatchesReference(BlockmapLinesOf(level));
    }
}
