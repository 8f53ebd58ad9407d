// Names the levels of an archive one after another: E1M1..E9M9, MAP01..MAP99,
// then the levels of other names in file order.
#pragma once

#include <string>
#include <vector>

#include "level/level_name.h"
#include "wad/archive.h"

// Fills `name` with the next level the archive holds, or with `requested`
// when one is given. False when no further level exists. The position is
// process-wide and only moves forward.
bool FindNextLevel(const WadArchive& archive, LevelName& name, const char* requested);

// Puts the position back before E1M1, for harnesses that walk many archives
// in one process; the program itself never calls it.
void RestartLevelFinder();

// Every level FindNextLevel names from the start, in its order.
std::vector<std::string> LevelNamesInOrder(const WadArchive& archive);

// The marker of the level named `requested`, in any letter case (the one
// spelled exactly as typed first); nullptr when the archive holds none.
const WadDirEntry* FindLevelMarker(const WadArchive& archive, const std::string& requested);
