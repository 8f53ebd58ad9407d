// Level construction, loading of its ten lumps and their release.
#include "level/level.h"

#include <cstring>

#include "level/hexen_records.h"

namespace {

// Records in a lump; a trailing partial record is ignored.
uint32_t RecordCount(uint32_t size, uint32_t recordSize) { return size / recordSize; }

// A level marker name as the finder forms them: ExMy or MAPxx.
bool IsLevelMarkerName(const char (&field)[8]) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (field[0] == 'E' && digit(field[1]) && field[2] == 'M' && digit(field[3]) && field[4] == '\0')
        return true;
    return std::memcmp(field, "MAP", 3) == 0 && digit(field[3]) && digit(field[4]) && field[5] == '\0';
}

bool IsNamed(const WadDirEntry& entry, const char* name) {
    return std::strncmp(entry.name, name, sizeof entry.name) == 0;
}

// Where each lump goes, in reading order; REJECT and BLOCKMAP count bytes.
struct LumpSlot {
    const char* name;
    LumpBuffer Level::*buffer;
    uint32_t Level::*count;
    uint32_t recordSize;
    bool builderInput; // read by the node builder, so it must be the level's own and whole
    const WadDirEntry* RebuiltEntries::*updated; // where the update finds it; nullptr: not rebuilt
};

const LumpSlot kLumpSlots[] = {
    {"THINGS", &Level::things, &Level::thingCount, sizeof(WadThing), false, nullptr},
    {"LINEDEFS", &Level::lineDefs, &Level::lineDefCount, sizeof(WadLineDef), true, &RebuiltEntries::lineDefs},
    {"SIDEDEFS", &Level::sideDefs, &Level::sideDefCount, sizeof(WadSideDef), true, nullptr},
    {"VERTEXES", &Level::vertices, &Level::vertexCount, sizeof(WadVertex), true, &RebuiltEntries::vertexes},
    {"SEGS", &Level::segs, &Level::segCount, sizeof(WadSeg), false, &RebuiltEntries::segs},
    {"SSECTORS", &Level::subsectors, &Level::subsectorCount, sizeof(WadSubsector), false, &RebuiltEntries::subsectors},
    {"NODES", &Level::nodes, &Level::nodeCount, sizeof(WadNode), false, &RebuiltEntries::nodes},
    {"SECTORS", &Level::sectors, &Level::sectorCount, sizeof(WadSector), true, nullptr},
    {"REJECT", &Level::reject, &Level::rejectSize, 1, false, nullptr},
    {"BLOCKMAP", &Level::blockmap, &Level::blockmapSize, 1, false, nullptr},
};

// THINGS and LINEDEFS records are larger in the Hexen format.
uint32_t RecordSizeOf(const LumpSlot& slot, bool hexen) {
    if (hexen && slot.buffer == &Level::things) return sizeof(WadHexenThing);
    if (hexen && slot.buffer == &Level::lineDefs) return sizeof(WadHexenLineDef);
    return slot.recordSize;
}

} // namespace

const WadDirEntry* OwnEntriesEnd(const WadArchive& archive, const WadDirEntry* marker) {
    const WadDirEntry* end = archive.Directory() + archive.LumpCount();
    const WadDirEntry* e = marker + 1;
    while (e < end && !IsLevelMarkerName(e->name)) ++e;
    return e;
}

RebuiltEntries FindRebuiltEntries(const WadArchive& archive, const WadDirEntry* marker) {
    RebuiltEntries found;
    if (!marker) return found;
    const WadDirEntry* first = marker + 1;
    size_t markerIndex = static_cast<size_t>(marker - archive.Directory());
    const WadDirEntry* stop = OwnEntriesEnd(archive, marker);
    if (markerIndex + 10 <= archive.LumpCount() && marker + 10 < stop) stop = marker + 10;
    found.vertexes = archive.FindEntry("VERTEXES", first, stop);
    found.segs = archive.FindEntry("SEGS", first, stop);
    found.subsectors = archive.FindEntry("SSECTORS", found.segs ? found.segs : first, stop);
    found.nodes = archive.FindEntry("NODES", found.subsectors ? found.subsectors : first, stop);
    found.lineDefs = archive.FindEntry("LINEDEFS", first, stop);
    return found;
}

