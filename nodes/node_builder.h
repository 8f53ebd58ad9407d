// The node builder: one object per run of builds, its entry points and its stages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "level/level.h"
#include "level/level_update.h"
#include "level/polyobjects.h"
#include "nodes/build_progress.h"
#include "nodes/builder_state.h"
#include "nodes/built_tree.h"
#include "nodes/count_helpers.h"
#include "nodes/side_count.h"
#include "wad/wad_format.h"

// The tests' way to the builder's stages (tests/fixtures/builder_access.h).
class NodeBuilderAccess;

namespace quorbit {

// A level that cannot be represented in the 16-bit record fields; the level is
// left unchanged and the run goes on.
class BuildRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A fault the builder cannot go on from (a full vertex pool, a division on a
// seg's own end): the run ends at once, nothing is saved. The text is the
// message as the user sees it, line breaks included.
class BuildFatal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the seg's line meets the partition line; det 0 when they are parallel.
struct Crossing {
    double x, y, det;
};

// Builds the BSP of one level at a time. Its arenas, tables and scratch are
// kept from one build to the next, so a run uses one builder for all its
// levels (one per thread when levels are built side by side).
class NodeBuilder {
public:
    // Progress goes to `progress`, which must outlive the builder; the
    // default shows nothing.
    NodeBuilder();
    explicit NodeBuilder(BuildProgress& progress);
    NodeBuilder(const NodeBuilder&) = delete;
    NodeBuilder& operator=(const NodeBuilder&) = delete;
    // Where the following builds show their progress.
    void SetProgress(BuildProgress& shown) { progress = &shown; }
    // Threads the partition choice of large sets may count on beside this
    // one (none by default); the choice is the same with them or without.
    void SetCountHelpers(CountHelpers* helpers) { countHelpers = helpers; }
    CountHelpers* Helpers() const { return countHelpers; }

    // Rebuilds the level's BSP; the results stay in the builder until exported.
    // A partition that would divide a seg facing one of the polyobject sectors
    // is passed over while any other remains.
    void BuildNodes(Level& level, const std::vector<PolyobjectContainer>& containers = {});
    // The polyobject sectors the last build had to divide, as sentences.
    const std::vector<std::string>& Warnings() const { return state.warnings; }

    // Counts of the last build.
    int32_t BuiltNodeCount() const { return state.nodeCount; }
    int32_t BuiltSegCount() const { return state.segTotal; }
    int32_t BuiltSubsectorCount() const { return state.subsectorCount; }

    // The result of the last build, in no output format (formats/ writes
    // it); taken once per build.
    BuiltTree TakeTree();
    // Drops the build run and the vertex pool: what a failed build left.
    void ResetBuildState();

private:
    // The tests and benchmarks drive the stages one by one through it
    // (tests/fixtures/builder_access.h).
    friend class ::NodeBuilderAccess;
    struct Choice;
    // The walks of the seg division (nodes/division.cpp).
    struct Division;
    // The aliases founded so far (nodes/aliases.cpp).
    class AliasIndex;

    // The vertices of the pool in use, and their count.
    LumpBuffer TakeVertexPool(int32_t* count);

    // Compaction, pool, segs and side info: everything before the tree.
    BuildSeg* PrepareBuild(Level& level, int32_t* segCount);
    // With room for twice the vertices, or for `capacity` of them.
    void FillVertexPool(const WadVertex* vertices, int32_t count);
    void FillVertexPool(const WadVertex* vertices, int32_t count, int32_t capacity);
    int32_t AddVertex(int32_t x, int32_t y);
    WadVertex& PoolVertex(int32_t index) const { return state.PoolVertex(index); }

    // Segs and the seg ring.
    BuildSeg* CreateSegs(const Level& level, int32_t* segCount);
    BuildSeg* NewSeg();
    bool IsZeroLength(const BuildSeg* seg) const;

    // Partition line and side test.
    // The partition along the seg.
    Partition PartitionOf(const BuildSeg* seg) const;
    // The same from the seg's alias entry and end points, already at hand.
    Partition PartitionOf(const BuildSeg* seg, const LineAlias* alias, WadVertex start, WadVertex end) const;
    // The candidate's, filled in place: the count loop cannot afford a fresh one per candidate.
    void FillPartitionOf(Partition& p, const Candidate& candidate) const;
    // Seg by seg, plainly: the build counts and divides through faster
    // twins; this stays as the rule the tests hold them to.
    int32_t ClassifySeg(const Partition& p, const BuildSeg* seg) const;
    int64_t NearPointSide(const Partition& p, const BuildSeg* seg, const WadVertex& point, int64_t cross) const;

    // Line aliases.
    std::vector<int32_t> GetLineDefAliases(const Level& level);
    // Whether `other` lies on `p`, the partition along `seg`.
    bool IsColinear(const Partition& p, const BuildSeg* seg, const BuildSeg* other) const;

    // Side info.
    void CreateSideInfo(const Level& level);

    // Side counts of a seg set against candidate partitions, from a copy of
    // the set laid out for the count.
    // Copies the set (first seg and count - 1 more along the list) into the
    // count's scratch arrays, grouped by sector. Valid until the next gather.
    // (The build gathers with candidates; this form serves the count's tests.)
    void GatherSegSet(const BuildSeg* first, int32_t count);
    // GatherSegSet that also lists the set's candidates in list order, from the
    // same walk, and returns how many; the vector only grows, so entries past
    // that are stale.
    int32_t GatherSegSet(BuildSeg* first, int32_t count, std::vector<Candidate>& candidates);
    // The same into the builder's candidates; for the right child of the
    // set divided last (`parentLast`: no set was gathered since), from
    // that set's layout where that can be done.
    int32_t GatherChildSegSet(BuildSeg* first, int32_t count, uint32_t parent, int32_t side, bool parentLast);
    // The segs of the set as the last gather met them, in list order, with one
    // more entry past the last.
    BuildSeg* const* GatheredOrder() const;
    // Counts the gathered set against the partition, as ClassifySeg would seg
    // by seg. With a splitLimit of 0 or more, gives up as soon as more segs
    // than that are split. With keepWhole, also finds dividesContainer.
    // With `splits`, also where it met its first splits.
    SideCounts CountSides(const Partition& p, int32_t splitLimit, bool keepWhole = false,
                          SplitChunks* splits = nullptr) const;

    // Partition selection: the partition chosen (its seg none when none
    // was), and how the set falls against it.
    Partition SelectPartition(BuildSeg* first, int32_t count, int32_t* left, int32_t* right, int32_t* split);

    // Seg division.
    // With boxes given, also fills them as ComputeSegBox would from the two runs.
    // The build separates the listed set; this walk of the ring is the
    // plain form its tests compare it with.
    BuildSeg* SeparateSegs(const Partition& p, BuildSeg** first, int32_t count, WadBox* rightBox = nullptr,
                           WadBox* leftBox = nullptr);
    // The same with the set's segs given in list order, count + 1 entries (the
    // last one is never followed).
    BuildSeg* SeparateListedSegs(const Partition& p, BuildSeg** first, int32_t count, BuildSeg* const* order,
                                 WadBox* rightBox, WadBox* leftBox);
    BuildSeg* DivideSeg(const Partition& p, BuildSeg* seg);
    // The division's note that rounding may put the seg's ends off its line.
    void DoubtLineOf(const BuildSeg* seg) {
        auto line = static_cast<size_t>(seg->linedef);
        if (line < state.lineInDoubt.size()) state.lineInDoubt[line] = 1;
    }

    // Node tree.
    // Returns the subtree's root: its node number, or its subsector's | kLeafBit.
    uint32_t BuildSubtree(BuildSeg* first, int32_t count);
    // Divides the set at the node, or leaves it a leaf (none returned); `alias`
    // gets the alias of the partition that divided it.
    BuildSeg* SplitSegSet(BuildNode* node, BuildSeg** first, int32_t count, int32_t* left, int32_t* right,
                          int32_t* alias);
    // A node along `stray`'s line with the stray alone on its back; the
    // set's other segs are its front run.
    BuildSeg* ShoveBehind(BuildNode* node, BuildSeg** first, int32_t count, BuildSeg* stray, int32_t* left,
                          int32_t* right);
    // The plain box of a run, the rule the boxes the separation fills are tested against.
    void ComputeSegBox(WadBox* box, const BuildSeg* first, int32_t count) const;
    int32_t AddSubsector(int32_t segCount);
    // Each leaf's segs turned to lead with its sector's (see leaf_order.h).
    void OrderLeafSegs(const std::vector<uint8_t>& selfReferencing);
    // Opens the seg ring for the export, which walks the segs to their end.
    void OpenSegRing();

    // Views of the working state, and settings of it, for the stages and their tests.
    const LineAlias& AliasOf(int32_t line) const { return state.lineAlias[line]; }
    // Linedef i is alias i, not reversed; flag arrays zeroed; no sector boxes.
    void GiveEachLineItsAlias(int32_t lineCount);
    // The side codes of whole sectors, when no table holds them: where they
    // are found from, and a memo of them for the divisions.
    const SideCodeSource& SideCodes() const { return state.sides; }
    SideCodeMemo& SideMemo() { return state.sideMemo; }
    // Whether the build under way mends leaves.
    bool MendsLeaves() const { return state.mendLeaves; }
    // The side code of every sector against an alias line (-1, 0, +1, or 2
    // for a table code stored as 2), empty without codes; and all aliases'
    // rows, one after another.
    std::vector<int8_t> SideInfoRow(int32_t alias) const;
    std::vector<int8_t> SideInfoTable() const;
    int32_t SideInfoSectors() const { return state.sideInfo ? state.sectorCount : state.sides.sectorCount; }
    // A table of AliasCount() rows of `sectorCount` codes, stored in their low two bits.
    void SetSideInfo(int32_t sectorCount, const int8_t* codes);
    // Sector boxes for the codes, and the line of each alias (AliasCount()
    // pairs of ends), in place of those a level gives; no table.
    void SetSideCodeSource(const std::vector<WadBox>& boxes, const std::vector<WadVertex>& aliasEnds);

    void BuildLevel(Level& level, const std::vector<PolyobjectContainer>& containers);
    // The tree's counts, records and seg ring emptied; the level's tables kept.
    void ClearTree();
    // The segs made afresh and the tree's state cleared, for a second build
    // of the level under the mending rules.
    BuildSeg* RestartTree(Level& level, int32_t* segCount);
    // The level's tables (aliases, side codes), once its tree is built.
    void ReleaseTables();
    // The partition choice's arrays, once no gather follows.
    void ReleaseGatherScratch();
    // With keepWhole, candidates that divide a polyobject sector's seg are
    // passed over, and `passedOver` says whether any was.
    Choice ChooseAmong(BuildSeg* first, int32_t count, int32_t found, bool keepWhole, bool& passedOver);
    Choice ChoosePartition(const Candidate* candidates, int32_t found, int32_t count, bool keepWhole,
                           bool& passedOver);
    Choice ChooseLinePartition(BuildSeg* first, int32_t count, bool keepWhole, bool& passedOver);
    // An alias's split witnesses (see BuilderState::splitWitness).
    SplitWitnesses& WitnessesOf(int32_t alias);
    // Whether more than `limit` of the witnesses are still in the set and still split.
    bool StillSplitsMore(const Partition& p, const SplitWitnesses& witnesses, int32_t limit) const;
    // The same from what the witnesses remember alone: 1 or 0 when that
    // answers, -1 when a side test must.
    int32_t KnownToSplitMore(const Candidate& c, const SplitWitnesses& witnesses, int32_t limit) const;
    // The first split segs a count of the candidate noted, as its witnesses.
    void RememberSplits(const SplitChunks& splits, const Candidate& c, SplitWitnesses& witnesses) const;
    // Counts carried to a child (nodes/count_memo.cpp). The side a fast
    // count gives the seg with those ends (the side codes, then its ends).
    int32_t CountedSide(const Partition& p, const BuildSeg* seg, int32_t start, int32_t end) const;
    // Keeps a count of this choice's that is exact.
    void KeepCounts(const Candidate& c, const SideCounts& counts);
    // The candidate's counts carried from the parent set, when there are.
    bool CarriedCounts(const Candidate& c, SideCounts& counts) const;
    // After the division of the set just chosen for: its exact counts made
    // those of its larger child, when few segs left that child.
    // `split` is the winner's split count.
    void CarryCounts(const Partition& chosen, int32_t split, BuildSeg* rightFirst, int32_t right, BuildSeg* leftRun,
                     int32_t left);
    void Score(Choice& choice, int32_t& bestScore, const Partition& p, BuildSeg* candidate, bool keepWhole,
               bool& passedOver) const;
    // The gathered set counted seg by seg with ClassifySeg, as a mending
    // build counts its winners (the fast counts know nothing of aliases).
    SideCounts CountSidesPlainly(const Partition& p) const;
    // Whether an end of the seg lies within a unit of the partition, off
    // it, where the side test counts it as on the line.
    bool Grazes(const Partition& p, const BuildSeg* seg) const;
    void ScoreCounts(Choice& choice, int32_t& bestScore, BuildSeg* candidate, const SideCounts& counts,
                     bool& passedOver) const;
    void WarnOfDividedContainers(const Partition& p, int32_t count);
    Choice Mended(Choice choice, BuildSeg* first, int32_t count, int32_t found, bool keepWhole);

    BuilderState state;
    BuildProgress silent; // what the default shows: nothing
    BuildProgress* progress;
    CountHelpers* countHelpers = nullptr;
};

} // namespace quorbit
