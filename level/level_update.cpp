// Offers one level's rebuilt lumps to the archive, which keeps the changed ones.
#include "level/level_update.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "level/blockmap.h"
#include "level/level_layout.h"
#include "level/reject.h"
#include "level/text_map.h"

namespace quorbit {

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
    if (!always && level.blockmapSize > 0) return lump;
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
    RejectPlan plan = PlanReject(level.hasReject, level.rejectSize, level.sectorCount);
    if (!plan.build) return lump;
    lump.offered = true;
    lump.size = plan.size;
    lump.bytes.reset(new uint8_t[plan.size]());
    notes.push_back(plan.note);
    return lump;
}

// The rebuilt VERTEXES, SEGS, SSECTORS and NODES, and the LINEDEFS that
// refer to the new vertices.
struct NodesOffered {
    bool changed = false;
    bool vertexesOrLineDefsChanged = false; // what stored GL nodes refer to by number
};

template <typename EntryOf>
NodesOffered OfferNodes(WadArchive& archive, EntryOf entry, const Level& level, RebuiltLumps& built,
                        LumpBuffer lineDefBytes) {
    NodesOffered offered;
    bool vertexesChanged = archive.ReplaceLump(entry(kVertexesLump), LumpBytes(built.vertexCount, sizeof(WadVertex)),
                                               std::move(built.vertexes));
    offered.changed |=
        archive.ReplaceLump(entry(kSegsLump), LumpBytes(built.segCount, sizeof(WadSeg)), std::move(built.segs));
    uint32_t subsectorsSize =
        built.subsectorsSized ? built.subsectorsSize : LumpBytes(built.subsectorCount, sizeof(WadSubsector));
    offered.changed |= archive.ReplaceLump(entry(kSubsectorsLump), subsectorsSize, std::move(built.subsectors));
    uint32_t nodesSize = built.format ? built.nodesSize : LumpBytes(built.nodeCount, sizeof(WadNode));
    offered.changed |= archive.ReplaceLump(entry(kNodesLump), nodesSize, std::move(built.nodes));
    // The compaction renumbered the linedefs' vertex references to match the
    // new VERTEXES. Equal bytes keep this a no-op when nothing moved.
    bool lineDefsChanged = archive.ReplaceLump(entry(kLineDefsLump), level.lineDefsSize, std::move(lineDefBytes));
    offered.vertexesOrLineDefsChanged = vertexesChanged || lineDefsChanged;
    offered.changed |= offered.vertexesOrLineDefsChanged;
    return offered;
}

bool EntryNamed(const WadDirEntry& entry, const char* name) {
    return std::strncmp(entry.name, name, sizeof entry.name) == 0;
}

bool StartsWithGl(const WadDirEntry& entry) { return std::strncmp(entry.name, "GL_", 3) == 0; }

// The level's GL marker: GL_ and the level name, or GL_LEVEL (its text
// naming the level) for a name too long for that.
std::string GlMarkerName(const LevelName& name) {
    std::string level = name.c_str();
    return level.size() <= 5 ? "GL_" + level : "GL_LEVEL";
}

// Where the level's GL group stands among its own entries: the marker and
// the GL_ lumps after it; count 0 for none.
struct GlGroup {
    uint32_t first = 0, count = 0;
};

GlGroup FindGlGroup(const WadArchive& archive, uint32_t markerIndex, const std::string& glMarker) {
    GlGroup group;
    const WadDirEntry* directory = archive.Directory();
    const WadDirEntry* end = OwnEntriesEnd(archive, directory + markerIndex);
    const WadDirEntry* found = archive.FindEntry(glMarker.c_str(), directory + markerIndex + 1, end);
    if (!found) return group;
    const WadDirEntry* last = found + 1;
    while (last < end && StartsWithGl(*last) && !EntryNamed(*last, glMarker.c_str())) ++last;
    group.first = static_cast<uint32_t>(found - directory);
    group.count = static_cast<uint32_t>(last - found);
    return group;
}

// The level's GL group as it is to be, every buffer taken before the archive
// changes: the marker's name, and the entries (the marker first) with their
// bytes; none, and the group goes.
struct NewGlGroup {
    std::string marker;
    std::vector<const char*> names;
    std::vector<uint32_t> sizes;
    std::vector<LumpBuffer> bytes;
    std::vector<WadArchive::EntryPlace> places; // room for the rearrangement
};

