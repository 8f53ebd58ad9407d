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
    auto read = [&](const char* lumpName, uint32_t& size) {
        return archive->ReadNamedLump(lumpName, &size, first);
    };
    uint32_t size = 0;
    things = read("THINGS", size);
    thingCount = RecordCount(size, sizeof(WadThing));
    lineDefs = read("LINEDEFS", size);
    lineDefsSize = size;
    lineDefCount = RecordCount(size, sizeof(WadLineDef));
    sideDefs = read("SIDEDEFS", size);
    sideDefCount = RecordCount(size, sizeof(WadSideDef));
    vertices = read("VERTEXES", size);
    vertexCount = RecordCount(size, sizeof(WadVertex));
    segs = read("SEGS", size);
    segCount = RecordCount(size, sizeof(WadSeg));
    subsectors = read("SSECTORS", size);
    subsectorCount = RecordCount(size, sizeof(WadSubsector));
    nodes = read("NODES", size);
    nodeCount = RecordCount(size, sizeof(WadNode));
    sectors = read("SECTORS", size);
    sectorCount = RecordCount(size, sizeof(WadSector));
    reject = read("REJECT", size);
    rejectSize = size;
    blockmap = read("BLOCKMAP", size);
    blockmapSize = size;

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
