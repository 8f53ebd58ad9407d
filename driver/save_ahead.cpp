// The save written while the run goes on: every entry no level still waiting can change.
#include "driver/save_ahead.h"

#include <algorithm>
#include <new>

#include "level/level_finder.h"
#include "level/level_update.h"

namespace quorbit {

SaveAhead::SaveAhead(WadArchive& archive, const std::optional<std::string>& requested) : archive(archive) {
    if (requested) {
        waiting.push_back(*requested);
        return;
    }
    waiting = LevelNamesInOrder(archive);
}

void SaveAhead::LevelDone(const LevelName& name) {
    waiting.erase(std::remove(waiting.begin(), waiting.end(), std::string(name.c_str())), waiting.end());
    // Entries move as levels are updated: the markers are looked up afresh.
    held.clear();
    try {
        for (const std::string& level : waiting)
            AddEntriesUpdateMayChange(archive, archive.FindEntry(level.c_str()), held);
    } catch (const std::bad_alloc&) {
        // Then the save writes them at its end, as it writes what is left.
        return;
    }
    std::sort(held.begin(), held.end());
    archive.SaveAllBut(held);
}

} // namespace quorbit
