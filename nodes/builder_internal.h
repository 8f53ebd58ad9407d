// The node builder's stages, declared for each other and for tests that drive them one by one.
#pragma once

#include <cstdint>
#include <vector>

#include "level/level.h"
#include "nodes/builder_state.h"

// Largest number a 16-bit seg, subsector, node or vertex field can carry.
constexpr int32_t kMaxRecordNumber = 32767;
// Ends the build of a level that needs more records of a kind than those
// fields can number.
[[noreturn]] void RefuseTooMany(const char* records, int32_t limit);

// Build run and vertex pool.
void ResetBuildState();
// Compaction, pool, segs and side info: everything before the tree.
BuildSeg* PrepareBuild(Level& level, int32_t* segCount);
void FillVertexPool(const WadVertex* vertices, int32_t count);
int32_t AddVertex(int32_t x, int32_t y);

// Segs and the seg ring.
uint16_t SegAngle(int32_t dx, int32_t dy);
BuildSeg* CreateSegs(const Level& level, int32_t* segCount);
BuildSeg* NewSeg();
void InsertSegAfter(BuildSeg* place, BuildSeg* seg);
void UnlinkSeg(BuildSeg* seg);
bool IsZeroLength(const BuildSeg* seg);

// Partition line and side test.
void SetPartition(const BuildSeg* seg);
// The same from the seg's alias entry and end points, already at hand.
void SetPartition(const BuildSeg* seg, const LineAlias* alias, WadVertex start, WadVertex end);
int32_t ClassifySeg(const BuildSeg* seg);
int64_t NearPointSide(const BuildSeg* seg, const WadVertex& point, int64_t cross);
int64_t NearPointSide(const WadVertex& start, const WadVertex& end, const WadVertex& point, int64_t cross);
// Where the seg's line meets the partition line; det 0 when they are parallel.
struct Crossing {
    double x, y, det;
};
Crossing CrossPartition(const WadVertex& start, const WadVertex& end);
int32_t RoundHalfAway(double v);

// Line aliases.
std::vector<int32_t> GetLineDefAliases(const Level& level);
bool IsColinear(const BuildSeg* seg, const BuildSeg* other);

// Sector bounds and side info.
struct SectorBounds {
    int16_t top, bottom, left, right;
};
std::vector<SectorBounds> GetSectorBounds(const Level& level);
// Per sector, ascending, the sectors whose boxes lie within its box: the list
// of sector s is sectors[first[s]] up to sectors[first[s + 1]].
struct ContainedSectors {
    std::vector<int32_t> first; // sector count + 1 entries
    std::vector<int32_t> sectors;
};
ContainedSectors GetContainedSectors(int32_t sectorCount, const std::vector<SectorBounds>& bounds);
void CreateSideInfo(const Level& level);

// Partition selection.
BuildSeg* SelectPartition(BuildSeg* first, int32_t count, int32_t* left, int32_t* right,
                          int32_t* split);

// Seg division.
// With boxes given, also fills them as ComputeSegBox would from the two runs.
BuildSeg* SeparateSegs(BuildSeg** first, int32_t count, WadBox* rightBox = nullptr, WadBox* leftBox = nullptr);
// The same with the set's segs given in list order, count + 1 entries (the
// last one is never followed).
BuildSeg* SeparateListedSegs(BuildSeg** first, int32_t count, BuildSeg* const* order, WadBox* rightBox,
                             WadBox* leftBox);
BuildSeg* DivideSeg(BuildSeg* seg);

// Node tree.
BuildNode* BuildSubtree(BuildNode* previous, BuildSeg* first, int32_t count);
BuildSeg* SplitSegSet(BuildNode* node, BuildSeg** first, int32_t count, int32_t* left,
                      int32_t* right);
void ComputeSegBox(WadBox* box, const BuildSeg* first, int32_t count);
int16_t AddSubsector(int32_t segCount);