Level::Level(const char* levelName, const WadChain& chain) {
    char upper[sizeof name + 1] = {};
    for (size_t i = 0; i < sizeof name && levelName[i] != '\0'; ++i) {
        char c = levelName[i];
        upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const LumpLocation* where = chain.FindLump(upper);
    if (!where) return;
    archive = where->archive;
    std::memcpy(name, upper, sizeof name);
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
        // A Hexen level carries BEHAVIOR right after its ten lumps; stop at the
        // next marker so a following level's lumps don't count.
        const WadDirEntry* end = archive->Directory() + archive->LumpCount();
        const WadDirEntry* last = first + 1 + kHexenLumpCount < end ? first + 1 + kHexenLumpCount : end;
        for (const WadDirEntry* e = first + 1; e < last && !IsLevelMarkerName(e->name); ++e)
            if (IsNamed(*e, "BEHAVIOR")) hasBehavior = true;
        textFormat = first + 1 < end && IsNamed(first[1], "TEXTMAP");
    }

    // Each lump is the first of its name from the marker on, to the end of
    // the directory: a level never built borrows a later level's SEGS.
    const WadDirEntry* ownEnd = first ? OwnEntriesEnd(*archive, first) : nullptr;
    RebuiltEntries rebuilt = FindRebuiltEntries(*archive, first);
    for (const LumpSlot& slot : kLumpSlots) {
        uint32_t size = 0;
        const WadDirEntry* entry = archive->FindEntry(slot.name, first);
        this->*slot.buffer = entry ? archive->ReadLump(entry, &size) : nullptr;
        uint32_t recordSize = RecordSizeOf(slot, hasBehavior);
        this->*slot.count = RecordCount(size, recordSize);
        // A DOOM-format lump's stray tail is ignored; in a Hexen-format one it
        // most likely means records of the other format.
        if (hasBehavior && recordSize != slot.recordSize && size % recordSize && !unevenLump) {
            unevenLump = slot.name;
            unevenSize = size;
        }
        if (slot.buffer == &Level::lineDefs) lineDefsSize = size;
        if (!entry) {
            if (slot.updated && !slot.builderInput && !borrowedLump) borrowedLump = slot.name;
            continue;
        }
        // One of the level's own lumps the update would not see: it would
        // keep its old bytes beside the rebuilt others.
        if (slot.updated && !misplacedLump && entry < ownEnd && entry != rebuilt.*slot.updated) misplacedLump = slot.name;
        if (!slot.builderInput) {
            // With none of its own, the rebuilt lump would have nowhere to go,
            // and the result line would read as rebuilt all the same.
            if (slot.updated && !borrowedLump && entry >= ownEnd) borrowedLump = slot.name;
            continue;
        }
        // Another level's geometry, or zeros in place of the file's bytes,
        // would be rebuilt and saved as if they were this level's.
        if (!borrowedLump && entry >= ownEnd) borrowedLump = slot.name;
        if (!truncatedLump && entry->size > 0 && !archive->EntryWhole(entry)) truncatedLump = slot.name;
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

void Level::ReleaseLumps() {
    segs.reset();
    subsectors.reset();
    nodes.reset();
    reject.reset();
    blockmap.reset();
    things.reset();
    lineDefs.reset();
    hexenLineDefs.reset();
    sideDefs.reset();
    vertices.reset();
    sectors.reset();
    thingCount = lineDefCount = sideDefCount = vertexCount = sectorCount = 0;
    segCount = subsectorCount = nodeCount = 0;
    // The byte sizes mean nothing without their buffers either.
    rejectSize = blockmapSize = lineDefsSize = 0;
    hasBehavior = textFormat = false;
    borrowedLump = truncatedLump = misplacedLump = unevenLump = nullptr;
    unevenSize = 0;
}
