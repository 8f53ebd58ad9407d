// Level construction, loading of its ten lumps and their release.
#include "level/level.h"

#include <cstring>
#include <iterator>
#include <optional>

#include "level/extended_counts.h"
#include "level/hexen_records.h"

namespace quorbit {

namespace {

// Records in a lump; a trailing partial record is ignored.
uint32_t RecordCount(uint32_t size, uint32_t recordSize) { return size / recordSize; }

// A level marker name as the finder forms them: ExMy or MAPxx.
bool IsLevelMarkerName(const char (&field)[8]) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (field[0] == 'E' && digit(field[1]) && field[2] == 'M' && digit(field[3]) && field[4] == '\0') return true;
    return std::memcmp(field, "MAP", 3) == 0 && digit(field[3]) && digit(field[4]) && field[5] == '\0';
}

bool IsNamed(const WadDirEntry& entry, const char* name) {
    return std::strncmp(entry.name, name, sizeof entry.name) == 0;
}

// The lumps a binary level may hold after its marker, in any order.
const char* const kMapLumpNames[] = {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",     "SSECTORS",
                                     "NODES",  "SECTORS",  "REJECT",   "BLOCKMAP", "BEHAVIOR", "SCRIPTS"};
// Of those, the ones every level has; the others the update can make.
constexpr unsigned kRequiredLumps = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 7;

// The index of the entry's name in kMapLumpNames, or -1.
int MapLumpIndex(const WadDirEntry& entry) {
    for (size_t i = 0; i < std::size(kMapLumpNames); ++i)
        if (IsNamed(entry, kMapLumpNames[i])) return static_cast<int>(i);
    return -1;
}

// Where each lump goes, in reading order; REJECT and BLOCKMAP count bytes.
// The stored nodes, REJECT and BLOCKMAP are only counted: the build makes new
// nodes and the save copies the rest, so their bytes would only take memory
// while the level waits for its turn.
struct LumpSlot {
    const char* name;
    LumpBuffer Level::*buffer; // nullptr: counted, not kept
    uint32_t Level::*count;
    uint32_t recordSize;
    bool builderInput; // read by the node builder, so it must be the level's own and whole
};

const LumpSlot kLumpSlots[] = {
    {"THINGS", &Level::things, &Level::thingCount, sizeof(WadThing), false},
    {"LINEDEFS", &Level::lineDefs, &Level::lineDefCount, sizeof(WadLineDef), true},
    {"SIDEDEFS", &Level::sideSectors, &Level::sideDefCount, sizeof(WadSideDef), true},
    {"VERTEXES", &Level::vertices, &Level::vertexCount, sizeof(WadVertex), true},
    {"SEGS", nullptr, &Level::segCount, sizeof(WadSeg), false},
    {"SSECTORS", nullptr, &Level::subsectorCount, sizeof(WadSubsector), false},
    {"NODES", nullptr, &Level::nodeCount, sizeof(WadNode), false},
    {"SECTORS", &Level::sectors, &Level::sectorCount, sizeof(WadSector), true},
    {"REJECT", nullptr, &Level::rejectSize, 1, false},
    {"BLOCKMAP", nullptr, &Level::blockmapSize, 1, false},
};

// THINGS and LINEDEFS records are larger in the Hexen format.
uint32_t RecordSizeOf(const LumpSlot& slot, bool hexen) {
    if (hexen && slot.buffer == &Level::things) return sizeof(WadHexenThing);
    if (hexen && slot.buffer == &Level::lineDefs) return sizeof(WadHexenLineDef);
    return slot.recordSize;
}

} // namespace

bool IsLevelName(const char* name) {
    size_t length = std::strlen(name);
    if (length > 8) return false;
    char field[8] = {};
    std::memcpy(field, name, length);
    return IsLevelMarkerName(field);
}

