// Seg division: the reordering into right and left runs, and the cut of one seg at the partition.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/fatal_text.h"

using namespace fixture;

namespace {

// Right (south), split and left (north) segs against a partition running east along y = 0.
struct Labelled {
    char label;
    // The ends in the seg's own direction. Against y = 0 running east, negative y is right and
    // positive y is left.
    int x1, y1, x2, y2;
};

// Stops before `to`, which must be reachable from `from`: the list is a ring, so the walk would
// otherwise not end. A seg without a label makes names.at throw.
std::string Labels(const std::map<const BuildSeg*, char>& names, const BuildSeg* from, const BuildSeg* to) {
    std::string out;
    for (const BuildSeg* s = from; s != to; s = s->next) out += names.at(s);
    return out;
}

} // namespace

// In the worked example a and d lie left, b and e right, and c crosses. The right run keeps b, c,
// e; each left seg or piece goes ahead of the left ones before it, so a, C, d come out as d, C, a.
TEST(SeparateSegs, RightRunKeepsOrderLeftRunReverses) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    const Labelled a{'a', 10, 5, 20, 5}, b{'b', 10, -5, 20, -5}, c{'c', 30, -5, 30, 5}, d{'d', 40, 5, 50, 5},
        e{'e', 40, -5, 50, -5};
    struct Row {
        const char* what;
        std::vector<Labelled> set;
        std::string order; // the set's stretch afterwards; C is c's left piece
        char first, result;
    } rows[] = {
        {"the worked example", {a, b, c, d, e}, "bcedCa", 'b', 'd'},
        {"a last left seg stays and leads the left run", {a, b, d}, "bda", 'b', 'd'},
        {"a last split seg: its left piece leads the left run", {a, c}, "cCa", 'c', 'C'},
        {"leading left segs move the first seg on", {a, d, b}, "bda", 'b', 'd'},
    };
    // Walked along the list, or given the set's segs in order as the tree build does.
    for (bool listed : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            SCOPED_TRACE(listed ? "listed" : "walked");
            StartBuilder(builder);
            std::map<const BuildSeg*, char> names;
            BuildSeg* partition = AppendSegAt(builder, 0, 0, 100, 0, 0);
            names[partition] = 'P';
            BuildSeg* first = nullptr;
            std::map<int, char> lineNames;
            // Linedef 0 belongs to the partition, so the set's lines count from 1.
            int line = 1;
            for (const Labelled& l : r.set) {
                BuildSeg* seg = AppendSegAt(builder, l.x1, l.y1, l.x2, l.y2, line);
                names[seg] = lineNames[line++] = l.label;
                if (!first) first = seg;
            }
            // It lies right of the partition but outside the count passed on, so it must stay
            // where it is. It also ends the walks over the left run.
            BuildSeg* after = AppendSegAt(builder, 0, -50, 10, -50, line); // follows the set throughout
            names[after] = 'Q';
            // The argument is a number of lines, not the last line: with five segs in the set, Q
            // has linedef 6 and there are seven lines.
            access.GiveEachLineItsAlias(line + 1);
            const Partition p = access.PartitionOf(partition);

            WadBox rightBox, leftBox;
            std::vector<BuildSeg*> order;
            // Gathered before the call, which relinks the segs. The condition lets in one seg more
            // than the set holds, so the last entry is the seg that follows the set.
            for (BuildSeg* s = first; order.size() <= r.set.size(); s = s->next) order.push_back(s);
            int32_t count = static_cast<int32_t>(r.set.size());
            BuildSeg* leftRun = listed
                                    ? access.SeparateListedSegs(p, &first, count, order.data(), &rightBox, &leftBox)
                                    : access.SeparateSegs(p, &first, count, &rightBox, &leftBox);
            // A seg still unnamed was made by a cut. It carries the linedef of the seg it came
            // from, which leads back to that label, here in upper case.
            for (BuildSeg* s : RingOrder(builder))
                if (!names.count(s)) names[s] = static_cast<char>(std::toupper(lineNames.at(s->linedef)));
            // When the set starts with left segs, the seg before it must be linked anew to the
            // first right one, and `first` must move with it.
            EXPECT_EQ(partition->next, first);
            EXPECT_EQ(names.at(first), r.first);
            EXPECT_EQ(names.at(leftRun), r.result);
            EXPECT_EQ(Labels(names, first, after), r.order);
            // The boxes filled on the way are those of the finished runs.
            int32_t rightCount = 0, leftCount = 0;
            for (const BuildSeg* s = first; s != leftRun; s = s->next) ++rightCount;
            for (const BuildSeg* s = leftRun; s != after; s = s->next) ++leftCount;
            // In the worked example c is cut at (30,0), so the right box spans y -5 to 0 and the
            // left box 0 to 5, both x 10 to 50. Boxes taken from the uncut c would reach across
            // the partition.
            WadBox expected;
            access.ComputeSegBox(&expected, first, rightCount);
            EXPECT_EQ(std::memcmp(&rightBox, &expected, sizeof expected), 0);
            access.ComputeSegBox(&expected, leftRun, leftCount);
            EXPECT_EQ(std::memcmp(&leftBox, &expected, sizeof expected), 0);
        }
    }
}

