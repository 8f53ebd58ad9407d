// The level finder: ExMy candidates, then MAPxx, each tried once per process.
#include "level/level_finder.h"

#include <cstring>

namespace {

// The last candidates tried; they only move forward, so one process walks
// one archive's levels once.
int episode = 1;
int mission = 0;
int map = 0;

constexpr int kLastEpisode = 9;
constexpr int kLastMission = 9;
constexpr int kLastMap = 99;

char Digit(int value) { return static_cast<char>('0' + value); }

// "E%dM%d": both numbers are single digits here.
void FormEpisodeName(LevelName& name) {
    const char text[] = {'E', Digit(episode), 'M', Digit(mission), '\0'};
    std::memcpy(name.text, text, sizeof text);
}

// "MAP%02d"
void FormMapName(LevelName& name) {
    const char text[] = {'M', 'A', 'P', Digit(map / 10), Digit(map % 10), '\0'};
    std::memcpy(name.text, text, sizeof text);
}

bool Holds(const WadArchive& archive, const LevelName& name) { return archive.FindEntry(name.c_str()) != nullptr; }

} // namespace

bool FindNextLevel(const WadArchive& archive, LevelName& name, const char* requested) {
    name.Clear();
    if (requested) {
        // Whether it exists shows when the level is constructed.
        std::strncpy(name.text, requested, sizeof name.text - 1);
        return true;
    }
    ++mission;
    while (episode <= kLastEpisode) {
        while (mission <= kLastMission) {
            FormEpisodeName(name);
            if (Holds(archive, name)) return true;
            ++mission;
        }
        mission = 1;
        ++episode;
    }
    ++map;
    while (map <= kLastMap) {
        FormMapName(name);
        if (Holds(archive, name)) return true;
        ++map;
    }
    return false;
}

void RestartLevelFinder() {
    episode = 1;
    mission = 0;
    map = 0;
}
