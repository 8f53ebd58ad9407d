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

NodeBuilder::NodeBuilder() : progress(&silent) { ResetBuildState(); }

NodeBuilder::NodeBuilder(BuildProgress& shown) : progress(&shown) { ResetBuildState(); }

void NodeBuilder::ClearTree() {
    builder.nodeCount = 0;
    builder.subsectorCount = 0;
    builder.segTotal = 0;
    builder.firstLeaf = nullptr;
    builder.firstLeafSeg = nullptr;
    builder.subsectorHead = nullptr;
    builder.segList.next = builder.segList.prev = &builder.segList;
    builder.partition = Partition{};
    builder.segRecords.Reset();
    builder.nodeRecords.Reset();
    builder.subsectorRecords.Reset();
    builder.warnings.clear();
    builder.warnedSides.clear();
}

void NodeBuilder::ResetBuildState() {
    ClearTree();
    builder.lineAlias.reset();
    builder.aliasCount = 0;
    builder.sideInfo = nullptr;
    builder.sectorCount = 0;
    builder.sideRowBytes = 0;
    builder.sides.sectorCount = 0;
    builder.aliasUsed.reset();
    builder.aliasTried.reset();
    builder.aliasListed.reset();
    builder.pool = VertexPool{};
    builder.containerOf.clear();
    builder.sectorLook.clear();
    builder.selfReferencing.clear();
    builder.lineInDoubt.clear();
    builder.lineDefs = nullptr;
    // A gather cut short leaves its sector slots marked.
    std::fill(builder.scratch.groupOfSlot.begin(), builder.scratch.groupOfSlot.end(), 0);
}

BuildSeg* NodeBuilder::PrepareBuild(Level& level, int32_t* segCount) {
    // A text level's nodes name TEXTMAP's vertices by their place in it, so
    // none may go.
    if (!level.textFormat) level.CompactVertices();
    FillVertexPool(level.Vertices(), static_cast<int32_t>(level.vertexCount));
    progress->ShowStatus("Creating SEGS ... ");
    builder.lineDefs = level.LineDefs();
    BuildSeg* head = CreateSegs(level, segCount);
    CreateSideInfo(level);
    builder.sectorLook = SectorLooks(level);
    builder.selfReferencing = SelfReferencingLines(level);
    builder.lineInDoubt.assign(level.lineDefCount, 0);
    return head;
}

void RefuseTooMany(const char* records, int32_t limit) {
    throw BuildRefused("the level needs more than " + std::to_string(limit) + " " + records +
                       ", beyond what even the extended format can number");
}

void NodeBuilder::ReleaseTables() {
    builder.sideInfo = nullptr;
    builder.sides = SideCodeSource{};
    builder.lineAlias.reset();
    builder.aliasTried.reset();
    builder.aliasListed.reset();
    builder.aliasUsed.reset();
}

void NodeBuilder::BuildLevel(Level& level, const std::vector<PolyobjectContainer>& containers) {
    int32_t segCount = 0;
    BuildSeg* head = PrepareBuild(level, &segCount);
    for (const PolyobjectContainer& c : containers) {
        if (c.sector < 0 || static_cast<uint32_t>(c.sector) >= level.sectorCount) continue;
        builder.containerOf.resize(level.sectorCount, 0);
        int32_t& first = builder.containerOf[static_cast<size_t>(c.sector)];
        if (first == 0) first = c.number + 1;
    }

    progress->ShowStatus("Creating NODES ... ");
    BuildSubtree(nullptr, head, segCount);
    OrderLeafSegs(builder.selfReferencing);
    if (!builder.mendLeaves && LeafReachesAnotherSector(builder, level)) {
        // Only a level whose tree needs it is built the mending way, so
        // every other level keeps the tree it always had.
        builder.mendLeaves = true;
        head = RestartTree(level, &segCount);
        BuildSubtree(nullptr, head, segCount);
        OrderLeafSegs(builder.selfReferencing);
    }

    progress->ShowStatus("Cleaning up ... ");
    ReleaseTables();
    OpenSegRing();
    builder.mended = builder.mendLeaves;
    builder.mendLeaves = builder.mendAlways;
}

BuildSeg* NodeBuilder::RestartTree(Level& level, int32_t* segCount) {
    // The aliases and side codes hang on the level's lines alone: kept.
    ClearTree();
    FillVertexPool(level.Vertices(), static_cast<int32_t>(level.vertexCount));
    return CreateSegs(level, segCount);
}

void NodeBuilder::OrderLeafSegs(const std::vector<uint8_t>& selfReferencing) {
    ::OrderLeafSegs(builder, selfReferencing);
}

