// Offers one level's rebuilt lumps to the archive, which keeps the changed ones.
#include "level/level_update.h"

#include <cstring>
#include <utility>

#include "level/blockmap.h"
#include "level/level_layout.h"
#include "level/reject.h"

namespace {

// The builder's counts are 16-bit signed; a negative one can only mean the
// builder went wrong, and gives an empty lump rather than a huge one.
uint32_t LumpBytes(int32_t count, uint32_t recordSize) {
    return count > 0 ? static_cast<uint32_t>(count) * recordSize : 0;
}

struct NewLump {
    bool offered = false;
    uint32_t size = 0;
    LumpBuffer bytes;
};

// An empty stored BLOCKMAP is the same as none: engines that can build their
// own do so for it.
NewLump MakeBlockmap(const Level& level, const LevelUpdateOptions& options, std::vector<std::string>& notes) {
    NewLump lump;
    if (options.blockmap == BlockmapChoice::Empty) {
        // No bytes, but a buffer all the same: taken before the archive changes.
        lump.offered = true;
        lump.bytes.reset(new uint8_t[0]);
        return lump;
    }
    bool always = options.rebuildBlockmap || options.blockmap == BlockmapChoice::Always;
    if (!always && level.blockmap && level.blockmapSize > 0) return lump;
    Blockmap blockmap = BuildBlockmap(BlockmapLinesOf(level));
    lump.offered = true;
    lump.size = static_cast<uint32_t>(blockmap.words.size() * sizeof(uint16_t));
    lump.bytes.reset(new uint8_t[lump.size]);
    if (lump.size) std::memcpy(lump.bytes.get(), blockmap.words.data(), lump.size);
    if (blockmap.fit == BlockmapFit::BeyondVanilla)
        notes.push_back("warning: the BLOCKMAP's offsets pass 32767 words, so vanilla engines cannot use it");
    else if (blockmap.fit == BlockmapFit::TooLarge)
        notes.push_back(
            "warning: the BLOCKMAP does not fit 16-bit offsets and is written empty; "
            "limit-removing engines build their own");
    return lump;
}

NewLump MakeReject(const Level& level, RejectChoice choice, std::vector<std::string>& notes) {
    NewLump lump;
    switch (choice) {
    case RejectChoice::Keep:
        return lump;
    case RejectChoice::Empty:
        lump.offered = true;
        lump.bytes.reset(new uint8_t[0]);
        return lump;
    case RejectChoice::Zero:
        // Asked for, so no note: every level gets one.
        lump.offered = true;
        lump.size = static_cast<uint32_t>(RejectBytes(level.sectorCount));
        lump.bytes.reset(new uint8_t[lump.size]());
        return lump;
    case RejectChoice::WhenShort:
        break;
    }
    RejectPlan plan = PlanReject(level.reject.get(), level.rejectSize, level.sectorCount);
    if (!plan.build) return lump;
    lump.offered = true;
    lump.size = plan.size;
    lump.bytes.reset(new uint8_t[plan.size]());
    notes.push_back(plan.note);
    return lump;
}

// The rebuilt VERTEXES, SEGS, SSECTORS and NODES, and the LINEDEFS that
// refer to the new vertices. True when any of them changed.
template <typename EntryOf>
bool OfferNodes(WadArchive& archive, EntryOf entry, const Level& level, RebuiltLumps& built,
                LumpBuffer lineDefBytes) {
    bool changed = false;
    changed |= archive.ReplaceLump(entry(kVertexesLump), LumpBytes(built.vertexCount, sizeof(WadVertex)),
                                   std::move(built.vertexes));
    changed |=
        archive.ReplaceLump(entry(kSegsLump), LumpBytes(built.segCount, sizeof(WadSeg)), std::move(built.segs));
    changed |= archive.ReplaceLump(entry(kSubsectorsLump), LumpBytes(built.subsectorCount, sizeof(WadSubsector)),
                                   std::move(built.subsectors));
    uint32_t nodesSize = built.format ? built.nodesSize : LumpBytes(built.nodeCount, sizeof(WadNode));
    changed |= archive.ReplaceLump(entry(kNodesLump), nodesSize, std::move(built.nodes));
    // The compaction renumbered the linedefs' vertex references to match the
    // new VERTEXES. Equal bytes keep this a no-op when nothing moved.
    changed |= archive.ReplaceLump(entry(kLineDefsLump), level.lineDefsSize, std::move(lineDefBytes));
    return changed;
}

} // namespace

LevelUpdateResult UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level, RebuiltLumps&& built,
                              const LevelUpdateOptions& options) {
    LevelUpdateResult result;
    const WadDirEntry* marker = archive.FindEntry(name.c_str());
    if (!marker) return result;
    uint32_t markerIndex = static_cast<uint32_t>(marker - archive.Directory());

    // Every buffer is at hand before the archive changes: running out of
    // memory part way must not leave the level half updated.
    LumpBuffer lineDefBytes = options.keepNodes ? nullptr : level.StoredLineDefs();
    std::vector<std::string> notes;
    NewLump blockmap = MakeBlockmap(level, options, notes);
    NewLump reject = MakeReject(level, options.reject, notes);
    // An empty lump is offered as a buffer of no bytes, which is an
    // allocation too. Kept nodes offer nothing.
    if (!options.keepNodes) {
        uint32_t nodesSize = built.format ? built.nodesSize : LumpBytes(built.nodeCount, sizeof(WadNode));
        const std::pair<LumpBuffer*, uint32_t> offered[] = {
            {&built.vertexes, LumpBytes(built.vertexCount, sizeof(WadVertex))},
            {&built.segs, LumpBytes(built.segCount, sizeof(WadSeg))},
            {&built.subsectors, LumpBytes(built.subsectorCount, sizeof(WadSubsector))},
            {&built.nodes, nodesSize},
            {&lineDefBytes, level.lineDefsSize}};
        for (const auto& [bytes, size] : offered)
            if (!*bytes && size == 0) bytes->reset(new uint8_t[0]);
    }

    // The rearrangement allocates first and changes nothing when it fails.
    bool changed = PutLevelInStandardOrder(archive, markerIndex);
    auto entry = [&](LevelLump lump) { return archive.Directory() + markerIndex + 1 + lump; };
    if (!options.keepNodes) changed |= OfferNodes(archive, entry, level, built, std::move(lineDefBytes));
    if (reject.offered) changed |= archive.ReplaceLump(entry(kRejectLump), reject.size, std::move(reject.bytes));
    if (blockmap.offered)
        changed |= archive.ReplaceLump(entry(kBlockmapLump), blockmap.size, std::move(blockmap.bytes));

    result.changed = changed;
    result.notes = std::move(notes);
    return result;
}