// The name of entry i: the marker's is the group's own string, wherever the
// group has moved since.
const char* EntryName(const NewGlGroup& group, size_t i) { return i == 0 ? group.marker.c_str() : group.names[i]; }

void AddGlEntry(NewGlGroup& group, const char* name, const uint8_t* bytes, size_t size) {
    LumpBuffer buffer(new uint8_t[size]);
    if (size) std::memcpy(buffer.get(), bytes, size);
    group.names.push_back(name);
    group.sizes.push_back(static_cast<uint32_t>(size));
    group.bytes.push_back(std::move(buffer));
}

NewGlGroup PrepareGlGroup(const WadArchive& archive, uint32_t markerIndex, const LevelName& name,
                          const std::vector<RebuiltLumps::Lump>& lumps) {
    NewGlGroup group;
    group.marker = GlMarkerName(name);
    if (lumps.empty()) return group;
    size_t entries = lumps.size() + 1;
    group.names.reserve(entries);
    group.sizes.reserve(entries);
    group.bytes.reserve(entries);
    std::string text = group.marker == "GL_LEVEL" ? std::string("LEVEL=") + name.c_str() + "\n" : "";
    AddGlEntry(group, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    for (const RebuiltLumps::Lump& lump : lumps) AddGlEntry(group, lump.name, lump.bytes.data(), lump.bytes.size());
    // The level's own entries, as many as the standard order may add, and the group.
    const WadDirEntry* directory = archive.Directory();
    size_t own = static_cast<size_t>(OwnEntriesEnd(archive, directory + markerIndex) - (directory + markerIndex + 1));
    group.places.reserve(own + kLevelLumpCount + entries);
    return group;
}

// Replaces the level's GL group by `group` (no entries: the group goes), or
// keeps it where the names agree so that equal bytes change nothing. Only
// the rearrangement allocates, and it changes nothing when that fails.
bool ReplaceGlGroup(WadArchive& archive, uint32_t markerIndex, NewGlGroup& group) {
    GlGroup old = FindGlGroup(archive, markerIndex, group.marker);
    bool same = old.count == group.names.size();
    for (uint32_t i = 0; same && i < old.count; ++i)
        same = EntryNamed(archive.Directory()[old.first + i], EntryName(group, i));
    bool changed = false;
    if (!same) {
        if (group.names.empty()) return archive.DropEntries(old.first, old.count);
        // The new group goes after the level's own entries, the old one
        // then out: a failed rearrangement leaves both as they were.
        const WadDirEntry* directory = archive.Directory();
        uint32_t begin = markerIndex + 1;
        uint32_t count = static_cast<uint32_t>(OwnEntriesEnd(archive, directory + markerIndex) - (directory + begin));
        group.places.clear();
        for (uint32_t i = 0; i < count; ++i) group.places.push_back({begin + i, {}});
        for (size_t i = 0; i < group.names.size(); ++i) {
            const char* name = EntryName(group, i);
            WadArchive::EntryPlace place{WadArchive::kNewEntry, {}};
            std::memcpy(place.name, name, std::min(std::strlen(name), sizeof place.name));
            group.places.push_back(place);
        }
        changed |= archive.RearrangeEntries(begin, count, group.places);
        if (old.count) changed |= archive.DropEntries(old.first, old.count);
        old.first = begin + count - old.count;
        old.count = static_cast<uint32_t>(group.names.size());
    }
    for (uint32_t i = 0; i < old.count; ++i)
        changed |=
            archive.ReplaceLump(archive.Directory() + old.first + i, group.sizes[i], std::move(group.bytes[i]));
    return changed;
}

// A level in text form: its ZNODES, replaced where it stands or inserted
// right after TEXTMAP; every other lump stays as it is, BLOCKMAP and REJECT
// among them (the ports that play such levels make their own).
LevelUpdateResult UpdateTextLevel(WadArchive& archive, const WadDirEntry* marker, RebuiltLumps& built) {
    LevelUpdateResult result;
    TextLevelEntries entries;
    if (!FindTextLevelEntries(archive, marker, &entries).empty()) return result;
    const uint32_t size = static_cast<uint32_t>(built.textNodes.size());
    LumpBuffer bytes(new uint8_t[size]);
    if (size) std::memcpy(bytes.get(), built.textNodes.data(), size);
    const WadDirEntry* stored = archive.FindEntry("ZNODES", entries.textMap + 1, entries.endMap);
    if (stored) {
        result.changed = archive.ReplaceLump(stored, size, std::move(bytes));
        return result;
    }
    const uint32_t first = static_cast<uint32_t>(entries.textMap - archive.Directory()) + 1;
    const uint32_t count = static_cast<uint32_t>(entries.endMap - entries.textMap);
    std::vector<WadArchive::EntryPlace> places;
    places.reserve(count + 1);
    places.push_back({WadArchive::kNewEntry, {'Z', 'N', 'O', 'D', 'E', 'S'}});
    for (uint32_t i = 0; i < count; ++i) places.push_back({first + i, {}});
    if (!archive.RearrangeEntries(first, count, places)) return result;
    archive.ReplaceLump(archive.Directory() + first, size, std::move(bytes));
    result.changed = true;
    return result;
}

} // namespace