void NodeBuilder::OpenSegRing() {
    BuildSeg* sentinel = &builder.segList;
    if (sentinel->next != sentinel) {
        sentinel->next->prev = nullptr;
        sentinel->prev->next = nullptr;
    }
}

void NodeBuilder::BuildNodes(Level& level, const std::vector<PolyobjectContainer>& containers) {
    ResetBuildState();
    builder.mendLeaves = builder.mendAlways;
    builder.mended = false;
    try {
        BuildLevel(level, containers);
    } catch (...) {
        builder.mendLeaves = builder.mendAlways;
        // Nothing of a refused level (or one that ran out of memory, or hit
        // a fatal fault) may reach the exports.
        ResetBuildState();
        throw;
    }
}

void NodeBuilder::GiveEachLineItsAlias(int32_t lineCount) {
    builder.lineAlias.reset(new LineAlias[static_cast<size_t>(lineCount)]);
    for (int32_t i = 0; i < lineCount; ++i) builder.lineAlias[i] = {i, 0};
    builder.aliasCount = lineCount;
    builder.aliasUsed.reset(new uint8_t[static_cast<size_t>(lineCount)]());
    builder.aliasTried.reset(new uint8_t[static_cast<size_t>(lineCount)]());
    builder.aliasListed.reset(new uint32_t[static_cast<size_t>(lineCount)]());
    builder.gatherNumber = 0;
    builder.sideInfo = nullptr;
    builder.sides = SideCodeSource{};
}

std::vector<int8_t> NodeBuilder::SideInfoRow(int32_t alias) const {
    std::vector<int8_t> row;
    if (builder.sideInfo) {
        const uint8_t* packed = builder.sideInfo + static_cast<size_t>(alias) * builder.sideRowBytes;
        for (int32_t s = 0; s < builder.sectorCount; ++s) {
            uint32_t bits = SideCodeBits(packed, s);
            row.push_back(static_cast<int8_t>(bits & 1 ? SideOfCodeBits(bits) : bits == 0 ? 0 : 2));
        }
        return row;
    }
    const SideCodeSource& source = builder.sides;
    Partition line = source.sectorCount > 0 ? AliasLine(source, alias) : Partition{};
    for (int32_t s = 0; s < source.sectorCount; ++s) row.push_back(SideCode(source, line, s));
    return row;
}

std::vector<int8_t> NodeBuilder::SideInfoTable() const {
    std::vector<int8_t> table;
    for (int32_t a = 0; SideInfoSectors() > 0 && a < builder.aliasCount; ++a) {
        std::vector<int8_t> row = SideInfoRow(a);
        table.insert(table.end(), row.begin(), row.end());
    }
    return table;
}

void NodeBuilder::SetSideInfo(int32_t sectorCount, const int8_t* codes) {
    builder.sides = SideCodeSource{};
    builder.sectorCount = sectorCount;
    builder.sideRowBytes = (static_cast<size_t>(sectorCount) + 3) / 4;
    size_t bytes = static_cast<size_t>(builder.aliasCount) * builder.sideRowBytes;
    builder.sideInfo = builder.SideTable(bytes);
    std::memset(builder.sideInfo, 0, bytes);
    for (int32_t a = 0; a < builder.aliasCount; ++a) {
        uint8_t* packed = builder.sideInfo + static_cast<size_t>(a) * builder.sideRowBytes;
        for (int32_t s = 0; s < sectorCount; ++s)
            packed[s >> 2] |= static_cast<uint8_t>(
                (codes[static_cast<size_t>(a) * static_cast<size_t>(sectorCount) + static_cast<size_t>(s)] & 3)
                << ((s & 3) * 2));
    }
}

void NodeBuilder::SetSideCodeSource(const std::vector<WadBox>& boxes, const std::vector<WadVertex>& aliasEnds) {
    builder.sideInfo = nullptr;
    SideCodeSource& source = builder.sides;
    size_t count = boxes.size();
    source.boxes = boxes;
    source.holderFirst.assign(1, 0);
    source.holders.clear();
    for (size_t t = 0; t < count; ++t) {
        for (size_t s = 0; s < count; ++s)
            if (s != t && Holds(boxes[s], boxes[t])) source.holders.push_back(static_cast<int32_t>(s));
        source.holderFirst.push_back(static_cast<int32_t>(source.holders.size()));
    }
    source.aliasEnds = aliasEnds;
    MeasureAliasLines(source);
    source.sectorCount = static_cast<int32_t>(count);
}

void NodeBuilder::SetBuiltCounts(int32_t nodes, int32_t subsectors, int32_t segs) {
    builder.nodeCount = nodes;
    builder.subsectorCount = subsectors;
    builder.segTotal = segs;
}
