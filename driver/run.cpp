// The run: command line, archive, the loop over the levels, save and summary.
#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "driver/command_line.h"
#include "driver/console_print.h"
#include "driver/exit_status.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "level/level.h"
#include "level/level_check.h"
#include "level/level_finder.h"
#include "level/level_update.h"
#include "level/polyobjects.h"
#include "nodes/node_builder.h"
#include "platform/keyboard.h"
#include "platform/open_fault.h"
#include "platform/ticks.h"
#include "wad/archive.h"
#include "wad/chain.h"

namespace {

constexpr int kEscapeKey = 27;

struct RunTotals {
    int32_t processed = 0;
    int32_t updated = 0;
    int32_t totalTime = 0; // milliseconds of building, summed over processed levels
    bool incomplete = false; // a level was refused, or the requested one not found
};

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

// Builds one checked level, hands its lumps to the archive and prints its
// result line, then the warnings of its polyobjects. A level the builder
// refuses, or that memory does not suffice for, is reported and left as it was.
void BuildAndReport(NodeBuilder& builder, NodeFormat format, Level& level, const LevelName& name,
                    WadArchive& archive, const LevelUpdateOptions& options, RunTotals& totals) {
    PolyobjectSurvey polyobjects = SurveyPolyobjects(level);
    ++totals.processed;
    // The status texts start right after the prefix.
    OpenProgressLine(PrintOut("  %s: ", name.c_str()));

    uint32_t start = GetTickCount();
    try {
        builder.BuildNodes(level);
    } catch (const BuildRefused& refusal) {
        ReportRefusal(name, refusal.what(), totals);
        return;
    } catch (const std::bad_alloc&) {
        ReportRefusal(name, "out of memory while building the level", totals);
        return;
    }
    // Unsigned, so a wrap of the counter during the build still gives the time.
    uint32_t levelTime = GetTickCount() - start;

    ShowStatus("Updating Level ... ");
    LevelUpdateResult update;
    const char* written = nullptr;
    try {
        RebuiltLumps built = builder.TakeRebuiltLumps(format);
        written = built.format;
        update = UpdateLevel(archive, name, level, std::move(built), options);
    } catch (const std::bad_alloc&) {
        // The update takes all its memory before it offers any lump.
        ReportRefusal(name, "out of memory while updating the level", totals);
        return;
    }
    totals.totalTime += static_cast<int32_t>(levelTime);
    if (update.changed) {
        ++totals.updated;
        MarkLevelChanged();
    }
    CloseProgressLine();
    PrintOut(FormatResultLine(builder.BuiltNodeCount(), static_cast<int32_t>(level.nodeCount), builder.BuiltSegCount(),
                              static_cast<int32_t>(level.segCount), levelTime, written));
    if (written) PrintOut("%s", FormatExtendedNote(name.c_str(), written, format == NodeFormat::VanillaWhenItFits).c_str());
    for (const std::string& warning : polyobjects.warnings) PrintErr("%s: warning: %s\n", name.c_str(), warning.c_str());
    for (const std::string& note : update.notes) PrintErr("%s: %s\n", name.c_str(), note.c_str());
}

void NoteLockWait(const char* fileName) {
    PrintErr("%s: in use by another program; waiting for it to finish\n", fileName);
}

void ReportSaveNotes(const WadArchive& archive, const std::string& target) {
    for (const std::string& note : archive.SaveNotes()) PrintErr("%s: %s\n", target.c_str(), note.c_str());
}

void ReportSaveFailure(const WadArchive& archive, const std::string& target) {
    PrintOut(" Error saving file!\n");
    // The line above is all a user of old saw; it does not say why, nor
    // that nothing was lost.
    switch (archive.SaveRefusal()) {
    case Refusal::Changed:
        PrintErr("%s: changed by another program during the run; nothing was written\n", target.c_str());
        break;
    case Refusal::ReadOnly:
        PrintErr("%s: the file is read-only; nothing was written\n", target.c_str());
        break;
    case Refusal::None:
        PrintErr("%s: %s; the file is left as it was\n", target.c_str(), archive.SaveFault().c_str());
        break;
    }
}

// Escape between levels ends the loop; any other key is dropped.
bool EscapePressed() { return KeyWaiting() && ReadKey() == kEscapeKey; }

// The file as typed when there is one by that name; otherwise the name
// upper-cased with ".WAD" appended, looked up ignoring letter case.
// `fileName` is the name the run reports: the upper-cased one either way.
// A run that saves holds the file's lock from before it reads it, so two
// runs on one file take turns, the second on the first's result.
std::unique_ptr<WadArchive> OpenWadFile(const std::string& argument, std::string& fileName, bool lockForRun) {
    SetLockWaitNote(NoteLockWait);
    if (argument.size() <= kMaxFileNameLength && PathExists(argument) && !IsDirectory(argument)) {
        fileName = UpperCaseAscii(argument);
        return std::make_unique<WadArchive>(argument.c_str(), argument.c_str(), lockForRun);
    }
    fileName = FormWadFileName(argument);
    // A name too long to open is as unusable as a file that isn't there.
    if (fileName.empty()) return std::make_unique<WadArchive>("");
    // The same name in the letter case typed: between files whose names
    // differ only in case, the one the user named.
    std::string typed = argument + fileName.substr(argument.size());
    return std::make_unique<WadArchive>(fileName.c_str(), typed.c_str(), lockForRun);
}

// The line after "X is not a valid WAD file": what was tried and why it failed.
std::string WhyUnusable(const std::string& argument, const std::string& fileName, const WadArchive& archive) {
    if (fileName.empty())
        return argument + ": the name is longer than " + std::to_string(kMaxFileNameLength) + " characters";
    const std::string& path = archive.Path();
    if (archive.OpenFault() == "no such file" && path != argument && !PathExists(argument)) {
        if (SameNameIgnoringCase(argument, fileName)) return "no such file: " + fileName + " in any letter case";
        return "no such file: " + argument + ", nor " + fileName + " in any letter case";
    }
    // A folder named as typed, and no file of the formed name either.
    if (archive.OpenFault() == "no such file" && IsDirectory(argument)) return argument + ": is a directory";
    return path + ": " + archive.OpenFault();
}

// A run that printed all it meant to but could not get it out still fails:
// whoever reads the output would take a cut-short report for the whole one.
int WithOutputChecked(int status) {
    int fault = StandardOutputFault();
    if (fault == 0) return status;
    PrintErr("quorbit: writing to standard output failed: %s\n", std::strerror(fault));
    return std::max<int>(status, kExitIncomplete);
}

} // namespace

