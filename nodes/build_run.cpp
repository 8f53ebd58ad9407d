// The build run of one level: compaction, pool, segs, side info, tree, clean-up.
#include <cstdlib>
#include <string>

#include "driver/progress.h"
#include "nodes/builder_internal.h"
#include "nodes/leaf_order.h"
#include "nodes/node_builder.h"

BuilderState builder;

void ResetBuildState() {
    builder.nodeCount = 0;
    builder.subsectorCount = 0;
    builder.segTotal = 0;
    builder.firstLeaf = nullptr;
    builder.firstLeafSeg = nullptr;
    builder.subsectorHead = nullptr;
    builder.segList.next = builder.segList.prev = &builder.segList;
    builder.partition = Partition{};
    builder.lineAlias.reset();
    builder.aliasCount = 0;
    builder.sideInfo.reset();
    builder.sectorCount = 0;
    builder.aliasUsed.reset();
    builder.aliasTried.reset();
    builder.pool = VertexPool{};
    builder.segRecords.Reset();
    builder.nodeRecords.Reset();
    builder.subsectorRecords.Reset();
}

BuildSeg* PrepareBuild(Level& level, int32_t* segCount) {
    level.CompactVertices();
    // Segs number their vertices in signed 16-bit fields.
    if (level.vertexCount > kMaxRecordNumber + 1) RefuseTooMany("vertices", kMaxRecordNumber + 1);
    FillVertexPool(level.Vertices(), static_cast<int32_t>(level.vertexCount));
    ShowStatus("Creating SEGS ... ");
    BuildSeg* head = CreateSegs(level, segCount);
    CreateSideInfo(level);
    return head;
}

namespace {

FatalBuildHandler fatalHandler = nullptr;

} // namespace

void SetFatalBuildHandler(FatalBuildHandler handler) { fatalHandler = handler; }

void EndBuildFatally() {
    if (fatalHandler) fatalHandler();
    std::exit(-1);
}

void RefuseTooMany(const char* records, int32_t limit) {
    throw BuildRefused("the level needs more than " + std::to_string(limit) + " " + records +
                       ", beyond what the 16-bit record fields can number");
}

namespace {

void ReleaseTables() {
    builder.sideInfo.reset();
    builder.lineAlias.reset();
    builder.aliasTried.reset();
    builder.aliasUsed.reset();
}

void BuildLevel(Level& level) {
    int32_t segCount = 0;
    BuildSeg* head = PrepareBuild(level, &segCount);

    ShowStatus("Creating NODES ... ");
    BuildSubtree(nullptr, head, segCount);
    OrderLeafSegs(builder, SelfReferencingLines(level));

    ShowStatus("Cleaning up ... ");
    ReleaseTables();
    // Open the ring for the export, which walks the segs to their end.
    BuildSeg* sentinel = &builder.segList;
    if (sentinel->next != sentinel) {
        sentinel->next->prev = nullptr;
        sentinel->prev->next = nullptr;
    }
}

} // namespace

void BuildNodes(Level& level) {
    ResetBuildState();
    try {
        BuildLevel(level);
    } catch (...) {
        // Nothing of a refused level (or one that ran out of memory) may
        // reach the exports.
        ResetBuildState();
        throw;
    }
}

int16_t BuiltNodeCount() { return builder.nodeCount; }
int16_t BuiltSegCount() { return builder.segTotal; }
int16_t BuiltSubsectorCount() { return builder.subsectorCount; }
