// Level construction, loading of its ten lumps and their release.
#include "level/level.h"

#include <cstring>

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
};

const LumpSlot kLumpSlots[] = {
    {"THINGS", &Level::things, &Level::thingCount, sizeof(WadThing)},
    {"LINEDEFS", &Level::lineDefs, &Level::lineDefCount, sizeof(WadLineDef)},
    {"SIDEDEFS", &Level::sideDefs, &Level::sideDefCount, sizeof(WadSideDef)},
    {"VERTEXES", &Level::vertices, &Level::vertexCount, sizeof(WadVertex)},
    {"SEGS", &Level::segs, &Level::segCount, sizeof(WadSeg)},
    {"SSECTORS", &Level::subsectors, &Level::subsectorCount, sizeof(WadSubsector)},
    {"NODES", &Level::nodes, &Level::nodeCount, sizeof(WadNode)},
    {"SECTORS", &Level::sectors, &Level::sectorCount, sizeof(WadSector)},
    {"REJECT", &Level::reject, &Level::rejectSize, 1},
    {"BLOCKMAP", &Level::blockmap, &Level::blockmapSize, 1},
};

} // namespace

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

    // Each lump is the first of its name from the marker on, to the end of
    // the directory: a level never built borrows a later level's SEGS.
    for (const LumpSlot& slot : kLumpSlots) {
        uint32_t size = 0;
        this->*slot.buffer = archive->ReadNamedLump(slot.name, &size, first);
        this->*slot.count = RecordCount(size, slot.recordSize);
        if (slot.buffer == &Level::lineDefs) lineDefsSize = size;
    }

    hasBehavior = false;
    if (first) {
        // A Hexen level carries BEHAVIOR right after its ten lumps; stop at the
        // next marker so a following level's lumps don't count.
        const WadDirEntry* end = archive->Directory() + archive->LumpCount();
        const WadDirEntry* last = first + 1 + kHexenLumpCount < end ? first + 1 + kHexenLumpCount : end;
        for (const WadDirEntry* e = first + 1; e < last && !IsLevelMarkerName(e->name); ++e)
            if (IsNamed(*e, "BEHAVIOR")) hasBehavior = true;
    }
    return true;
}

void Level::ReleaseLumps() {
    segs.reset();
    subsectors.reset();
    nodes.reset();
    reject.reset();
    blockmap.reset();
    things.reset();
    lineDefs.reset();
    sideDefs.reset();
    vertices.reset();
    sectors.reset();
    thingCount = lineDefCount = sideDefCount = vertexCount = sectorCount = 0;
    segCount = subsectorCount = nodeCount = 0;
    // The byte sizes mean nothing without their buffers either.
    rejectSize = blockmapSize = lineDefsSize = 0;
    hasBehavior = false;
}
