// Offering new bytes for a lump: recorded only when they differ from what the
// archive holds for it.
#include <cstring>

#include "wad/archive.h"

bool WadArchive::ReplaceLump(const WadDirEntry* entry, uint32_t size, LumpBuffer bytes) {
    uint64_t position;
    if (!IsOwnEntry(entry, position)) return false;
    if (!bytes) {
        if (size != 0) return false;
        bytes.reset(new uint8_t[0]); // a present buffer is what marks a pending entry
    }
    WadDirEntry& target = directory[position];
    // A stored lump that is not wholly in the file cannot be copied by a
    // save, so any bytes offered for it are worth recording.
    bool comparable = pending[position] || EntryInFile(&target);
    if (target.size == size && comparable) {
        LumpBuffer current = ReadLump(&target);
        if (current && std::memcmp(current.get(), bytes.get(), size) == 0) return false;
    }
    pending[position] = std::move(bytes);
    target.size = size;
    target.offset = -1; // no place in any file until the next save
    return true;
}
