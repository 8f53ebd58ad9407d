// Rearranging a stretch of the directory: entries moved, new empty ones added, entries dropped.
#include <cstring>

#include "wad/archive.h"

namespace quorbit {

// Edits the directory together with the two arrays that run parallel to it by index: pending bytes
// and, while a save has them, saved positions. Both methods check the range first, then update the
// lump count and set the flag that makes AnythingToSave true. Either one leaves earlier pointers
// into the changed part of the directory invalid.
bool WadArchive::RearrangeEntries(uint32_t first, uint32_t count, const std::vector<EntryPlace>& places) {
    if (first > directory.size() || count > directory.size() - first) return false;
    std::vector<bool> placed(count, false);
    // Each old entry must appear exactly once, so a different count means new entries. With first
    // 10 and count 3, places 11, 10, new, 12 fill slots 1, 0 and 2, and the directory grows by
    // one.
    bool moved = places.size() != count;
    for (size_t i = 0; i < places.size(); ++i) {
        uint32_t from = places[i].from;
        if (from == kNewEntry) continue;
        if (from < first || from - first >= count || placed[from - first]) return false;
        placed[from - first] = true;
        if (from != first + i) moved = true;
    }
    for (bool p : placed)
        if (!p) return false;
    // The same order again is refused too, so it causes no save.
    if (!moved) return false;

    // Everything is allocated before the first buffer moves, so running out
    // of memory leaves the directory as it was.
    std::vector<WadDirEntry> newDirectory;
    std::vector<LumpBuffer> newPending;
    std::vector<int32_t> newSavedAt;
    size_t total = directory.size() - count + places.size();
    newDirectory.reserve(total);
    newPending.reserve(total);
    if (!savedAt.empty()) newSavedAt.reserve(total);
    newDirectory.insert(newDirectory.end(), directory.begin(), directory.begin() + first);
    for (const EntryPlace& place : places) {
        if (place.from != kNewEntry) {
            newDirectory.push_back(directory[place.from]);
            continue;
        }
        WadDirEntry entry{};
        std::memcpy(entry.name, place.name, sizeof entry.name);
        newDirectory.push_back(entry);
    }
    newDirectory.insert(newDirectory.end(), directory.begin() + first + count, directory.end());

    // The reserved room means these moves cannot reallocate or throw halfway.
    for (uint32_t i = 0; i < first; ++i) newPending.push_back(std::move(pending[i]));
    for (const EntryPlace& place : places)
        newPending.push_back(place.from != kNewEntry ? std::move(pending[place.from]) : nullptr);
    for (size_t i = first + count; i < pending.size(); ++i) newPending.push_back(std::move(pending[i]));
    if (!savedAt.empty()) {
        newSavedAt.insert(newSavedAt.end(), savedAt.begin(), savedAt.begin() + first);
        // Moved entries keep the place already written for them; new ones are still to be written.
        for (const EntryPlace& place : places)
            newSavedAt.push_back(place.from != kNewEntry ? savedAt[place.from] : kNotSaved);
        newSavedAt.insert(newSavedAt.end(), savedAt.begin() + first + count, savedAt.end());
        savedAt = std::move(newSavedAt);
    }

    directory = std::move(newDirectory);
    pending = std::move(newPending);
    header.lumpCount = static_cast<uint32_t>(directory.size());
    rearranged = true;
    return true;
}

bool WadArchive::DropEntries(uint32_t first, uint32_t count) {
    if (count == 0 || first > directory.size() || count > directory.size() - first) return false;
    directory.erase(directory.begin() + first, directory.begin() + first + count);
    pending.erase(pending.begin() + first, pending.begin() + first + count);
    // If a dropped entry's bytes were already written, the sizes no longer add up and Plan fails
    // the save.
    if (!savedAt.empty()) savedAt.erase(savedAt.begin() + first, savedAt.begin() + first + count);
    header.lumpCount = static_cast<uint32_t>(directory.size());
    rearranged = true;
    return true;
}

} // namespace quorbit
