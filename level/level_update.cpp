// Offers one level's rebuilt lumps to the archive, which keeps the changed ones.
#include "level/level_update.h"

namespace {

// The builder's counts are 16-bit signed; a negative one can only mean the
// builder went wrong, and gives an empty lump rather than a huge one.
uint32_t LumpBytes(int32_t count, uint32_t recordSize) {
    return count > 0 ? static_cast<uint32_t>(count) * recordSize : 0;
}

} // namespace

bool UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level, RebuiltLumps built) {
    const WadDirEntry* marker = archive.FindEntry(name.c_str());
    if (!marker) return false;
    RebuiltEntries entries = FindRebuiltEntries(archive, marker);

    // Every buffer is at hand before any lump is offered: running out of
    // memory part way must not leave the level half updated.
    LumpBuffer lineDefBytes = level.StoredLineDefs();

    bool changed = false;
    changed |= archive.ReplaceLump(entries.vertexes, LumpBytes(built.vertexCount, sizeof(WadVertex)),
                                   std::move(built.vertexes));
    changed |= archive.ReplaceLump(entries.segs, LumpBytes(built.segCount, sizeof(WadSeg)), std::move(built.segs));
    changed |= archive.ReplaceLump(entries.subsectors, LumpBytes(built.subsectorCount, sizeof(WadSubsector)),
                                   std::move(built.subsectors));
    changed |= archive.ReplaceLump(entries.nodes, LumpBytes(built.nodeCount, sizeof(WadNode)),
                                   std::move(built.nodes));

    // Last: the compaction renumbered the linedefs' vertex references to match
    // the new VERTEXES. Equal bytes keep this a no-op when nothing moved.
    changed |= archive.ReplaceLump(entries.lineDefs, level.lineDefsSize, std::move(lineDefBytes));

    return changed;
}