namespace {

// The seg passed in is shortened in place and keeps the right side whichever way it runs, so it
// holds the original start only if that start lay on the right.
struct Cut {
    BuildSeg* seg;   // the right-hand piece afterwards
    BuildSeg* piece; // the new left-hand piece
};

// Divides the seg against the partition, on a pool that may already hold some points.
Cut Divide(NodeBuilder& builder, std::pair<WadVertex, WadVertex> partition, std::pair<WadVertex, WadVertex> seg,
           int16_t offset = 0, const std::vector<WadVertex>& known = {}) {
    NodeBuilderAccess access(builder);
    // The known points enter the pool first, so their indexes are their places in `known`.
    StartBuilder(builder, known);
    BuildSeg* p =
        AppendSegAt(builder, partition.first.x, partition.first.y, partition.second.x, partition.second.y, 0);
    BuildSeg* s = AppendSegAt(builder, seg.first.x, seg.first.y, seg.second.x, seg.second.y, 1);
    s->offset = offset;
    access.GiveEachLineItsAlias(2);
    return {s, access.DivideSeg(access.PartitionOf(p), s)};
}

WadVertex At(NodeBuilder& builder, int16_t index) { return NodeBuilderAccess(builder).PoolVertex(index); }

// Used through EXPECT_TRUE, because EXPECT_EQ compares inside gtest, where lookup does not find an
// operator from this unnamed namespace.
bool operator==(const WadVertex& a, const WadVertex& b) { return a.x == b.x && a.y == b.y; }

std::string Describe(NodeBuilder& builder, const BuildSeg* seg) {
    // At returns a copy; binding it to a const reference keeps it alive to the end of the
    // function.
    const WadVertex& s = At(builder, seg->start);
    const WadVertex& e = At(builder, seg->end);
    std::ostringstream out;
    out << "(" << s.x << "," << s.y << ")-(" << e.x << "," << e.y << ") +" << seg->offset;
    return out.str();
}

} // namespace

// The first row rules out rounding halves to even, which would give 10. The second rules out
// adding a half and rounding down, which would turn -10.5 into -10.
TEST(DivideSeg, RoundsTheCrossingHalfAwayFromZero) {
    NodeBuilder builder;
    const std::pair<WadVertex, WadVertex> east{{0, 0}, {100, 0}};
    struct Row {
        WadVertex s, e, cut;
    } rows[] = {
        {{10, -1}, {11, 1}, {11, 0}},    // 10.5
        {{-10, -1}, {-11, 1}, {-11, 0}}, // -10.5
        {{0, -2}, {1, 3}, {0, 0}},       // 0.4
    };
    for (const Row& r : rows) {
        Cut cut = Divide(builder, east, {r.s, r.e});
        // Each seg starts below y = 0, on the right, so the piece kept in place ends at the cut
        // and the new one starts there, sharing the same pool index.
        EXPECT_TRUE(At(builder, cut.seg->end) == r.cut) << "seg from (" << r.s.x << "," << r.s.y << ")";
        EXPECT_EQ(cut.piece->start, cut.seg->end);
    }
}

// In the first row the far piece starts 10.9 from the seg's start, which truncates to 10 and gives
// 110; measuring to the rounded vertex (11, 0) would give 111. In the second, 20 - 10.9 = 9.1 adds
// 9, and 32765 + 9 = 32774 must not wrap at 32767.
TEST(DivideSeg, PieceFromTheCrossingGrowsByTheTruncatedExactDistance) {
    NodeBuilder builder;
    // The partition meets y = 0 at x = 10.9: the vertex goes to (11, 0), 10.9 from (0, 0).
    const std::pair<WadVertex, WadVertex> steep{{10, -9}, {11, 1}};
    struct Row {
        const char* what;
        std::pair<WadVertex, WadVertex> seg;
        int16_t offset;
        std::string right, left; // the seg passed in and the new piece afterwards
    } rows[] = {
        {"start on the left: the seg passed in is the far piece",
         {{0, 0}, {20, 0}},
         100,
         "(11,0)-(20,0) +110",
         "(0,0)-(11,0) +100"},
        {"start on the right: the new piece is the far piece, 9.1 added beyond 16 bits",
         {{20, 0}, {0, 0}},
         32765,
         "(20,0)-(11,0) +32765",
         "(11,0)-(0,0) +32774"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Cut cut = Divide(builder, steep, r.seg, r.offset);
        EXPECT_EQ(Describe(builder, cut.seg), r.right);
        EXPECT_EQ(Describe(builder, cut.piece), r.left);
        EXPECT_EQ(cut.piece->angle, cut.seg->angle);
        EXPECT_EQ(cut.piece->linedef, cut.seg->linedef);
    }
}

TEST(DivideSeg, ReusesAnExistingVertexAtTheCrossing) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    Cut cut = Divide(builder, {{10, -9}, {11, 1}}, {{0, 0}, {20, 0}}, 0, {{5, 5}, {11, 0}});
    // The seg starts on the left, so the new piece is the one that ends at the crossing. Index 1
    // is the known point (11, 0); a fresh vertex would have got index 6.
    EXPECT_EQ(cut.piece->end, 1);
    EXPECT_EQ(access.VertexCount(), 6) << "the two known points and the four segs' ends, nothing more";
}

// The seg only touches the partition, with its start at (5, 0), so a cut there would leave a piece
// without length. Divide calls DivideSeg directly, with no side test before it to keep such a seg
// away.
TEST(DivideSeg, CrossingOnTheSegsOwnEndIsFatal) {
    NodeBuilder builder;
    EXPECT_EQ(FatalText([&] {
                  Divide(builder, {{0, 0}, {100, 0}}, {{5, 0}, {5, 10}});
              }),
              "\nNODES: End point duplicated in DivideSeg: LineDef #1"
              "\n       Partition: from (0,0) to (100,0)"
              "\n       LineDef: from (5,0) to (5,10) split at (5,0)");
}
