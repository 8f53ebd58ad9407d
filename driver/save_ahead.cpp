// The save written while the run goes on: the file up to the first level not yet reported.
#include "driver/save_ahead.h"

#include <algorithm>
#include <cstdio>

#include "level/level_finder.h"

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
    const WadDirEntry* first = nullptr;
    for (const std::string& level : waiting) {
        const WadDirEntry* marker = archive.FindEntry(level.c_str());
        if (marker && (!first || marker < first)) first = marker;
    }
    if (!first) {
        // No level waits: everything may be written but the directory, which
        // the end of the save writes.
        archive.SaveThrough(nullptr);
        return;
    }
    archive.SaveThrough(first);
}

} // namespace quorbit
