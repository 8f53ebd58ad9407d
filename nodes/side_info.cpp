// Sector bounds and the per-alias table of sectors that lie wholly on one side of the line.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/progress.h"
#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

namespace {

constexpr int8_t kUndetermined = static_cast<int8_t>(254);

// Far beyond any real level, well below what would exhaust memory: a damaged
// SECTORS lump may hold thousands of sectors nothing faces, whose boxes all
// nest in each other, and a level may pair thousands of lines with as many
// sectors.
constexpr uint64_t kMaxContainedPairs = uint64_t{1} << 24;
constexpr uint64_t kMaxSideInfoBytes = uint64_t{1} << 28;

} // namespace

std::vector<SectorBounds> GetSectorBounds(const Level& level) {
    // Inverted until a linedef widens it; a sector nothing faces keeps it.
    std::vector<SectorBounds> bounds(level.sectorCount, SectorBounds{-32768, 32767, 32767, -32768});
    const WadLineDef* lines = level.LineDefs();
    const WadSideDef* sides = level.SideDefs();
    const WadVertex* vertices = level.Vertices();
    for (uint32_t i = 0; i < level.lineDefCount; ++i) {
        const WadVertex& a = vertices[lines[i].start];
        const WadVertex& b = vertices[lines[i].end];
        int16_t minX = std::min(a.x, b.x), maxX = std::max(a.x, b.x);
        int16_t minY = std::min(a.y, b.y), maxY = std::max(a.y, b.y);
        for (int16_t sideDef : {lines[i].rightSide, lines[i].leftSide}) {
            if (sideDef < 0) continue;
            SectorBounds& box = bounds[static_cast<size_t>(sides[sideDef].sector)];
            box.left = std::min(box.left, minX);
            box.right = std::max(box.right, maxX);
            box.bottom = std::min(box.bottom, minY);
            box.top = std::max(box.top, maxY);
        }
    }
    return bounds;
}

std::vector<std::vector<int32_t>> GetContainedSectors(int32_t sectorCount,
                                                       const std::vector<SectorBounds>& bounds) {
    // Counted as they are kept: the lists may need sectorCount squared entries.
    std::vector<std::vector<int32_t>> contained(static_cast<size_t>(sectorCount));
    uint64_t pairs = 0;
    for (int32_t s = 0; s < sectorCount; ++s) {
        const SectorBounds& outer = bounds[static_cast<size_t>(s)];
        for (int32_t t = 0; t < sectorCount; ++t) {
            const SectorBounds& inner = bounds[static_cast<size_t>(t)];
            if (outer.left <= inner.left && inner.right <= outer.right && outer.bottom <= inner.bottom &&
                inner.top <= outer.top) {
                if (++pairs > kMaxContainedPairs)
                    throw BuildRefused("the sectors' boxes nest in more than the " +
                                       std::to_string(kMaxContainedPairs) + " pairs the builder takes");
                contained[static_cast<size_t>(s)].push_back(t);
            }
        }
    }
    return contained;
}

void CreateSideInfo(const Level& level) {
    ShowStatus("Getting Sector Bounds ... ");
    int32_t sectorCount = static_cast<int32_t>(level.sectorCount);
    std::vector<SectorBounds> bounds = GetSectorBounds(level);
    std::vector<std::vector<int32_t>> contained = GetContainedSectors(sectorCount, bounds);

    ShowStatus("Getting LineDef Aliases ... ");
    std::vector<int32_t> representatives = GetLineDefAliases(level);

    size_t aliasCount = static_cast<size_t>(builder.aliasCount);
    uint64_t tableBytes = uint64_t{aliasCount} * static_cast<uint64_t>(sectorCount);
    if (tableBytes > kMaxSideInfoBytes)
        throw BuildRefused("the side-info table would need " + std::to_string(tableBytes) + " bytes (" +
                           std::to_string(aliasCount) + " line aliases by " + std::to_string(sectorCount) +
                           " sectors), more than the " + std::to_string(kMaxSideInfoBytes) +
                           " the builder takes");
    builder.aliasTried.reset(new uint8_t[aliasCount]);
    builder.aliasUsed.reset(new uint8_t[aliasCount]());

    ShowStatus("Creating Side Info ... ");
    // The edge seg's ends are the pool's two scratch slots just past the level's vertices.
    int32_t scratch = builder.pool.count;
    BuildSeg lineSeg{};
    BuildSeg edgeSeg{};
    edgeSeg.start = static_cast<int16_t>(scratch);
    edgeSeg.end = static_cast<int16_t>(scratch + 1);
    WadVertex& corner1 = PoolVertex(scratch);
    WadVertex& corner2 = PoolVertex(scratch + 1);

    size_t rowLength = static_cast<size_t>(sectorCount);
    builder.sectorCount = sectorCount;
    builder.sideInfo.reset(new int8_t[aliasCount * rowLength]);
    std::memset(builder.sideInfo.get(), kUndetermined, aliasCount * rowLength);

    const WadLineDef* lines = level.LineDefs();
    for (size_t a = 0; a < aliasCount; ++a) {
        // Angle and side stay 0: the line is directed like the representative's front seg.
        int32_t rep = representatives[a];
        lineSeg.start = lines[rep].start;
        lineSeg.end = lines[rep].end;
        lineSeg.linedef = static_cast<int16_t>(rep);
        SetPartition(&lineSeg);
        int8_t* row = builder.sideInfo.get() + a * rowLength;
        for (int32_t s = 0; s < sectorCount; ++s) {
            if (row[s] != kUndetermined) continue;
            const SectorBounds& box = bounds[static_cast<size_t>(s)];
            edgeSeg.sector = s;
            corner1 = {box.left, box.bottom};
            corner2 = {box.right, box.bottom};
            int32_t bottomSide = ClassifySeg(&edgeSeg);
            if (bottomSide == 0) {
                row[s] = 0;
                continue;
            }
            corner1.y = corner2.y = box.top;
            int32_t topSide = ClassifySeg(&edgeSeg);
            if (topSide != bottomSide) {
                row[s] = 0;
                continue;
            }
            // Every sector whose box lies inside this one is on the same side.
            for (int32_t t : contained[static_cast<size_t>(s)]) row[t] = static_cast<int8_t>(bottomSide);
        }
    }
}
