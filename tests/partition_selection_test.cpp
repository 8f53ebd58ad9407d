// Partition selection: scoring, ties, early abandon, used aliases and zero-length candidates.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_setup.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/wad_builder.h"

using namespace fixture;

namespace {

struct Segment {
    int x1, y1, x2, y2;
};

struct Picked {
    int best; // position in the set, -1 for none
    int32_t left, right, split;
    bool operator==(const Picked&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Picked& p) {
    return out << "best " << p.best << " (left " << p.left << ", right " << p.right << ", split " << p.split << ")";
}

// Seg i is linedef i and alias i unless `aliasOf` says otherwise; aliases in
// `used` lie on the current path.
Picked Select(const std::vector<Segment>& set, const std::vector<int>& used = {},
              const std::vector<std::pair<int, int>>& aliasOf = {}) {
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    StartBuilder(builder);
    std::vector<BuildSeg*> segs;
    for (size_t i = 0; i < set.size(); ++i)
        segs.push_back(AppendSegAt(builder, set[i].x1, set[i].y1, set[i].x2, set[i].y2, static_cast<int>(i)));
    access.GiveEachLineItsAlias(static_cast<int>(set.size()));
    for (auto [line, alias] : aliasOf) access.SetAliasOf(line, {alias, 0});
    for (int alias : used) access.SetAliasUsed(alias, true);
    Picked p{-1, 0, 0, 0};
    const Partition best = access.SelectPartition(segs.empty() ? nullptr : segs[0], static_cast<int32_t>(set.size()),
                                                  &p.left, &p.right, &p.split);
    for (size_t i = 0; i < segs.size(); ++i)
        if (segs[i] == best.seg) p.best = static_cast<int>(i);
    if (best.seg) {
        EXPECT_EQ(best.alias, &access.AliasOf(best.seg->linedef)) << "the partition is the best seg's";
        EXPECT_EQ(best.dx, access.PoolVertex(best.seg->end).x - access.PoolVertex(best.seg->start).x);
    }
    return p;
}

} // namespace

TEST(SelectPartition, ScoresAndTies) {
    // a scores -1 (all on its right); b and x each put one seg either side and split one.
    const Segment a{-5, 20, -5, 30}, b{0, 0, 0, 10}, x{-2, 5, 5, 5};
    // c has nothing on its left but splits one: 0, not -1.
    const Segment wallEast{10, 30, 10, 20}, c{0, 0, 0, 10}, across{-5, 5, 5, 5};
    struct Row {
        const char* what;
        std::vector<Segment> set;
        Picked expected;
    } rows[] = {
        {"1 x 1 / 5 = 0 beats -1, the tie keeps the first", {a, b, x}, {1, 1, 1, 1}},
        {"the same tie the other way round", {a, x, b}, {1, 1, 1, 1}},
        {"one side empty with a split scores 0", {wallEast, c, across}, {1, 0, 2, 1}},
        {"every candidate -1: a leaf's counts", {a, {5, 30, 5, 20}}, {0, 0, 2, 0}},
        {"no segs at all", {}, {-1, 0, 0, 0}},
    };
    for (const Row& r : rows) EXPECT_EQ(Select(r.set), r.expected) << r.what;
}

TEST(SelectPartition, AbandonsMoreSplitsOnlyOnceABestScoresZeroOrMore) {
    // b: right 1, left 9, split 1 (score 1). c: right 4, left 5, split 2 (score 2).
    const Segment b{0, 0, 400, 0}, c{500, 10, 500, 20}, x1{450, -10, 550, 10}, x2{400, 30, 600, 30};
    std::vector<Segment> others;
    for (int px : {600, 610, 620, 100, 110, 120, 130}) others.push_back({px, 10, px, 20});
    std::vector<int> used = {2, 3, 4, 5, 6, 7, 8, 9, 10}; // only b and c are candidates

    std::vector<Segment> bFirst = {b, c, x1, x2};
    bFirst.insert(bFirst.end(), others.begin(), others.end());
    EXPECT_EQ(Select(bFirst, used), (Picked{0, 9, 1, 1})) << "c is abandoned at its second split";

    std::vector<Segment> cFirst = {c, b, x1, x2};
    cFirst.insert(cFirst.end(), others.begin(), others.end());
    EXPECT_EQ(Select(cFirst, used), (Picked{0, 5, 4, 2})) << "while the best is -1 c is counted in full";
}

TEST(SelectPartition, UsedAliasesAreNeverTried) {
    const std::vector<Segment> set = {{0, 0, 0, 10}, {-5, 5, 5, 5}, {10, 0, 10, 10}};
    EXPECT_EQ(Select(set, {0, 1, 2}), (Picked{-1, 3, 0, 3}));
}

TEST(SelectPartition, ZeroLengthBestIsChosenAgainWithoutZeroLengthCandidates) {
    // As a partition the point z is tested like a line running south: w right, e left.
    const Segment z{0, 0, 0, 0}, w{-10, 0, -10, 10}, e{10, 0, 10, 10};
    EXPECT_EQ(Select({z, w, e}), (Picked{2, 2, 1, 0})) << "z ties e and comes first, but cannot divide";
    // z shares e's alias: passed over before the alias check, it leaves e to be tried.
    EXPECT_EQ(Select({z, w, e}, {}, {{0, 2}}), (Picked{2, 2, 1, 0}));
    // A set that stays a leaf keeps its zero-length best.
    EXPECT_EQ(Select({z, w}), (Picked{0, 0, 2, 0}));
}

namespace {

// What the shortcuts of the large sets did in a build: candidates given up
// by their witnesses, counts carried to a child, and carried counts that a
// count of their own contradicted.
struct Shortcuts {
    int64_t hits = 0, carried = 0, wrong = 0;
    int64_t childGathers = 0, childGathersWrong = 0;
};

// The lumps a build exports, as bytes, with the split witnesses (and the
// counts carried to a child) from `witnessFromSegs` segs on; with
// `shortcuts`, every carried count is checked.
std::string WitnessedBytes(const LevelLumps& lumps, int32_t witnessFromSegs, uint64_t tableLimit, bool mend,
                           Shortcuts* shortcuts = nullptr) {
    auto level = LevelFromLumps(lumps);
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    access.SetWitnessFromSegs(witnessFromSegs);
    access.SetSideTableLimit(tableLimit);
    access.SetMendLeaves(mend);
    access.SetCheckCarried(shortcuts != nullptr);
    BuiltLumps built = BuildAndExport(builder, *level);
    if (shortcuts)
        *shortcuts = {access.WitnessHits(), access.CarriedHits(), access.CarriedWrong(), access.ChildGathers(),
                      access.ChildGathersWrong()};
    auto bytes = [](const auto& records) {
        const auto* at = reinterpret_cast<const char*>(records.data());
        return std::string(at, records.size() * sizeof(records[0]));
    };
    return bytes(built.vertexes) + "|" + bytes(built.segs) + "|" + bytes(built.subsectors) + "|" + bytes(built.nodes);
}

} // namespace

// A candidate is given up without a count when more of the segs it was seen
// to split than the limit allows are still in the set and still split; and
// a set that lost few segs to its partition takes its candidates' counts
// from its parent's, changed by the segs that left it and the cut ones.
// That must choose exactly what counting chooses: on every set (a threshold
// of 0 also keeps them on levels where they seldom pay), as the program
// runs, and with none, from the table and from the boxes, and with the
// mending rules; and every carried count must be the count itself.
TEST(SelectPartition, CandidatesGivenUpByTheirSplitSegsChooseAsCountsDo) {
    struct Case {
        std::string what;
        LevelLumps lumps;
    };
    std::vector<Case> cases = {
        {"rings", MakeLumps(MakeRings(1500))},
        {"slanted rooms", MakeLumps(MakeSlantedRooms(10, 10))},
        {"strips", MakeLumps(MakeStrips(300))},
        {"rooms on the axes", MakeLumps(MakeSquareRooms(8))},
    };
    std::string shared = SharedWad("freedoom2.wad");
    if (!shared.empty()) {
        OpenedWad copy(shared);
        for (const char* name : {"MAP01", "MAP12", "MAP15", "MAP28"})
            cases.push_back({name, GeometryOf(copy.Archive(), name)});
    }
    int64_t hitsEverywhere = 0, carriedEverywhere = 0, childrenEverywhere = 0;
    for (const Case& c : cases)
        for (uint64_t tableLimit : {uint64_t{1} << 24, uint64_t{0}})
            for (bool mend : {false, true}) {
                SCOPED_TRACE(c.what + (tableLimit ? ", table" : ", from the boxes") + (mend ? ", mending" : ""));
                const std::string counted = WitnessedBytes(c.lumps, INT32_MAX, tableLimit, mend);
                Shortcuts everywhere, asRun;
                EXPECT_EQ(WitnessedBytes(c.lumps, 0, tableLimit, mend, &everywhere), counted);
                EXPECT_EQ(WitnessedBytes(c.lumps, kWitnessFromSegs, tableLimit, mend, &asRun), counted);
                EXPECT_EQ(everywhere.wrong, 0) << "of " << everywhere.carried << " carried counts";
                EXPECT_EQ(asRun.wrong, 0) << "of " << asRun.carried << " carried counts";
                EXPECT_EQ(everywhere.childGathersWrong, 0) << "of " << everywhere.childGathers << " children";
                EXPECT_EQ(asRun.childGathersWrong, 0) << "of " << asRun.childGathers << " children";
                hitsEverywhere += everywhere.hits;
                carriedEverywhere += everywhere.carried + asRun.carried;
                childrenEverywhere += everywhere.childGathers + asRun.childGathers;
            }
    EXPECT_GT(hitsEverywhere, 0) << "no candidate was given up by its split segs: the test shows nothing";
    EXPECT_GT(carriedEverywhere, 0) << "no count was carried to a child: the test shows nothing";
    EXPECT_GT(childrenEverywhere, 0) << "no child was gathered from its parent's layout: the test shows nothing";
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available: only the synthetic levels were built";
}
