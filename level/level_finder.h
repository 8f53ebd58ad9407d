// Names the levels of an archive one after another: E1M1..E9M9, then MAP01..MAP99.
#pragma once

#include "level/level_name.h"
#include "wad/archive.h"

// Fills `name` with the next level the archive holds, or with `requested`
// when one is given. False when no further level exists. The position is
// process-wide and only moves forward.
bool FindNextLevel(const WadArchive& archive, LevelName& name, const char* requested);

// Puts the position back before E1M1, for harnesses that walk many archives
// in one process; the program itself never calls it.
void RestartLevelFinder();
