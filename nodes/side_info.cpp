// Sector bounds and the per-alias table of sectors that lie wholly on one side of the line.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/progress.h"
#include "nodes/builder_internal.h"
#include "nodes/side_test.h"
#include "nodes/node_builder.h"

namespace {

constexpr int8_t kUndetermined = static_cast<int8_t>(254);

// The codes of one alias's row against the current partition. A box edge is
// tested as a west-to-east seg of angle 0 (the partition's angle is 0 here
// too) between two corners; the edge never takes the sector shortcut, since
// its own sector is still undetermined.
template <LineKind Kind>
void FillSideRow(int8_t* row, const std::vector<SectorBounds>& bounds,
                 const std::vector<std::vector<int32_t>>& contained) {
    const Partition& p = builder.partition;
    int32_t sectorCount = static_cast<int32_t>(bounds.size());
    for (int32_t s = 0; s < sectorCount; ++s) {
        if (row[s] != kUndetermined) continue;
        const SectorBounds& box = bounds[static_cast<size_t>(s)];
        int32_t bottomSide = ClassifyEnds<Kind>(p, {box.left, box.bottom}, {box.right, box.bottom}, 0);
        if (bottomSide == 0) {
            row[s] = 0;
            continue;
        }
        int32_t topSide = ClassifyEnds<Kind>(p, {box.left, box.top}, {box.right, box.top}, 0);
        if (topSide != bottomSide) {
            row[s] = 0;
            continue;
        }
        // Every sector whose box lies inside this one is on the same side.
        for (int32_t t : contained[static_cast<size_t>(s)]) row[t] = static_cast<int8_t>(bottomSide);
    }
}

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
    size_t n = static_cast<size_t>(sectorCount);
    // Columns and a mask, so the comparisons of one sector against all run without branches.
    std::vector<int16_t> left(n), right(n), bottom(n), top(n);
    for (size_t t = 0; t < n; ++t) {
        left[t] = bounds[t].left;
        right[t] = bounds[t].right;
        bottom[t] = bounds[t].bottom;
        top[t] = bounds[t].top;
    }
    std::vector<uint8_t> inside(n);
    // Counted as they are kept: the lists may need sectorCount squared entries.
    std::vector<std::vector<int32_t>> contained(n);
    uint64_t pairs = 0;
    for (size_t s = 0; s < n; ++s) {
        const SectorBounds& outer = bounds[s];
        size_t found = 0;
        for (size_t t = 0; t < n; ++t) {
            inside[t] = static_cast<uint8_t>(outer.left <= left[t]) & static_cast<uint8_t>(right[t] <= outer.right) &
                        static_cast<uint8_t>(outer.bottom <= bottom[t]) & static_cast<uint8_t>(top[t] <= outer.top);
            found += inside[t];
        }
        pairs += found;
        if (pairs > kMaxContainedPairs)
            throw BuildRefused("the sectors' boxes nest in more than the " +
                               std::to_string(kMaxContainedPairs) + " pairs the builder takes");
        contained[s].reserve(found);
        for (size_t t = 0; t < n; ++t)
            if (inside[t]) contained[s].push_back(static_cast<int32_t>(t));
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
    size_t rowLength = static_cast<size_t>(sectorCount);
    builder.sectorCount = sectorCount;
    builder.sideInfo.reset(new int8_t[aliasCount * rowLength]);
    std::memset(builder.sideInfo.get(), kUndetermined, aliasCount * rowLength);

    const WadLineDef* lines = level.LineDefs();
    BuildSeg lineSeg{};
    for (size_t a = 0; a < aliasCount; ++a) {
        // Angle and side stay 0: the line is directed like the representative's front seg.
        int32_t rep = representatives[a];
        lineSeg.start = lines[rep].start;
        lineSeg.end = lines[rep].end;
        lineSeg.linedef = static_cast<int16_t>(rep);
        SetPartition(&lineSeg);
        int8_t* row = builder.sideInfo.get() + a * rowLength;
        switch (KindOf(builder.partition)) {
        case LineKind::Vertical:
            FillSideRow<LineKind::Vertical>(row, bounds, contained);
            break;
        case LineKind::Horizontal:
            FillSideRow<LineKind::Horizontal>(row, bounds, contained);
            break;
        default:
            FillSideRow<LineKind::Slanted>(row, bounds, contained);
            break;
        }
    }
}
