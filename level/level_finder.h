// Names the levels of an archive one after another: E1M1..E9M9, MAP01..MAP99,
// then the levels of other names in file order.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "level/level_name.h"
#include "wad/archive.h"

namespace quorbit {

// One walk over an archive's levels; the caller owns it, and a fresh one
// starts before E1M1. Its position only moves forward.
class LevelFinder {
public:
    // Fills `name` with the next level the archive holds, or with `requested`
    // when one is given (the position stays). False when no further level
    // exists.
    bool FindNextLevel(const WadArchive& archive, LevelName& name, const char* requested);
    // Finds every ExMy and MAPxx name of the archive in one look at its
    // directory, for a walk over an archive that does not change meanwhile;
    // otherwise each name tried is looked up on its own.
    void TakeNamesOf(const WadArchive& archive);

private:
    bool Holds(const WadArchive& archive, const LevelName& name, const std::bitset<100>& taken, int index) const;

    bool namesTaken = false;
    std::bitset<100> episodes; // E1M1 at 11
    std::bitset<100> maps;     // MAP01 at 1

    // The last candidates tried.
    int episode = 1;
    int mission = 0;
    int map = 0;
    size_t others = 0; // levels of other names returned
};

// Every level a fresh LevelFinder names, in its order.
std::vector<std::string> LevelNamesInOrder(const WadArchive& archive);

// The marker of the level named `requested`, in any letter case (the one
// spelled exactly as typed first); nullptr when the archive holds none.
const WadDirEntry* FindLevelMarker(const WadArchive& archive, const std::string& requested);

} // namespace quorbit
