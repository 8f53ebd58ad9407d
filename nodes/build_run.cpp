// The build run of one level: compaction, pool, segs, side info, tree, clean-up.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nodes/builder_internal.h"
#include "nodes/leaf_order.h"
#include "nodes/leaf_sectors.h"
#include "nodes/node_builder.h"
#include "nodes/side_codes.h"

namespace quorbit {

// Takes one level from its linedefs to a finished tree. BuildNodes clears the state and BuildLevel
// runs the stages: pool, segs and side info first, then the division of the seg ring, the order of
// the leaf segs and a survey that may call for a second, mending build. The stages hand their
// results on through the shared `state`, and working arrays are let go as stages end. After a
// success the tree stays in `state`; after an exception it is emptied. The methods at the end set
// aliases and side codes directly and read the codes back.
NodeBuilder::NodeBuilder() : progress(&silent) { ResetBuildState(); }

// Only the address of `shown` is kept, so the object must outlive the builds that report to it.
NodeBuilder::NodeBuilder(BuildProgress& shown) : progress(&shown) { ResetBuildState(); }

// Leaves the alias and side tables alone, which RestartTree relies on to build a second tree from
// them.
void NodeBuilder::ClearTree() {
    state.nodeCount = 0;
    state.subsectorCount = 0;
    state.segTotal = 0;
    state.leafFound = false;
    state.openNodes.clear();
    state.firstLeafSeg = nullptr;
    // An empty ring is the sentinel linked to itself. This also closes the ring again after
    // OpenSegRing has cut it.
    state.segList.next = state.segList.prev = &state.segList;
    state.segRecords.Reset();
    state.nodeRecords.Reset();
    state.subsectorRecords.Reset();
    state.warnings.clear();
    state.warnedSides.clear();
}

// Assigns new vectors because clear() would keep their memory.
void NodeBuilder::ReleaseGatherScratch() {
    // Zero-filled sector slots, as a gather wants them.
    state.scratch = SegSetScratch{};
    state.candidates = std::vector<Candidate>();
    state.candidateCounts = std::vector<SideCounts>();
    state.countsNow = std::vector<CountMemo>();
    state.countsCarried = std::vector<CountMemo>();
    state.cuts = std::vector<BuilderState::Cut>();
    state.movedAt = std::vector<int32_t>();
    state.ForgetLastLayout();
}

void NodeBuilder::ResetBuildState() {
    ClearTree();
    state.lineAlias.reset();
    state.aliasCount = 0;
    // Only the pointer goes: sideStorage and its capacity stay, for SideTable to hand out again.
    state.sideInfo = nullptr;
    state.sectorCount = 0;
    state.sideRowBytes = 0;
    // A count of zero is enough to make SideInfoRow treat the source as empty, whatever its arrays
    // still hold.
    state.sides.sectorCount = 0;
    state.aliasUsed.reset();
    state.aliasTried.reset();
    state.aliasListed.reset();
    state.splitWitness.reset();
    state.carriedAt.reset();
    state.aliasSegs.reset();
    state.pool = VertexPool{};
    state.containerOf.clear();
    state.sectorLook.clear();
    state.selfReferencing.clear();
    state.lineInDoubt.clear();
    state.lineDefs = nullptr;
    // A gather cut short leaves its sector slots marked.
    std::fill(state.scratch.groupOfSlot.begin(), state.scratch.groupOfSlot.end(), 0);
}

BuildSeg* NodeBuilder::PrepareBuild(Level& level, int32_t* segCount) {
    // A text level's nodes name TEXTMAP's vertices by their place in it, so
    // none may go.
    if (!level.textFormat) level.CompactVertices();
    // Has to follow the compaction, which renumbers the linedefs' ends to the places the vertices
    // have afterwards.
    FillVertexPool(level.Vertices(), static_cast<int32_t>(level.vertexCount));
    progress->ShowStatus("Creating SEGS ... ");
    // Borrowed, not copied: the level must keep its linedefs in place while the build reads them.
    state.lineDefs = level.LineDefs();
    BuildSeg* head = CreateSegs(level, segCount);
    CreateSideInfo(level);
    state.sectorLook = SectorLooks(level);
    state.selfReferencing = SelfReferencingLines(level);
    state.lineInDoubt.assign(level.lineDefCount, 0);
    return head;
}

void RefuseTooMany(const char* records, int32_t limit) {
    throw BuildRefused("the level needs more than " + std::to_string(limit) + " " + records +
                       ", beyond what even the extended format can number");
}

// Drops sideInfo together with the storage it points into, and zeroes the capacity so that
// SideTable allocates afresh. From here on SideInfoRow returns an empty row.
void NodeBuilder::ReleaseTables() {
    state.sideInfo = nullptr;
    state.sideStorage.reset();
    state.sideCapacity = 0;
    state.sideMemo = SideCodeMemo{};
    state.sides = SideCodeSource{};
    state.lineAlias.reset();
    state.aliasTried.reset();
    state.aliasListed.reset();
    state.splitWitness.reset();
    state.carriedAt.reset();
    state.aliasSegs.reset();
    state.aliasUsed.reset();
}

void NodeBuilder::BuildLevel(Level& level, const std::vector<PolyobjectContainer>& containers) {
    int32_t segCount = 0;
    BuildSeg* head = PrepareBuild(level, &segCount);
    for (const PolyobjectContainer& c : containers) {
        if (c.sector < 0 || static_cast<uint32_t>(c.sector) >= level.sectorCount) continue;
        // Sized only once a container names a sector of this level, so that containerOf otherwise
        // stays empty and no sector is kept whole.
        state.containerOf.resize(level.sectorCount, 0);
        int32_t& first = state.containerOf[static_cast<size_t>(c.sector)];
        // The first container of a sector wins, stored plus one because 0 means none: numbers 4
        // and then 7 in one sector leave 5.
        if (first == 0) first = c.number + 1;
    }

    progress->ShowStatus("Creating NODES ... ");
    BuildSubtree(head, segCount);
    OrderLeafSegs(state.selfReferencing);
    // Each stage's scratch goes when the stage ends, so that a build holds
    // only what its stage works on: the survey and the export go without
    // the partition choice's arrays, the export without the survey's and
    // the side table. Builds side by side add up at the peak.
    ReleaseGatherScratch();
    // A build that already mends skips the survey, so a level is built twice at most.
    const bool reaches = !state.mendLeaves && LeafReachesAnotherSector(state, level);
    state.survey = SurveyScratch{};
    if (reaches) {
        // Only a level whose tree needs it is built the mending way, so
        // every other level keeps the tree it always had.
        state.mendLeaves = true;
        head = RestartTree(level, &segCount);
        BuildSubtree(head, segCount);
        OrderLeafSegs(state.selfReferencing);
        ReleaseGatherScratch();
    }

    progress->ShowStatus("Cleaning up ... ");
    ReleaseTables();
    OpenSegRing();
    // Recorded before the next line puts the flag back to its setting, so one mended level does
    // not make the next one mend.
    state.mended = state.mendLeaves;
    state.mendLeaves = state.mendAlways;
}

BuildSeg* NodeBuilder::RestartTree(Level& level, int32_t* segCount) {
    // The aliases and side codes hang on the level's lines alone: kept. What
    // the witnesses and carried counts know was found under the other rules.
    ClearTree();
    // The witnesses also point at segs of the tree just cleared, so they must be blanked before
    // new segs are made.
    if (state.splitWitness)
        std::fill_n(state.splitWitness.get(), static_cast<size_t>(state.aliasCount), SplitWitnesses{});
    state.ForgetLastLayout();
    // Filled anew because the first tree's divisions may have added vertices. The level was
    // compacted in PrepareBuild, so that step is not repeated.
    FillVertexPool(level.Vertices(), static_cast<int32_t>(level.vertexCount));
    return CreateSegs(level, segCount);
}

void NodeBuilder::OrderLeafSegs(const std::vector<uint8_t>& selfReferencing) {
    // The qualified name is needed: a plain call would find this method, which hides the free
    // function.
    quorbit::OrderLeafSegs(state, selfReferencing);
}

// Turns the ring into a list ending in null both ways, while the sentinel still names its head and
// tail. Walks that stop at the sentinel must be done before this; an empty ring is left as it is.
void NodeBuilder::OpenSegRing() {
    BuildSeg* sentinel = &state.segList;
    if (sentinel->next != sentinel) {
        sentinel->next->prev = nullptr;
        sentinel->prev->next = nullptr;
    }
}

void NodeBuilder::BuildNodes(Level& level, const std::vector<PolyobjectContainer>& containers) {
    ResetBuildState();
    state.mendLeaves = state.mendAlways;
    state.mended = false;
    try {
        BuildLevel(level, containers);
    } catch (...) {
        // An exception may come in the middle of a mending rebuild, and ResetBuildState does not
        // touch this flag.
        state.mendLeaves = state.mendAlways;
        // Nothing of a refused level (or one that ran out of memory, or hit
        // a fatal fault) may reach the exports.
        ResetBuildState();
        throw;
    }
}

// Makes linedef i its own alias i, never reversed, and gives the per-alias arrays zeroed entries.
// Side codes are dropped because their rows are numbered by alias.
void NodeBuilder::GiveEachLineItsAlias(int32_t lineCount) {
    state.lineAlias.reset(new LineAlias[static_cast<size_t>(lineCount)]);
    for (int32_t i = 0; i < lineCount; ++i) state.lineAlias[i] = {i, 0};
    state.aliasCount = lineCount;
    state.aliasUsed.reset(new uint8_t[static_cast<size_t>(lineCount)]());
    state.aliasTried.reset(new uint8_t[static_cast<size_t>(lineCount)]());
    state.aliasListed.reset(new uint32_t[static_cast<size_t>(lineCount)]());
    state.splitWitness.reset(new SplitWitnesses[static_cast<size_t>(lineCount)]());
    state.carriedAt.reset(new int32_t[static_cast<size_t>(lineCount)]());
    state.aliasSegs.reset(new int32_t[static_cast<size_t>(lineCount)]());
    state.ForgetLastLayout();
    state.witnessTries = state.witnessHits = 0;
    // The counters restart together with the zeroed aliasListed: over old stamps, a reused number
    // could make an alias look already listed.
    state.gatherNumber = state.lastGatherNumber = state.setSerial = 0;
    state.sideInfo = nullptr;
    state.sides = SideCodeSource{};
}

std::vector<int8_t> NodeBuilder::SideInfoRow(int32_t alias) const {
    std::vector<int8_t> row;
    if (state.sideInfo) {
        const uint8_t* packed = state.sideInfo + static_cast<size_t>(alias) * state.sideRowBytes;
        for (int32_t s = 0; s < state.sectorCount; ++s) {
            uint32_t bits = SideCodeBits(packed, s);
            // Bits 1 and 3 become +1 and -1, while 0 and 2 come out as themselves.
            row.push_back(static_cast<int8_t>(bits & 1 ? SideOfCodeBits(bits) : bits == 0 ? 0 : 2));
        }
        return row;
    }
    const SideCodeSource& source = state.sides;
    Partition line = source.sectorCount > 0 ? AliasLine(source, alias) : Partition{};
    for (int32_t s = 0; s < source.sectorCount; ++s) row.push_back(SideCode(source, line, s));
    return row;
}

// Row after row, so alias a and sector s lie at a * sectors + s, the layout SetSideInfo takes.
std::vector<int8_t> NodeBuilder::SideInfoTable() const {
    std::vector<int8_t> table;
    for (int32_t a = 0; SideInfoSectors() > 0 && a < state.aliasCount; ++a) {
        std::vector<int8_t> row = SideInfoRow(a);
        table.insert(table.end(), row.begin(), row.end());
    }
    return table;
}

// Needs aliasCount set beforehand, since it gives the number of rows read from `codes`.
void NodeBuilder::SetSideInfo(int32_t sectorCount, const int8_t* codes) {
    state.sides = SideCodeSource{};
    state.sectorCount = sectorCount;
    // Rounded up to whole bytes: 5 sectors take (5 + 3) / 4 = 2.
    state.sideRowBytes = (static_cast<size_t>(sectorCount) + 3) / 4;
    size_t bytes = static_cast<size_t>(state.aliasCount) * state.sideRowBytes;
    state.sideInfo = state.SideTable(bytes);
    // SideTable's bytes are undefined, and the codes below are ORed in.
    std::memset(state.sideInfo, 0, bytes);
    for (int32_t a = 0; a < state.aliasCount; ++a) {
        uint8_t* packed = state.sideInfo + static_cast<size_t>(a) * state.sideRowBytes;
        // A code of -1 masked with 3 becomes 3; for sector 5 it goes into byte 1, shifted left by
        // 2.
        for (int32_t s = 0; s < sectorCount; ++s)
            packed[s >> 2] |= static_cast<uint8_t>(
                (codes[static_cast<size_t>(a) * static_cast<size_t>(sectorCount) + static_cast<size_t>(s)] & 3)
                << ((s & 3) * 2));
    }
}

void NodeBuilder::SetSideCodeSource(const std::vector<WadBox>& boxes, const std::vector<WadVertex>& aliasEnds) {
    // SideInfoRow prefers a table when there is one, so it must go for the boxes to be asked.
    state.sideInfo = nullptr;
    SideCodeSource& source = state.sides;
    size_t count = boxes.size();
    source.boxes = boxes;
    source.holderFirst.assign(1, 0);
    source.holders.clear();
    // Tests each box against all the others, so the time grows with the square of the sector
    // count. If box 0 holds boxes 1 and 2, and box 1 holds box 2, holders is 0, 0, 1 and
    // holderFirst is 0, 0, 1, 3. Two equal boxes hold each other.
    for (size_t t = 0; t < count; ++t) {
        for (size_t s = 0; s < count; ++s)
            if (s != t && Holds(boxes[s], boxes[t])) source.holders.push_back(static_cast<int32_t>(s));
        source.holderFirst.push_back(static_cast<int32_t>(source.holders.size()));
    }
    source.aliasEnds = aliasEnds;
    MeasureAliasLines(source);
    source.sectorCount = static_cast<int32_t>(count);
}

} // namespace quorbit