int RunQuorbit(int argc, char** argv) {
    std::fputs(BannerText().c_str(), stderr);
    SetProgressQuiet(false);

    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (!commandLine.usageError.empty()) {
        PrintErr("quorbit: %s\nTry 'quorbit --help' for more information.\n", commandLine.usageError.c_str());
        return kExitUsage;
    }
    if (commandLine.help) {
        PrintOut(HelpText());
        return WithOutputChecked(kExitDone);
    }
    if (commandLine.version) {
        PrintOut("quorbit %s\n", kVersion);
        return WithOutputChecked(kExitDone);
    }
    if (!HasUsableArguments(commandLine)) {
        std::fputs(kUsageText, stderr);
        return kExitUsage;
    }
    SetProgressQuiet(commandLine.quiet);

    const std::string& fileArgument = commandLine.positional[0];
    std::string fileName;
    WadChain chain;
    std::unique_ptr<WadArchive> opened = OpenWadFile(fileArgument, fileName, !commandLine.testMode);
    if (!opened->IsValid()) {
        PrintErr("%s is not a valid WAD file\n", fileArgument.c_str());
        PrintErr("%s\n", WhyUnusable(fileArgument, fileName, *opened).c_str());
        return kExitUnusable;
    }
    WadArchive& archive = *opened;
    chain.AddArchive(opened.release());
    PrintOut("Working on: %s\n\n", fileName.c_str());

    std::optional<std::string> requested;
    if (commandLine.positional.size() == 2) requested = UpperCaseAscii(commandLine.positional[1]);
    const bool singleLevel = requested.has_value();

    RunTotals totals;
    LevelUpdateOptions updateOptions;
    updateOptions.rebuildBlockmap = commandLine.rebuildBlockmap;
    InitProgressDisplay();
    ConsoleProgress progress;
    NodeBuilder builder(progress);
    const NodeFormat format = commandLine.compress   ? NodeFormat::Compressed
                              : commandLine.extended ? NodeFormat::Extended
                                                     : NodeFormat::VanillaWhenItFits;

    for (;;) {
        LevelName name;
        if (!FindNextLevel(archive, name, requested ? requested->c_str() : nullptr)) {
            if (totals.processed > 0) break;
            PrintErr("Unable to find any valid levels in %s\n", fileArgument.c_str());
            return kExitUnusable;
        }
        // A level name holds 8 characters; a longer request names no level,
        // and is reported in full rather than cut short.
        if (singleLevel && requested->size() > sizeof name.text - 1) {
            PrintErr("%s was not found in %s\n", requested->c_str(), fileName.c_str());
            totals.incomplete = true;
            break;
        }
        {
            Level level(name.c_str(), chain);
            if (!level.archive) {
                PrintErr("%s was not found in %s\n", name.c_str(), fileName.c_str());
                totals.incomplete = true;
                break;
            }
            std::string fault = CheckLevel(level);
            if (fault.empty()) BuildAndReport(builder, format, level, name, archive, updateOptions, totals);
            else {
                PrintErr("%s: %s\n", name.c_str(), fault.c_str());
                totals.incomplete = true;
            }
        }
        if (EscapePressed()) break;
        if (singleLevel) break;
    }

    int status = totals.incomplete ? kExitIncomplete : kExitDone;
    // A caller that named an output file expects it, whatever became of the
    // levels.
    if (totals.processed == 0 && !commandLine.hasOutput) return WithOutputChecked(status);

    if (!commandLine.testMode) {
        const std::string& target = commandLine.hasOutput ? commandLine.output : fileName;
        PrintOut("\nSaving to %s...\n", target.c_str());
        int saved = commandLine.hasOutput ? archive.SaveAs(target) : archive.Save(fileName.c_str());
        if (saved == 0) ReportSaveNotes(archive, target);
        else {
            ReportSaveFailure(archive, target);
            status = kExitUnusable;
        }
    }
    if (totals.processed > 0)
        PrintOut(FormatSummary(totals.processed, totals.updated, totals.totalTime, commandLine.testMode));
    return WithOutputChecked(status);
}
