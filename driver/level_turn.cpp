// One level's turn in the run: finding and loading it, building it, and reporting it in file order.
#include "driver/level_turn.h"

#include <cstring>
#include <new>

#include "driver/command_line.h"
#include "driver/console_print.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "level/level_check.h"
#include "level/level_finder.h"
#include "platform/keyboard.h"
#include "platform/ticks.h"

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
    if (!FindNextLevel(archive, step.name, stored ? stored->c_str() : nullptr)) return step;
    step.level = std::make_unique<Level>(step.name.c_str(), chain);
    if (!step.level->archive) {
        step.level.reset();
        step.kind = LevelStep::Kind::Missing;
        step.text = step.name.c_str();
        return step;
    }
    step.text = CheckLevel(*step.level);
    if (!step.text.empty()) {
        step.level.reset();
        step.kind = LevelStep::Kind::Fault;
        return step;
    }
    step.kind = LevelStep::Kind::Build;
    if (surveyPolyobjects) step.polyobjects = SurveyPolyobjects(*step.level);
    return step;
}

BuiltLevel BuildLevel(NodeBuilder& builder, Level& level, const std::vector<PolyobjectContainer>& containers,
                      const NodeOutputOptions& format, bool keepNodes) {
    BuiltLevel built;
    if (keepNodes) {
        built.nodeCount = static_cast<int32_t>(level.nodeCount);
        built.segCount = static_cast<int32_t>(level.segCount);
        return built;
    }
    uint32_t start = GetTickCount();
    try {
        builder.BuildNodes(level, containers);
    } catch (const BuildRefused& refusal) {
        built.result = BuiltLevel::Result::Refused;
        built.message = refusal.what();
        return built;
    } catch (const BuildFatal& fatal) {
        built.result = BuiltLevel::Result::Fatal;
        built.message = fatal.what();
        return built;
    } catch (const std::bad_alloc&) {
        built.result = BuiltLevel::Result::Refused;
        built.message = "out of memory while building the level";
        return built;
    }
    // Unsigned, so a wrap of the counter during the build still gives the time.
    built.time = GetTickCount() - start;
    built.nodeCount = builder.BuiltNodeCount();
    built.segCount = builder.BuiltSegCount();
    built.warnings = builder.Warnings();
    try {
        built.lumps = TakeRebuiltLumps(builder, format);
    } catch (const std::bad_alloc&) {
        // The update takes all its memory before it offers any lump.
        built.result = BuiltLevel::Result::Refused;
        built.message = "out of memory while updating the level";
    }
    return built;
}

void ReportBuiltLevel(BuiltLevel& built, const LevelStep& step, WadArchive& archive, const RunSetting& setting,
                      RunTotals& totals) {
    const Level& level = *step.level;
    const LevelName& name = step.name;
    if (built.result != BuiltLevel::Result::Built) {
        ReportRefusal(name, built.message.c_str(), totals);
        return;
    }
    ShowStatus("Updating Level ... ");
    const char* written = built.lumps.format;
    GlWritten gl{built.lumps.glFormat, built.lumps.glSegCount, built.lumps.glSubsectorCount};
    std::string glNote = built.lumps.glNote;
    LevelUpdateResult update;
    try {
        update = UpdateLevel(archive, name, level, std::move(built.lumps), setting.update);
    } catch (const std::bad_alloc&) {
        ReportRefusal(name, "out of memory while updating the level", totals);
        return;
    }
    totals.totalTime += static_cast<int32_t>(built.time);
    if (update.changed) {
        ++totals.updated;
        MarkLevelChanged();
    }
    CloseProgressLine();
    PrintOut(FormatResultLine(built.nodeCount, static_cast<int32_t>(level.nodeCount), built.segCount,
                              static_cast<int32_t>(level.segCount), built.time, written, gl));
    // Asked for, the format is the run's, and said once; chosen, it is the
    // level's own.
    bool chosen = !setting.format.extended && !setting.format.compress && !setting.format.compressNormal;
    if (written && (chosen || !totals.extendedNoted))
        PrintErr("%s", FormatExtendedNote(name.c_str(), written, chosen).c_str());
    if (written && !chosen) totals.extendedNoted = true;
    if (gl.layout && setting.format.glOnly && !totals.glOnlyNoted) {
        PrintErr("%s", FormatGlOnlyNote().c_str());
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
        PrintErr("%s: %s\n", step.name.c_str(), step.text.c_str());
        totals.incomplete = true;
        return TurnEnd::GoOn;
    case LevelStep::Kind::Missing:
        PrintErr("%s was not found in %s\n", step.text.c_str(), setting.fileName.c_str());
        totals.incomplete = true;
        return TurnEnd::Stop;
    default:
        if (totals.processed > 0) return TurnEnd::Stop;
        PrintErr("Unable to find any valid levels in %s\n", setting.fileArgument.c_str());
        return TurnEnd::NoLevels;
    }
}
