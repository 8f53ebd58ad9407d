// The save written while the run goes on: the file up to the first level not yet reported.
#include "driver/save_ahead.h"

#include <algorithm>
#include <cstdio>

SaveAhead::SaveAhead(WadArchive& archive, const std::optional<std::string>& requested) : archive(archive) {
    if (requested) {
        waiting.push_back(*requested);
        return;
    }
    // Every name the level finder tries.
    char name[16];
    for (int episode = 1; episode <= 9; ++episode)
        for (int mission = 1; mission <= 9; ++mission) {
            std::snprintf(name, sizeof name, "E%dM%d", episode, mission);
            if (archive.FindEntry(name)) waiting.emplace_back(name);
        }
    for (int map = 1; map <= 99; ++map) {
        std::snprintf(name, sizeof name, "MAP%02d", map);
        if (archive.FindEntry(name)) waiting.emplace_back(name);
    }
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
