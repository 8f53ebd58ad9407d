// Side counts of a gathered seg set: the same as ClassifySeg seg by seg, whatever shortcut decides them.
#include <gtest/gtest.h>

#include <random>

#include "nodes/side_count.h"
#include "tests/fixtures/builder_setup.h"

using namespace quorbit;

using namespace fixture;

namespace {

struct Layout {
    const char* what;
    int spread;    // coordinates within -spread..spread
    int grid;      // and on multiples of this
    int nearLines; // segs made of points close to other segs' lines, one in nearLines
    int sectors;   // 0: no side codes
    bool boxes;    // the codes found from sector boxes rather than given in a table
};

int32_t Clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

// A random set of segs laid out as asked, in sectors of many segs each.
std::vector<BuildSeg*> MakeSet(NodeBuilder& builder, const Layout& layout, int count, std::mt19937& random) {
    NodeBuilderAccess access(builder);
    StartBuilder(builder, {}, 2 * count);
    std::uniform_int_distribution<int> coordinate(-layout.spread / layout.grid, layout.spread / layout.grid);
    std::uniform_int_distribution<int> nudge(-2, 2);
    std::vector<BuildSeg*> segs;
    for (int i = 0; i < count; ++i) {
        int x1 = coordinate(random) * layout.grid, y1 = coordinate(random) * layout.grid;
        int x2 = coordinate(random) * layout.grid, y2 = coordinate(random) * layout.grid;
        if (layout.nearLines && i >= 2 && i % layout.nearLines == 0) {
            // Two points on an earlier seg's line, moved by a unit or two: inside the band or just out.
            const BuildSeg* line = segs[random() % segs.size()];
            WadVertex a = access.PoolVertex(line->start), b = access.PoolVertex(line->end);
            auto along = [&](int t) {
                return std::pair{Clamp16(a.x + int64_t{b.x - a.x} * t / 8 + nudge(random)),
                                 Clamp16(a.y + int64_t{b.y - a.y} * t / 8 + nudge(random))};
            };
            std::tie(x1, y1) = along(static_cast<int>(random() % 17) - 4);
            std::tie(x2, y2) = along(static_cast<int>(random() % 17) - 4);
        }
        int sector = layout.sectors ? static_cast<int>(random() % static_cast<unsigned>(layout.sectors)) : 0;
        segs.push_back(AppendSegAt(builder, x1, y1, x2, y2, i, sector));
    }
    access.GiveEachLineItsAlias(count);
    if (layout.sectors && !layout.boxes) {
        // Codes that need not agree with the geometry: the count must follow them as ClassifySeg does.
        std::vector<int8_t> table(static_cast<size_t>(count * layout.sectors));
        const int8_t codes[] = {1, -1, 0, 0, 0};
        for (int8_t& code : table) code = codes[random() % 5];
        access.SetSideInfo(layout.sectors, table.data());
        for (int i = 0; i < count; i += 3) access.SetAliasOf(i, {i, 1});
    }
    if (layout.sectors && layout.boxes) {
        // Sector boxes that need not hold their segs: the count must follow
        // their codes as ClassifySeg does. Small and large, some nested in
        // others, some equal.
        std::vector<WadBox> boxes;
        std::uniform_int_distribution<int> size(0, layout.spread);
        for (int s = 0; s < layout.sectors; ++s) {
            if (s % 3 == 2) {
                WadBox outer = boxes[static_cast<size_t>(s - 1)];
                boxes.push_back(s % 2 ? outer
                                      : WadBox{.top = static_cast<int16_t>(outer.top - 1),
                                               .bottom = outer.bottom,
                                               .left = static_cast<int16_t>(outer.left + 1),
                                               .right = outer.right});
                continue;
            }
            int x = coordinate(random) * layout.grid, y = coordinate(random) * layout.grid;
            int w = size(random) >> (random() % 6), h = size(random) >> (random() % 6);
            boxes.push_back({.top = static_cast<int16_t>(Clamp16(y + h)),
                             .bottom = static_cast<int16_t>(y),
                             .left = static_cast<int16_t>(x),
                             .right = static_cast<int16_t>(Clamp16(x + w))});
        }
        // Alias lines that are the segs' own, and one in four moved by a unit.
        std::vector<WadVertex> ends;
        for (const BuildSeg* seg : segs) {
            WadVertex a = access.PoolVertex(seg->start), b = access.PoolVertex(seg->end);
            if (ends.size() % 8 == 6) a.y = static_cast<int16_t>(Clamp16(a.y + 1));
            ends.push_back(a);
            ends.push_back(b);
        }
        access.SetSideCodeSource(boxes, ends);
        for (int i = 0; i < count; i += 3) access.SetAliasOf(i, {i, 1});
    }
    return segs;
}

} // namespace

TEST(CountSides, AgreesWithClassifySegForEveryCandidate) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    const Layout layouts[] = {
        {"small grid: axis lines, shared ends, segs along the line", 64, 8, 0, 0, false},
        {"points inside the one-unit band of slanted lines", 2000, 1, 2, 0, false},
        {"the full 16-bit range, lines longer than 16-bit differences", 32767, 1, 3, 0, false},
        {"side-info codes, some partitions reversed", 500, 4, 4, 6, false},
        {"codes from sector boxes, nested and equal ones among them", 500, 4, 4, 12, true},
    };
    std::mt19937 random(7);
    for (const Layout& layout : layouts) {
        for (int round = 0; round < 4; ++round) {
            std::vector<BuildSeg*> segs = MakeSet(builder, layout, 150, random);
            access.GatherSegSet(segs[0], static_cast<int32_t>(segs.size()));
            for (const BuildSeg* candidate : segs) {
                const Partition p = access.PartitionOf(candidate);
                int32_t expected[3] = {0, 0, 0};
                for (const BuildSeg* seg : segs) ++expected[access.ClassifySeg(p, seg) + 1];
                SideCounts counts = access.CountSides(p, -1);
                ASSERT_FALSE(counts.abandoned);
                ASSERT_EQ(counts.left, expected[0]) << layout.what << ", candidate " << candidate->linedef;
                ASSERT_EQ(counts.split, expected[1]) << layout.what << ", candidate " << candidate->linedef;
                ASSERT_EQ(counts.right, expected[2]) << layout.what << ", candidate " << candidate->linedef;
                // Given up exactly when the full count passes the limit.
                EXPECT_EQ(access.CountSides(p, expected[1]).abandoned, false) << layout.what;
                if (expected[1] > 0) {
                    EXPECT_TRUE(access.CountSides(p, expected[1] - 1).abandoned) << layout.what;
                }
            }
        }
    }
}
