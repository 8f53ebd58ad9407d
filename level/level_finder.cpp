// The level finder: ExMy candidates, then MAPxx, each tried once per walk,
// then the levels of other names.
#include "level/level_finder.h"

#include <algorithm>
#include <cstring>

#include "level/level.h"

namespace quorbit {

namespace {

constexpr int kLastEpisode = 9;
constexpr int kLastMission = 9;
constexpr int kLastMap = 99;

// Gives a digit only for 0 to 9, which the limits above ensure for every number passed in.
char Digit(int value) { return static_cast<char>('0' + value); }

// "E%dM%d": both numbers are single digits here.
void FormEpisodeName(LevelName& name, int episode, int mission) {
    const char text[] = {'E', Digit(episode), 'M', Digit(mission), '\0'};
    std::memcpy(name.text, text, sizeof text);
}

// "MAP%02d"
void FormMapName(LevelName& name, int map) {
    const char text[] = {'M', 'A', 'P', Digit(map / 10), Digit(map % 10), '\0'};
    std::memcpy(name.text, text, sizeof text);
}

// A name of eight characters fills its field with no terminator, so the length is bounded by the
// field.
std::string NameOf(const WadDirEntry& entry) {
    return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

// The levels found by their lumps alone, in file order, each name once: a
// second marker of a name is reached by none.
std::vector<std::string> OtherLevels(const WadArchive& archive) {
    std::vector<std::string> names;
    const WadDirEntry* directory = archive.Directory();
    for (uint32_t i = 0; i < archive.LumpCount(); ++i) {
        const WadDirEntry* entry = directory + i;
        std::string name = NameOf(*entry);
        // Names of the ExMy and MAPxx forms are left to the numbered walks, which would otherwise
        // report them twice. The test is case-sensitive, so a lower-case map01 with level lumps
        // after it is listed here.
        if (IsLevelName(name.c_str()) || !HasMapLumps(archive, entry)) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

// One pass over the directory replaces a search per candidate: E2M3 sets bit 23 of `episodes`,
// MAP07 bit 7 of `maps`. The bits describe this archive, so the walk that follows must be given
// the same one.
void LevelFinder::TakeNamesOf(const WadArchive& archive) {
    const WadDirEntry* directory = archive.Directory();
    for (uint32_t i = 0; i < archive.LumpCount(); ++i) {
        const char* field = directory[i].name;
        const size_t length = strnlen(field, sizeof directory[i].name);
        if (length == 4 && field[0] == 'E' && IsDigit(field[1]) && field[2] == 'M' && IsDigit(field[3]))
            episodes.set(static_cast<size_t>((field[1] - '0') * 10 + (field[3] - '0')));
        else if (length == 5 && std::strncmp(field, "MAP", 3) == 0 && IsDigit(field[3]) && IsDigit(field[4]))
            maps.set(static_cast<size_t>((field[3] - '0') * 10 + (field[4] - '0')));
    }
    namesTaken = true;
}

// `index` must be the number `name` was formed from, as only one of the two is looked at. The
// highest, E9M9 or MAP99, is 99, the last bit of the set.
bool LevelFinder::Holds(const WadArchive& archive, const LevelName& name, const std::bitset<100>& taken,
                        int index) const {
    if (namesTaken) return taken[static_cast<size_t>(index)];
    return archive.FindEntry(name.c_str()) != nullptr;
}

// Resumes where the previous call stopped, from the positions kept in `episode`, `mission`, `map`
// and `others`. A requested name bypasses the walk and returns true on every call.
bool LevelFinder::FindNextLevel(const WadArchive& archive, LevelName& name, const char* requested) {
    name.Clear();
    if (requested) {
        // Whether it exists shows when the level is constructed.
        std::strncpy(name.text, requested, sizeof name.text - 1);
        return true;
    }
    // Steps past the level returned last, or it would be found again. After E1M9 the mission
    // becomes 10, the inner loop is skipped and the search goes on at E2M1.
    ++mission;
    while (episode <= kLastEpisode) {
        while (mission <= kLastMission) {
            FormEpisodeName(name, episode, mission);
            if (Holds(archive, name, episodes, episode * 10 + mission)) return true;
            ++mission;
        }
        mission = 1;
        ++episode;
    }
    // Stops counting at 100, so calls that come for the other names no longer enter the loop
    // below.
    if (map <= kLastMap) ++map;
    while (map <= kLastMap) {
        FormMapName(name, map);
        if (Holds(archive, name, maps, map)) return true;
        ++map;
    }
    // The list is made anew on each call and `others` indexes into it, so the directory must not
    // change during a walk.
    std::vector<std::string> names = OtherLevels(archive);
    if (others >= names.size()) {
        // The last candidate tried, such as MAP99, may still be in the name.
        name.Clear();
        return false;
    }
    std::strncpy(name.text, names[others++].c_str(), sizeof name.text - 1);
    return true;
}

std::vector<std::string> LevelNamesInOrder(const WadArchive& archive) {
    std::vector<std::string> names;
    LevelFinder finder;
    finder.TakeNamesOf(archive);
    LevelName name;
    while (finder.FindNextLevel(archive, name, nullptr)) names.emplace_back(name.c_str());
    return names;
}

const WadDirEntry* FindLevelMarker(const WadArchive& archive, const std::string& requested) {
    if (requested.empty() || requested.size() > 8) return nullptr;
    const WadDirEntry* directory = archive.Directory();
    const WadDirEntry* caseless = nullptr;
    for (uint32_t i = 0; i < archive.LumpCount(); ++i) {
        const WadDirEntry* entry = directory + i;
        std::string name = NameOf(*entry);
        // The name is compared first, as the marker test may have to read through the entries that
        // follow.
        if (!SameIgnoringCase(name, requested) || !IsMapMarker(archive, entry)) continue;
        if (name == requested) return entry;
        // Only the first caseless match is kept, and the search goes on: for map01, a later map01
        // wins over an earlier MAP01.
        if (!caseless) caseless = entry;
    }
    return caseless;
}

} // namespace quorbit
