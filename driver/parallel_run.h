// Levels built side by side on worker threads, reported in file order just as a run in turn reports them.
#pragma once

#include <functional>
#include <string>

#include "driver/level_turn.h"

namespace quorbit {

// Builds up to `jobs` levels at once, each worker with a builder of its own,
// while this thread loads the levels ahead, in order, and reports each one
// when its turn comes: the same lines on standard output and standard error
// as a run in turn, and on a terminal the progress of the first level whose
// line is open. Escape stops the run after the levels already under way.
// `afterTurn` runs once a level's turn is over (its lumps are with the archive);
// `whileWaiting` (if given) while the level whose turn it is still builds, a
// short piece of work each call, true while more is left. `afterLastTurn`
// (if given) runs once the loop is over, before the workers end, so that
// what comes after the levels goes on while they do.
LoopEnd RunLevelsInParallel(int jobs, LevelSource& source, WadArchive& archive, const RunSetting& setting,
                            RunTotals& totals, const std::function<void(const LevelName&)>& afterTurn,
                            const std::function<bool()>& whileWaiting = {},
                            const std::function<void(const LoopEnd&)>& afterLastTurn = {});

} // namespace quorbit