bool HasMapLumps(const WadArchive& archive, const WadDirEntry* marker) {
    const WadDirEntry* end = archive.Directory() + archive.LumpCount();
    if (marker < archive.Directory() || marker >= end || MapLumpIndex(*marker) >= 0) return false;
    const WadDirEntry* e = marker + 1;
    if (e < end && IsNamed(*e, "TEXTMAP")) return true;
    unsigned seen = 0;
    for (; e < end; ++e) {
        int index = MapLumpIndex(*e);
        if (index < 0) break;
        seen |= 1u << index;
    }
    return (seen & kRequiredLumps) == kRequiredLumps;
}

bool IsMapMarker(const WadArchive& archive, const WadDirEntry* entry) {
    return IsLevelMarkerName(entry->name) || HasMapLumps(archive, entry);
}

const WadDirEntry* OwnEntriesEnd(const WadArchive& archive, const WadDirEntry* marker) {
    const WadDirEntry* end = archive.Directory() + archive.LumpCount();
    const WadDirEntry* e = marker + 1;
    while (e < end && !IsMapMarker(archive, e)) ++e;
    return e;
}

LumpBuffer SideSectorsOf(const uint8_t* records, uint32_t size) {
    uint32_t count = RecordCount(size, sizeof(WadSideDef));
    LumpBuffer sectors(new uint8_t[size_t{count} * sizeof(uint16_t)]);
    for (uint32_t i = 0; i < count; ++i) {
        WadSideDef side;
        std::memcpy(&side, records + size_t{i} * sizeof(WadSideDef), sizeof side);
        std::memcpy(sectors.get() + size_t{i} * sizeof(uint16_t), &side.sector, sizeof(uint16_t));
    }
    return sectors;
}

