// Refuses level data the builder cannot take safely.
#pragma once

#include <string>

#include "level/level.h"

namespace quorbit {

// The first fault of the level, as a sentence naming the record (without the
// level name), or an empty string when the level can be built.
std::string CheckLevel(const Level& level);

} // namespace quorbit
