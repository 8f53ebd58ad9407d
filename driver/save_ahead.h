// The save written while the run goes on: every entry no level still waiting can change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "level/level_name.h"
#include "wad/archive.h"

namespace quorbit {

// The levels whose turn has not come, by name. A level's update changes only
// a few entries of its own (`AddEntriesUpdateMayChange`), so everything else
// is final, the graphics and music after the last level among it, and the
// save may write it while the levels build.
class SaveAhead {
public:
    // `requested`: the one level of the run, when there is one. Does nothing
    // when the archive has no save begun.
    SaveAhead(WadArchive& archive, const std::optional<std::string>& requested);
    // The level's turn is over: what no level waiting can change gets its
    // place in the new file, the level's own new lumps are written.
    void LevelDone(const LevelName& name);
    // Time to spare while a level builds: a little of the stored bytes
    // placed goes in. False once none is left.
    bool WhileWaiting();
    // How many levels still wait: at the start, the run's levels.
    size_t LevelsWaiting() const { return waiting.size(); }

private:
    struct Waiting {
        std::string name;
        // The entries its update may change, counted from its marker: the
        // level's own entries stay as they are until its turn, whatever
        // the levels before it do.
        bool found = false;
        std::vector<uint32_t> reach;
    };
    WadArchive& archive;
    std::vector<Waiting> waiting;
    std::vector<uint32_t> held; // kept from turn to turn: its room is taken once
    bool reachFound = false;    // for every level waiting, once, in spare time
};

} // namespace quorbit