Level::Level(const char* levelName, const WadChain& chain, bool deferText) : deferText(deferText) {
    char stored[sizeof name + 1] = {};
    char upper[sizeof name + 1] = {};
    for (size_t i = 0; i < sizeof name && levelName[i] != '\0'; ++i) {
        char c = levelName[i];
        stored[i] = c;
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // The marker as stored, which may be in any letter case; else the name
    // upper-cased, as levels were always named.
    const char* found = stored;
    std::optional<LumpLocation> where = chain.FindLump(stored);
    if (!where) {
        found = upper;
        where = chain.FindLump(upper);
    }
    if (!where) return;
    archive = where->archive;
    std::memcpy(name, found, sizeof name);
    Load();
}

Level::~Level() { ReleaseLumps(); }

bool Level::Load() {
    ReleaseLumps();
    if (!archive) return false;

    char marker[sizeof name + 1] = {};
    std::memcpy(marker, name, sizeof name);
    const WadDirEntry* first = archive->FindEntry(marker);

    if (first) {
        // A Hexen level carries BEHAVIOR after its ten lumps, SCRIPTS perhaps
        // between; up to the next marker, so a following level's don't count.
        const WadDirEntry* end = archive->Directory() + archive->LumpCount();
        const WadDirEntry* ownEnd = OwnEntriesEnd(*archive, first);
        for (const WadDirEntry* e = first + 1; e < ownEnd; ++e)
            if (IsNamed(*e, "BEHAVIOR")) hasBehavior = true;
        textFormat = first + 1 < end && IsNamed(first[1], "TEXTMAP");
        if (textFormat) {
            LoadText(first);
            return true;
        }
    }

    // A lump the builder reads is the first of its name from the marker on,
    // to the end of the directory, so that one found only past the next
    // marker is refused rather than missed; the others count only among the
    // level's own entries, and the update inserts the missing ones.
    const WadDirEntry* ownEnd = first ? OwnEntriesEnd(*archive, first) : nullptr;
    ExtendedCounts stored;
    bool extended = false;
    for (const LumpSlot& slot : kLumpSlots) {
        uint32_t size = 0;
        const WadDirEntry* entry = slot.builderInput
                                       ? archive->FindEntry(slot.name, first)
                                       : (first ? archive->FindEntry(slot.name, first + 1, ownEnd) : nullptr);
        // A stored REJECT or BLOCKMAP whose bytes are not all in the file
        // could not be copied by the save; it counts as none and is rebuilt.
        bool rebuiltWhenMissing = slot.count == &Level::rejectSize || slot.count == &Level::blockmapSize;
        if (entry && rebuiltWhenMissing && entry->size > 0 && !archive->EntryWhole(entry)) entry = nullptr;
        const bool nodesLump = slot.count == &Level::nodeCount;
        LumpBuffer bytes;
        // A lump only counted is still read when it is not all in the file, so
        // that it is sized, and reported, as a read sizes it; NODES to find
        // the counts of extended nodes.
        if (entry && (slot.buffer || nodesLump || !archive->EntryWhole(entry)))
            bytes = archive->ReadLump(entry, &size);
        else if (entry)
            size = entry->size;
        const bool present = entry && (bytes || archive->EntryWhole(entry));
        if (slot.count == &Level::rejectSize) hasReject = present;
        if (nodesLump) extended = ReadExtendedCounts(bytes.get(), size, &stored);
        if (slot.count == &Level::sideDefCount && bytes) bytes = SideSectorsOf(bytes.get(), size);
        if (slot.buffer) this->*slot.buffer = std::move(bytes);
        uint32_t recordSize = RecordSizeOf(slot, hasBehavior);
        this->*slot.count = RecordCount(size, recordSize);
        // A DOOM-format lump's stray tail is ignored; in a Hexen-format one it
        // most likely means records of the other format.
        if (hasBehavior && recordSize != slot.recordSize && size % recordSize && !unevenLump) {
            unevenLump = slot.name;
            unevenSize = size;
        }
        if (slot.buffer == &Level::lineDefs) lineDefsSize = size;
        if (nodesLump) nodesSize = size;
        if (!entry || !slot.builderInput) continue;
        // Another level's geometry, or zeros in place of the file's bytes,
        // would be rebuilt and saved as if they were this level's.
        if (!borrowedLump && entry >= ownEnd) borrowedLump = slot.name;
        if (!truncatedLump && entry->size > 0 && !archive->EntryWhole(entry)) truncatedLump = slot.name;
    }

    // Extended nodes keep every count in NODES; SEGS and SSECTORS are empty.
    if (extended) {
        nodeCount = stored.nodes;
        segCount = stored.segs;
        subsectorCount = stored.subsectors;
    }

    if (hasBehavior && lineDefs) {
        hexenLineDefs = std::move(lineDefs);
        lineDefs = LineDefViewOfHexen(hexenLineDefs.get(), lineDefCount);
    }
    return true;
}

LumpBuffer Level::StoredLineDefs() const {
    if (hexenLineDefs) return HexenLineDefsWithVertices(hexenLineDefs.get(), lineDefsSize, LineDefs());
    LumpBuffer copy(new uint8_t[lineDefsSize]);
    if (lineDefsSize) std::memcpy(copy.get(), LineDefs(), lineDefsSize);
    return copy;
}

void Level::ReleaseBuildInputs() {
    things.reset();
    sideSectors.reset();
    sectors.reset();
    textBytes.reset();
    std::vector<TextVertex>().swap(textVertices);
}

void Level::ReleaseLumps() {
    hasReject = false;
    things.reset();
    lineDefs.reset();
    hexenLineDefs.reset();
    sideSectors.reset();
    vertices.reset();
    sectors.reset();
    thingCount = lineDefCount = sideDefCount = vertexCount = sectorCount = 0;
    segCount = subsectorCount = nodeCount = 0;
    // The byte sizes mean nothing without their buffers either.
    rejectSize = blockmapSize = lineDefsSize = nodesSize = 0;
    hasBehavior = textFormat = false;
    textVertices.clear();
    textFault.clear();
    textPending = false;
    textBytes.reset();
    textSize = 0;
    borrowedLump = truncatedLump = unevenLump = nullptr;
    unevenSize = 0;
}

} // namespace quorbit
