// Offering new bytes for a lump: recorded only when they differ from what the
// archive holds for it.
#include <algorithm>
#include <cstring>

#include "wad/archive.h"

namespace quorbit {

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
        if (pending[position] ? std::memcmp(pending[position].get(), bytes.get(), size) == 0
                              : StoredBytesEqual(target, bytes.get()))
            return false;
    }
    pending[position] = std::move(bytes);
    target.size = size;
    target.offset = -1; // no place in any file until the next save
    // Bytes a save under way wrote already are not these: they go in again.
    if (!savedAt.empty()) savedAt[position] = kNotSaved;
    return true;
}

bool WadArchive::StoredBytesEqual(const WadDirEntry& entry, const uint8_t* bytes) {
    // Through a small buffer: a large lump costs no copy, and the comparison
    // needs no memory the update might not have.
    uint8_t chunk[16384];
    for (uint32_t at = 0; at < entry.size;) {
        uint32_t n = std::min<uint32_t>(sizeof chunk, entry.size - at);
        if (!ReadAt(int64_t{entry.offset} + at, chunk, n) || std::memcmp(chunk, bytes + at, n) != 0) return false;
        at += n;
    }
    return true;
}

} // namespace quorbit
