// The save written while the run goes on: every entry no level still waiting can change.
#include "driver/save_ahead.h"

#include <algorithm>
#include <new>

#include "level/level_finder.h"
#include "level/level_update.h"

namespace quorbit {

namespace {

// About half a millisecond of copying: a level whose build ends meanwhile
// waits no longer than that for its turn.
constexpr uint64_t kCopySlice = 1 << 20;

} // namespace

SaveAhead::SaveAhead(WadArchive& archive, const std::optional<std::string>& requested) : archive(archive) {
    std::vector<std::string> names;
    if (requested)
        names.push_back(*requested);
    else
        names = LevelNamesInOrder(archive);
    waiting.reserve(names.size());
    for (std::string& name : names) waiting.push_back({std::move(name), false, {}});
}

void SaveAhead::LevelDone(const LevelName& name) {
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const Waiting& level) { return level.name == name.c_str(); }),
                  waiting.end());
    // Entries move as levels are updated: the markers are looked up afresh.
    held.clear();
    try {
        for (Waiting& level : waiting) {
            const WadDirEntry* marker = archive.FindEntry(level.name.c_str());
            if (!marker) continue;
            const uint32_t at = static_cast<uint32_t>(marker - archive.Directory());
            if (!level.found) {
                // Once: the search runs over the level's own entries, for
                // the last level all the file's after it.
                size_t first = held.size();
                AddEntriesUpdateMayChange(archive, marker, held);
                level.reach.assign(held.begin() + static_cast<std::ptrdiff_t>(first), held.end());
                for (uint32_t& position : level.reach) position -= at;
                level.found = true;
                continue;
            }
            for (uint32_t offset : level.reach) held.push_back(at + offset);
        }
    } catch (const std::bad_alloc&) {
        // Then the save writes them at its end, as it writes what is left.
        return;
    }
    std::sort(held.begin(), held.end());
    archive.SaveAllBut(held);
}

bool SaveAhead::WhileWaiting() {
    // Before the first turn, while its level builds: what each waiting
    // level's update may change, which the first turn would otherwise find
    // before the save can start.
    if (!reachFound) {
        reachFound = true;
        try {
            for (Waiting& level : waiting) {
                const WadDirEntry* marker = archive.FindEntry(level.name.c_str());
                if (level.found || !marker) continue;
                const uint32_t at = static_cast<uint32_t>(marker - archive.Directory());
                held.clear();
                AddEntriesUpdateMayChange(archive, marker, held);
                level.reach.assign(held.begin(), held.end());
                for (uint32_t& position : level.reach) position -= at;
                level.found = true;
            }
        } catch (const std::bad_alloc&) {
            // Then the turns find them.
        }
        return true;
    }
    return archive.ContinueSave(kCopySlice);
}

} // namespace quorbit
