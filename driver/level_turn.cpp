// One level's turn in the run: finding and loading it, building it, and reporting it in file order.
#include "driver/level_turn.h"

#include <cstring>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "driver/command_line.h"
#include "driver/console_print.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "level/level_check.h"
#include "level/level_finder.h"
#include "nodes/count_helpers.h"
#include "platform/heap.h"
#include "platform/keyboard.h"
#include "platform/ticks.h"

namespace quorbit {

namespace {

constexpr int kEscapeKey = 27;

// Ends the line of a level the builder could not finish; the level is left
// as it was and does not count as processed.
void ReportRefusal(const LevelName& name, const char* why, RunTotals& totals) {
    ShowStatus("");
    CloseProgressLine();
    PrintOut("\n");
    PrintErr("%s: %s\n", name.c_str(), why);
    --totals.processed;
    totals.incomplete = true;
}

// The same for a level memory did not suffice for: the message is formed on
// the stack, since the heap may have nothing left.
void ReportMemoryRefusal(const LevelName& name, const char* doing, size_t asked, RunTotals& totals) {
    char why[96];
    FormatMemoryRefusal(why, sizeof why, doing, asked);
    totals.memoryShort = true;
    ReportRefusal(name, why, totals);
}

void RefusedForMemory(BuiltLevel& built) {
    built.result = BuiltLevel::Result::Refused;
    built.outOfMemory = true;
    built.memoryAsked = RefusedAllocationBytes();
    built.message.clear();
}

// A refusal or fatal fault with the exception's text; when even the text
// finds no memory, the level is refused for that.
void Failed(BuiltLevel& built, BuiltLevel::Result result, const char* what) {
    try {
        built.result = result;
        built.message = what;
    } catch (const std::bad_alloc&) {
        RefusedForMemory(built);
    }
}

} // namespace

LevelSource::LevelSource(const WadArchive& archive, const WadChain& chain, std::optional<std::string> requested,
                         bool surveyPolyobjects)
    : archive(archive), chain(chain), requested(std::move(requested)), surveyPolyobjects(surveyPolyobjects) {
    // The request in any letter case names the marker as stored.
    if (this->requested) {
        const WadDirEntry* marker = FindLevelMarker(archive, *this->requested);
        if (marker) stored = std::string(marker->name, strnlen(marker->name, sizeof marker->name));
    }
}

LevelStep LevelSource::Next() {
    LevelStep step;
    if (requested && !stored) {
        // Not a level of the file, whatever lump it names: the update would
        // take the lumps after it for a level's and rearrange them.
        step.kind = LevelStep::Kind::Missing;
        step.text = UpperCaseAscii(*requested);
        return step;
    }
    if (!finder.FindNextLevel(archive, step.name, stored ? stored->c_str() : nullptr)) return step;
    Load(step);
    return step;
}

bool LevelSource::NextName(LevelName& name) {
    if (requested && !stored) return false;
    return finder.FindNextLevel(archive, name, stored ? stored->c_str() : nullptr);
}

LevelStep LevelSource::LoadNamed(const LevelName& name) {
    LevelStep step;
    step.name = name;
    Load(step);
    return step;
}

void LevelSource::Retry(LevelStep& step) {
    step.outOfMemory = false;
    step.memoryAsked = 0;
    Load(step);
}

void LevelSource::Load(LevelStep& step) {
    try {
        // A text level is parsed where it is built, so levels parse side by side.
        step.level = std::make_unique<Level>(step.name.c_str(), chain, true);
        if (!step.level->archive) {
            step.level.reset();
            step.kind = LevelStep::Kind::Missing;
            step.text = step.name.c_str();
            return;
        }
        step.text = CheckLevel(*step.level);
        if (!step.text.empty()) {
            step.level.reset();
            step.kind = LevelStep::Kind::Fault;
            return;
        }
        step.kind = LevelStep::Kind::Build;
        step.level->surveyOnRead = surveyPolyobjects;
        if (surveyPolyobjects && !step.level->textPending) step.polyobjects = SurveyPolyobjects(*step.level);
    } catch (const std::bad_alloc&) {
        // A lump without memory for it is not a missing one.
        step.level.reset();
        step.polyobjects = {};
        step.text.clear();
        step.kind = LevelStep::Kind::Fault;
        step.outOfMemory = true;
        step.memoryAsked = RefusedAllocationBytes();
    }
}

BuiltLevel BuildTurn(NodeBuilder& builder, Level& level, const std::vector<PolyobjectContainer>& containers,
                     const NodeOutputOptions& format, bool keepNodes) {
    BuiltLevel built;
    if (keepNodes) {
        built.nodeCount = static_cast<int32_t>(level.nodeCount);
        built.segCount = static_cast<int32_t>(level.segCount);
        return built;
    }
    ForgetRefusedAllocation();
    PolyobjectSurvey textSurvey;
    if (level.textFormat) {
        try {
            // The processors the run leaves free read a large text in pieces.
            CountHelpers* helpers = builder.Helpers();
            SideBySide sideBySide;
            if (helpers)
                sideBySide = [helpers](size_t n, const std::function<void(size_t)>& task) {
                    return helpers->FreeSeats() > 0 && helpers->ForEach(n, task);
                };
            level.ReadText(sideBySide);
            if (level.textFault.empty() && level.surveyOnRead) textSurvey = SurveyPolyobjects(level);
        } catch (const std::bad_alloc&) {
            RefusedForMemory(built);
            return built;
        }
        if (!level.textFault.empty()) {
            Failed(built, BuiltLevel::Result::Refused, level.textFault.c_str());
            return built;
        }
    }
    uint32_t start = GetTickCount();
    try {
        builder.BuildNodes(level, level.textFormat && level.surveyOnRead ? textSurvey.containers : containers);
        // Unsigned, so a wrap of the counter during the build still gives the time.
        built.time = GetTickCount() - start;
        built.nodeCount = builder.BuiltNodeCount();
        built.segCount = builder.BuiltSegCount();
        built.warnings = std::move(textSurvey.warnings);
        for (const std::string& warning : builder.Warnings()) built.warnings.push_back(warning);
        built.lumps = TakeRebuiltLumps(builder, format, &level);
        // Built once and for all: a level is built again only after a failed
        // build, so what only the build read need not wait for its turn.
        level.ReleaseBuildInputs();
    } catch (const BuildRefused& refusal) {
        Failed(built, BuiltLevel::Result::Refused, refusal.what());
    } catch (const BuildFatal& fatal) {
        Failed(built, BuiltLevel::Result::Fatal, fatal.what());
    } catch (const std::bad_alloc&) {
        RefusedForMemory(built);
    } catch (const std::length_error&) {
        // A container asked for more than it can hold: memory, by another name.
        RefusedForMemory(built);
    } catch (const std::exception& fault) {
        Failed(built, BuiltLevel::Result::Refused, fault.what());
    } catch (...) {
        Failed(built, BuiltLevel::Result::Refused, "the build failed");
    }
    if (built.result != BuiltLevel::Result::Built) {
        // Nothing of a failed build is kept, whichever step failed; the
        // builder starts its next level afresh either way.
        builder.ResetBuildState();
        built.lumps = {};
        built.warnings.clear();
    }
    return built;
}

BuiltLevel BuildTurnAfresh(Level& level, const std::vector<PolyobjectContainer>& containers,
                           const NodeOutputOptions& format, BuildProgress& progress, CountHelpers* helpers,
                           bool keepNodes) {
    std::optional<NodeBuilder> builder;
    try {
        builder.emplace(progress);
    } catch (const std::bad_alloc&) {
        BuiltLevel built;
        RefusedForMemory(built);
        return built;
    }
    builder->SetCountHelpers(helpers);
    return BuildTurn(*builder, level, containers, format, keepNodes);
}

void ReportBuiltLevel(BuiltLevel& built, const LevelStep& step, WadArchive& archive, const RunSetting& setting,
                      RunTotals& totals, const std::function<void()>& freeMemory) {
    const Level& level = *step.level;
    const LevelName& name = step.name;
    if (built.outOfMemory) {
        ReportMemoryRefusal(name, "build it", built.memoryAsked, totals);
        return;
    }
    if (built.result != BuiltLevel::Result::Built) {
        ReportRefusal(name, built.message.c_str(), totals);
        return;
    }
    ShowStatus("Updating Level ... ");
    const char* written = built.lumps.format;
    GlWritten gl{built.lumps.glFormat, built.lumps.glSegCount, built.lumps.glSubsectorCount};
    // Moved, not copied: the report of an updated level takes no memory.
    std::string glNote = std::move(built.lumps.glNote);
    LevelUpdateResult update;
    for (int tries = freeMemory ? 2 : 1;;) {
        ForgetRefusedAllocation();
        try {
            update = UpdateLevel(archive, name, level, std::move(built.lumps), setting.update);
            break;
        } catch (const std::bad_alloc&) {
            if (--tries == 0) {
                ReportMemoryRefusal(name, "update it", RefusedAllocationBytes(), totals);
                return;
            }
        }
        freeMemory();
    }
    totals.totalTime += static_cast<int32_t>(built.time);
    if (update.changed) {
        ++totals.updated;
        MarkLevelChanged();
    }
    CloseProgressLine();
    char line[kResultLineRoom];
    FormatResultLine(line, sizeof line, built.nodeCount, static_cast<int32_t>(level.nodeCount), built.segCount,
                     static_cast<int32_t>(level.segCount), built.time, written, gl);
    PrintOut("%s", line);
    // Asked for, the format is the run's, and said once; chosen, it is the
    // level's own.
    bool chosen = !setting.format.extended && !setting.format.compress && !setting.format.compressNormal;
    if (written && (chosen || !totals.extendedNoted)) {
        FormatExtendedNote(line, sizeof line, name.c_str(), written, chosen);
        PrintErr("%s", line);
    }
    if (written && !chosen) totals.extendedNoted = true;
    if (gl.layout && setting.format.glOnly && !level.textFormat && !totals.glOnlyNoted) {
        PrintErr("%s", kGlOnlyNote);
        totals.glOnlyNoted = true;
    }
    if (!glNote.empty()) PrintErr("%s: note: %s\n", name.c_str(), glNote.c_str());
    for (const std::string& warning : step.polyobjects.warnings)
        PrintErr("%s: warning: %s\n", name.c_str(), warning.c_str());
    for (const std::string& warning : built.warnings) PrintErr("%s: warning: %s\n", name.c_str(), warning.c_str());
    for (const std::string& note : update.notes) PrintErr("%s: %s\n", name.c_str(), note.c_str());
}

std::string LinePrefix(const LevelName& name) { return std::string("  ") + name.c_str() + ": "; }

bool EscapePressed() { return KeyWaiting() && ReadKey() == kEscapeKey; }

TurnEnd ReportUnbuiltStep(const LevelStep& step, const RunSetting& setting, RunTotals& totals) {
    switch (step.kind) {
    case LevelStep::Kind::Fault:
        if (step.outOfMemory) {
            char why[96];
            FormatMemoryRefusal(why, sizeof why, "load it", step.memoryAsked);
            PrintErr("%s: %s\n", step.name.c_str(), why);
            totals.memoryShort = true;
        } else {
            PrintErr("%s: %s\n", step.name.c_str(), step.text.c_str());
        }
        totals.incomplete = true;
        return TurnEnd::GoOn;
    case LevelStep::Kind::Missing:
        PrintErr("%s was not found in %s\n", step.text.c_str(), setting.fileName.c_str());
        totals.incomplete = true;
        return TurnEnd::Stop;
    default:
        // Levels refused for memory were levels all the same.
        if (totals.processed > 0 || totals.memoryShort) return TurnEnd::Stop;
        PrintErr("Unable to find any valid levels in %s\n", setting.fileArgument.c_str());
        return TurnEnd::NoLevels;
    }
}

} // namespace quorbit
