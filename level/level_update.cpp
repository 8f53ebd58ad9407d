// Offers one level's rebuilt lumps to the archive, which keeps the changed ones.
#include "level/level_update.h"

#include <cstring>

#include "nodes/node_builder.h"

namespace {

// The builder's counts are 16-bit signed; a negative one can only mean the
// builder went wrong, and gives an empty lump rather than a huge one.
uint32_t LumpBytes(int32_t count, uint32_t recordSize) {
    return count > 0 ? static_cast<uint32_t>(count) * recordSize : 0;
}

// A copy of the level's LINEDEFS as renumbered by the vertex compaction.
LumpBuffer CopyLineDefs(const Level& level) {
    LumpBuffer copy(new uint8_t[level.lineDefsSize]);
    if (level.lineDefsSize) std::memcpy(copy.get(), level.LineDefs(), level.lineDefsSize);
    return copy;
}

// Takes the builder's output apart when there is nowhere to put it.
void DiscardBuild() {
    int32_t count = 0;
    TakeVertexPool(&count);
    ExportSegs();
    ExportSubsectors();
    ExportNodes();
}

} // namespace

bool UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level) {
    const WadDirEntry* marker = archive.FindEntry(name.c_str());
    if (!marker) {
        DiscardBuild();
        return false;
    }
    RebuiltEntries entries = FindRebuiltEntries(archive, marker);

    // Every buffer is taken before any lump is offered: running out of memory
    // part way must not leave the level half updated.
    int32_t vertexCount = 0;
    LumpBuffer pool = TakeVertexPool(&vertexCount);
    LumpBuffer segBytes = ExportSegs();
    LumpBuffer subsectorBytes = ExportSubsectors();
    LumpBuffer nodeBytes = ExportNodes();
    LumpBuffer lineDefBytes = CopyLineDefs(level);

    bool changed = false;
    changed |= archive.ReplaceLump(entries.vertexes, LumpBytes(vertexCount, sizeof(WadVertex)), std::move(pool));
    changed |= archive.ReplaceLump(entries.segs, LumpBytes(BuiltSegCount(), sizeof(WadSeg)), std::move(segBytes));
    changed |= archive.ReplaceLump(entries.subsectors, LumpBytes(BuiltSubsectorCount(), sizeof(WadSubsector)),
                                   std::move(subsectorBytes));
    changed |= archive.ReplaceLump(entries.nodes, LumpBytes(BuiltNodeCount(), sizeof(WadNode)), std::move(nodeBytes));

    // Last: the compaction renumbered the linedefs' vertex references to match
    // the new VERTEXES. Equal bytes keep this a no-op when nothing moved.
    changed |= archive.ReplaceLump(entries.lineDefs, level.lineDefsSize, std::move(lineDefBytes));

    return changed;
}