LevelUpdateResult UpdateLevel(WadArchive& archive, const LevelName& name, const Level& level, RebuiltLumps&& built,
                              const LevelUpdateOptions& options) {
    LevelUpdateResult result;
    const WadDirEntry* marker = archive.FindEntry(name.c_str());
    if (!marker) return result;
    if (level.textFormat) return options.keepNodes ? result : UpdateTextLevel(archive, marker, built);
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

    // The GL group to write, or none for stored GL nodes that may go, and the
    // note on those.
    NewGlGroup glGroup = PrepareGlGroup(archive, markerIndex, name,
                                        built.replaceGl ? built.glLumps : std::vector<RebuiltLumps::Lump>{});
    std::string glRemovedNote =
        "note: its GL nodes no longer matched the level and were removed; --gl builds new ones";
    notes.reserve(notes.size() + 1);

    // The rearrangements allocate first and change nothing when they fail;
    // the GL group's is done before any lump's bytes are handed over.
    bool changed = PutLevelInStandardOrder(archive, markerIndex);
    if (built.replaceGl) changed |= ReplaceGlGroup(archive, markerIndex, glGroup);
    auto entry = [&](LevelLump lump) { return archive.Directory() + markerIndex + 1 + lump; };
    bool vertexesOrLineDefsChanged = false;
    if (!options.keepNodes) {
        NodesOffered offered = OfferNodes(archive, entry, level, built, std::move(lineDefBytes));
        changed |= offered.changed;
        vertexesOrLineDefsChanged = offered.vertexesOrLineDefsChanged;
    }
    if (reject.offered) changed |= archive.ReplaceLump(entry(kRejectLump), reject.size, std::move(reject.bytes));
    if (blockmap.offered)
        changed |= archive.ReplaceLump(entry(kBlockmapLump), blockmap.size, std::move(blockmap.bytes));

    // GL nodes name vertices and linedefs by number: once those change,
    // stored ones would have ports draw the old map.
    if (!built.replaceGl && vertexesOrLineDefsChanged && ReplaceGlGroup(archive, markerIndex, glGroup)) {
        changed = true;
        notes.push_back(std::move(glRemovedNote));
    }
    result.changed = changed;
    result.notes = std::move(notes);
    return result;
}

void AddEntriesUpdateMayChange(const WadArchive& archive, const WadDirEntry* marker,
                               std::vector<uint32_t>& positions) {
    const WadDirEntry* directory = archive.Directory();
    if (!marker || marker < directory || marker >= directory + archive.LumpCount()) return;
    const uint32_t markerIndex = static_cast<uint32_t>(marker - directory);
    positions.push_back(markerIndex);
    const WadDirEntry* end = OwnEntriesEnd(archive, marker);
    // The lumps PutLevelInStandardOrder gathers, whose bytes the update offers anew.
    for (const char* lump : kLevelLumpNames)
        if (const WadDirEntry* found = archive.FindEntry(lump, marker + 1, end))
            positions.push_back(static_cast<uint32_t>(found - directory));
    LevelName name;
    std::memcpy(name.text, marker->name, sizeof marker->name);
    GlGroup gl = FindGlGroup(archive, markerIndex, GlMarkerName(name));
    for (uint32_t i = 0; i < gl.count; ++i) positions.push_back(gl.first + i);
    TextLevelEntries text;
    if (FindTextLevelEntries(archive, marker, &text).empty())
        if (const WadDirEntry* stored = archive.FindEntry("ZNODES", text.textMap + 1, text.endMap))
            positions.push_back(static_cast<uint32_t>(stored - directory));
}

} // namespace quorbit
