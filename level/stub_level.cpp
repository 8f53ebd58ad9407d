// STUB: replaced by the level subsystem.
#include "level/level.h"
#include "level/level_check.h"
#include "level/level_finder.h"
#include "level/level_update.h"

// Placeholder bodies that do no work: Load, FindNextLevel and UpdateLevel report false, the
// constructor ignores its arguments, and CheckLevel returns an empty string.
Level::Level(const char*, const WadChain&) {}
Level::~Level() = default;
bool Level::Load() { return false; }
void Level::ReleaseLumps() {}
bool FindNextLevel(const WadArchive&, LevelName&, const char*) { return false; }
bool UpdateLevel(WadArchive&, const LevelName&, const Level&) { return false; }
std::string CheckLevel(const Level&) { return {}; }
