// The node builder's working records, its scratch and the state of one build, kept from level to level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "level/records.h"
#include "nodes/block_pool.h"
#include "wad/wad_format.h"

// Where AddVertex finds a point: per coordinate pair, the lowest pool index
// holding it, for the entries below `indexed`. Built on the first AddVertex
// of a level, so it sees the pool as filled.
struct VertexIndex {
    std::vector<int32_t> slots; // open addressing over a power of two; -1 is empty
    int32_t indexed = 0;
};

// The builder's vertex array. Its storage is handed over whole as the new
// VERTEXES lump, so it is kept as lump bytes.
struct VertexPool {
    LumpBuffer storage;
    WadVertex* entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0; // twice the compacted vertex count; storage has two more scratch entries
    VertexIndex index;
};

// A seg while the tree is built. The first six fields are a WadSeg.
struct BuildSeg {
    int16_t start;
    int16_t end;
    uint16_t angle;
    int16_t linedef;
    int16_t side;
    int16_t offset;
    int32_t sector;
    BuildSeg* next;
    BuildSeg* prev;
};
static_assert(offsetof(BuildSeg, start) == offsetof(WadSeg, start));
static_assert(offsetof(BuildSeg, end) == offsetof(WadSeg, end));
static_assert(offsetof(BuildSeg, angle) == offsetof(WadSeg, angle));
static_assert(offsetof(BuildSeg, linedef) == offsetof(WadSeg, linedef));
static_assert(offsetof(BuildSeg, side) == offsetof(WadSeg, side));
static_assert(offsetof(BuildSeg, offset) == offsetof(WadSeg, offset));
static_assert(offsetof(BuildSeg, sector) >= sizeof(WadSeg));

// Per linedef: the line it lies on, and whether it runs against that line's representative.
struct LineAlias {
    int32_t alias;
    int32_t reversed;
};

// The current partition line, set by SetPartition and read by ClassifySeg.
struct Partition {
    const BuildSeg* seg = nullptr;
    const LineAlias* alias = nullptr;
    const int8_t* sideRow = nullptr; // none until the side-info table exists
    uint8_t reversed = 0;
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t length = 0;
    double c = 0; // dy*X - dx*Y for every point of the line
    uint32_t angle = 0;
};

// A node or a leaf of the tree. The fields x to leftChild are a WadNode.
struct BuildNode {
    uint16_t id; // node number, or subsector index | 0x8000 for a leaf
    int16_t x, y, dx, dy;
    WadBox rightBox;
    WadBox leftBox;
    uint16_t rightChild;
    uint16_t leftChild;
    BuildNode* link; // next record in post-order
};
static_assert(offsetof(BuildNode, y) - offsetof(BuildNode, x) == offsetof(WadNode, y));
static_assert(offsetof(BuildNode, dy) - offsetof(BuildNode, x) == offsetof(WadNode, dy));
static_assert(offsetof(BuildNode, rightBox) - offsetof(BuildNode, x) == offsetof(WadNode, rightBox));
static_assert(offsetof(BuildNode, leftBox) - offsetof(BuildNode, x) == offsetof(WadNode, leftBox));
static_assert(offsetof(BuildNode, leftChild) - offsetof(BuildNode, x) == offsetof(WadNode, leftChild));
static_assert(offsetof(BuildNode, leftChild) + sizeof(uint16_t) - offsetof(BuildNode, x) == sizeof(WadNode));

// One subsector. The first two fields are a WadSubsector.
struct SubsectorEntry {
    int16_t segCount;
    int16_t firstSeg;
    SubsectorEntry* next;
};
static_assert(offsetof(SubsectorEntry, segCount) == offsetof(WadSubsector, segCount));
static_assert(offsetof(SubsectorEntry, firstSeg) == offsetof(WadSubsector, firstSeg));

// A seg the partition choice tries: the first of its alias in list order,
// the alias not in aliasUsed. Position is its place in the set.
struct Candidate {
    BuildSeg* seg;
    const LineAlias* alias; // and its ends: what SetPartition reads from the seg
    WadVertex start, end;
    int32_t position;
};

// The side count's copy of a seg set, grouped by sector. Arrays only grow:
// what a gather uses it writes first.
struct SegSetScratch {
    struct Box {
        int16_t left, right, bottom, top;
    };
    struct SectorGroup {
        int32_t sector; // -1: no side-info code applies (no table, or a sector outside it)
        int32_t first;  // position of its first seg in the scratch arrays
        int32_t count;
        Box box;
    };
    // One seg as the list walk reads it.
    struct Gathered {
        WadVertex start, end;
        uint16_t angle;
        int32_t group;
    };

    std::vector<SectorGroup> groups;
    std::vector<WadVertex> starts, ends;
    std::vector<uint16_t> angles;
    // While gathering: the set in list order, per sector slot its group + 1
    // (0 between gathers), and per group the next free position.
    std::vector<Gathered> gathered;
    std::vector<int32_t> groupOfSlot, fill;
    // Per group in order of first appearance: its size and sector; sort keys.
    std::vector<int32_t> groupSize, groupSector;
    std::vector<SectorGroup> unsorted;
    std::vector<uint64_t> keys;
    std::vector<BuildSeg*> order;
};

// Everything one build works on. A NodeBuilder owns one and keeps its
// arenas and scratch from level to level.
struct BuilderState {
    // Pool entry of a seg's vertex field. The index is read unsigned so the
    // side-info scratch slots stay reachable when a level has 32767 vertices.
    WadVertex& PoolVertex(int32_t index) const { return pool.entries[static_cast<uint16_t>(index)]; }

    VertexPool pool;
    BuildSeg segList{}; // sentinel of the seg ring: next is the head, prev the tail
    Partition partition;

    std::unique_ptr<LineAlias[]> lineAlias; // one per linedef
    int32_t aliasCount = 0;
    int32_t sectorCount = 0; // length of a side-info row
    std::unique_ptr<int8_t[]> sideInfo; // aliasCount rows of sectorCount codes
    std::unique_ptr<uint8_t[]> aliasUsed;
    std::unique_ptr<uint8_t[]> aliasTried;

    int16_t nodeCount = 0;
    int16_t subsectorCount = 0;
    int16_t segTotal = 0;
    BuildNode* firstLeaf = nullptr;
    BuildSeg* firstLeafSeg = nullptr;
    SubsectorEntry* subsectorHead = nullptr;
    SubsectorEntry* subsectorTail = nullptr;

    BlockPool<BuildSeg> segRecords;
    BlockPool<BuildNode> nodeRecords;
    BlockPool<SubsectorEntry> subsectorRecords;

    SegSetScratch scratch;
    std::vector<Candidate> candidates;
};
