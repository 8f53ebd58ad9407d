// One level's turn in the run: finding and loading it, building it, and reporting it in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/node_formats.h"
#include "level/level.h"
#include "level/level_finder.h"
#include "level/level_name.h"
#include "level/level_update.h"
#include "level/polyobjects.h"
#include "nodes/node_builder.h"
#include "wad/archive.h"
#include "wad/chain.h"

namespace quorbit {

// What every turn of a run shares.
struct RunSetting {
    std::string fileName;     // as the run reports it
    std::string fileArgument; // as typed
    LevelUpdateOptions update;
    NodeOutputOptions format;
    CountHelpers* countHelpers = nullptr; // cores the levels leave idle, for large seg sets
};

struct RunTotals {
    int32_t processed = 0;
    int32_t updated = 0;
    int32_t totalTime = 0;      // milliseconds of building, summed over processed levels
    bool incomplete = false;    // a level was refused, or the requested one not found
    bool extendedNoted = false; // the note on the extended format asked for was given
    bool memoryShort = false;   // a level was refused for want of memory: the file holds levels
    bool glOnlyNoted = false;   // the note on GL nodes alone was given
};

// What the run meets next.
struct LevelStep {
    enum class Kind {
        Build,   // a level that passed the checks
        Fault,   // a level the checks refuse: `text` says why
        Missing, // the level named by `text` is not in the file; the run ends here
        End,     // no further level
    };
    Kind kind = Kind::End;
    LevelName name;
    std::unique_ptr<Level> level; // Build only
    PolyobjectSurvey polyobjects; // Build only; taken before the build changes the level
    std::string text;
    // A Fault: memory did not suffice to load the level (`text` is empty,
    // since forming it could fail the same way); how much was asked, or 0.
    bool outOfMemory = false;
    size_t memoryAsked = 0;
};

// How the loop over the levels ended: go on to the save, or end the run at
// once with the status given (the file holds no level, a fatal build fault).
struct LoopEnd {
    bool save = true;
    int status = 0;
    bool escaped = false; // Escape ended the loop before the levels ran out
};

// The levels of the file one after another, or the one requested.
class LevelSource {
public:
    // `requested` in any letter case; `surveyPolyobjects` false leaves the
    // polyobjects out of the build.
    LevelSource(const WadArchive& archive, const WadChain& chain, std::optional<std::string> requested,
                bool surveyPolyobjects = true);
    LevelStep Next();
    // The same in two halves, for a run over every level that loads some
    // levels ahead of their turn: the next level's name, false at the end
    // (none is requested); and the step of a level named so, loaded as Next
    // loads it.
    bool NextName(LevelName& name);
    LevelStep LoadNamed(const LevelName& name);
    // The requested level's name as stored; none when it is not in the file.
    const std::optional<std::string>& StoredRequest() const { return stored; }
    // Loads the level of a step that ran out of memory once more, as Next
    // would have.
    void Retry(LevelStep& step);

private:
    void Load(LevelStep& step);

    const WadArchive& archive;
    const WadChain& chain;
    std::optional<std::string> requested;
    std::optional<std::string> stored;
    bool surveyPolyobjects;
    LevelFinder finder;
};

// A level's build as the report needs it.
struct BuiltLevel {
    enum class Result { Built, Refused, Fatal };
    Result result = Result::Built;
    std::string message; // why it was refused, or the fatal fault's text
    // Refused because memory ran out (the message is empty); how much the
    // failed allocation asked for, or 0 when that is unknown.
    bool outOfMemory = false;
    size_t memoryAsked = 0;
    RebuiltLumps lumps;
    int32_t nodeCount = 0, segCount = 0;
    uint32_t time = 0;                 // milliseconds
    std::vector<std::string> warnings; // the polyobject sectors the build had to divide
};

// Builds the level, keeping the polyobject sectors whole where it can, and
// takes the lumps for the update in `format`; with `keepNodes`, builds
// nothing and gives the stored counts. Prints nothing, so it may run on any
// thread with a builder of its own. Never throws: every fault of the build is
// the level's result.
BuiltLevel BuildTurn(NodeBuilder& builder, Level& level, const std::vector<PolyobjectContainer>& containers,
                     const NodeOutputOptions& format, bool keepNodes = false);
// The same on a builder made for it, which holds nothing of earlier levels:
// the second try of a level that ran out of memory.
BuiltLevel BuildTurnAfresh(Level& level, const std::vector<PolyobjectContainer>& containers,
                           const NodeOutputOptions& format, BuildProgress& progress, CountHelpers* helpers,
                           bool keepNodes = false);

// The report of a level whose progress line is open, not fatally built: the
// refusal, or the update, the result line and the level's warnings and notes.
// When the update finds no memory, `freeMemory` (if given) lets go of what
// the run holds beside it, and the update is tried once more.
void ReportBuiltLevel(BuiltLevel& built, const LevelStep& step, WadArchive& archive, const RunSetting& setting,
                      RunTotals& totals, const std::function<void()>& freeMemory = {});

// The prefix of a level's progress line; the status texts start after it.
std::string LinePrefix(const LevelName& name);

// A key waiting that is Escape; any other key is dropped.
bool EscapePressed();

// Whether the run goes on after a step that builds nothing.
enum class TurnEnd { GoOn, Stop, NoLevels };
// Prints what such a step (a fault, a missing level, the end) says: a fault
// goes on, a missing level stops the run, the end stops it or, when no level
// was processed, means the file holds none.
TurnEnd ReportUnbuiltStep(const LevelStep& step, const RunSetting& setting, RunTotals& totals);

} // namespace quorbit
