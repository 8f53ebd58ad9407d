// The save written while the run goes on: the file up to the first level not yet reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "level/level_name.h"
#include "wad/archive.h"

namespace quorbit {

// The levels whose turn has not come, by name. A level's update changes only
// entries from its marker on, so everything before the first marker still
// waiting is final and the save may write it.
class SaveAhead {
public:
    // `requested`: the one level of the run, when there is one. Does nothing
    // when the archive has no save begun.
    SaveAhead(WadArchive& archive, const std::optional<std::string>& requested);
    // The level's turn is over; the save goes on to the next level waiting.
    void LevelDone(const LevelName& name);
    // How many levels still wait: at the start, the run's levels.
    size_t LevelsWaiting() const { return waiting.size(); }

private:
    WadArchive& archive;
    std::vector<std::string> waiting;
};

} // namespace quorbit
