// The run: command line, archive, the loop over the levels, save and summary.
#include "driver/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/console_print.h"
#include "driver/exit_status.h"
#include "driver/level_turn.h"
#include "driver/parallel_run.h"
#include "driver/progress.h"
#include "driver/report.h"
#include "driver/save_ahead.h"
#include "level/level.h"
#include "nodes/node_builder.h"
#include "platform/cores.h"
#include "platform/files.h"
#include "platform/heap.h"
#include "platform/open_fault.h"
#include "platform/ticks.h"
#include "wad/archive.h"
#include "wad/chain.h"

namespace quorbit {

namespace {

// What the run says while the file's lock keeps it waiting; the caller's
// hooks (a test's), when given, hear of everything too.
class RunFileHooks final : public WadFileHooks {
public:
    explicit RunFileHooks(WadFileHooks* caller) : caller(caller) {}

    void WaitingForLock(const char* fileName) override {
        PrintErr("%s: in use by another program; waiting for it to finish\n", shownPath.c_str());
        if (caller) caller->WaitingForLock(fileName);
    }
    void ReachedSavePoint(SavePoint point) override {
        if (caller) caller->ReachedSavePoint(point);
    }

    // The file's path as the messages show it: as typed, or as found when
    // the name typed was completed.
    std::string shownPath;

private:
    WadFileHooks* caller;
};

void ReportSaveNotes(const WadArchive& archive, const std::string& target) {
    for (const std::string& note : archive.SaveNotes()) PrintErr("%s: %s\n", target.c_str(), note.c_str());
}

// Only a file that exists can be left as it was.
const char* WhatWasKept(const std::string& target) {
    return PathExists(target) ? "the file is left as it was" : "nothing was written";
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
        if (archive.SaveOutOfMemory()) {
            char why[96];
            FormatMemoryRefusal(why, sizeof why, "save it", archive.SaveMemoryAsked());
            PrintErr("%s: %s; %s\n", target.c_str(), why, WhatWasKept(target));
            break;
        }
        PrintErr("%s: %s; %s\n", target.c_str(), archive.SaveFault().c_str(), WhatWasKept(target));
        break;
    }
}

// A save that cannot succeed, found before any level is built.
void ReportUnusableTarget(const WadArchive& archive, const std::string& target) {
    PrintErr("%s: %s; nothing was written\n", target.c_str(), archive.SaveFault().c_str());
}

// The file as typed when there is one by that name; otherwise the name
// upper-cased with ".WAD" appended, looked up ignoring letter case.
// `fileName` is the name "Working on" reports: the upper-cased one either
// way; the hooks' shownPath the one the other messages give. A run that
// saves holds the file's lock from before it reads it, so two runs on one
// file take turns, the second on the first's result.
std::unique_ptr<WadArchive> OpenWadFile(const std::string& argument, std::string& fileName, bool lockForRun,
                                        RunFileHooks& hooks) {
    if (argument.size() <= kMaxFileNameLength && PathExists(argument) && !IsDirectory(argument)) {
        fileName = UpperCaseAscii(argument);
        hooks.shownPath = argument;
        return std::make_unique<WadArchive>(argument.c_str(), argument.c_str(), lockForRun, &hooks);
    }
    fileName = FormWadFileName(argument);
    // A name too long to open is as unusable as a file that isn't there.
    if (fileName.empty()) return std::make_unique<WadArchive>("");
    // The same name in the letter case typed: between files whose names
    // differ only in case, the one the user named.
    std::string typed = argument + fileName.substr(argument.size());
    hooks.shownPath = ResolveFileName(fileName, typed);
    return std::make_unique<WadArchive>(fileName.c_str(), typed.c_str(), lockForRun, &hooks);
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

// The levels one after another, each built while its line is open.
LoopEnd RunLevelsInTurn(LevelSource& source, WadArchive& archive, const RunSetting& setting, RunTotals& totals,
                        bool singleLevel, const std::function<void(const LevelName&)>& afterTurn) {
    ConsoleProgress progress;
    std::optional<NodeBuilder> builder;
    builder.emplace(progress);
    builder->SetCountHelpers(setting.countHelpers);
    // What the builder kept from earlier levels goes back before a level
    // that ran out of memory is tried once more.
    // Made once: a std::function holding these references is an allocation.
    const std::function<void()> afresh = [&] {
        builder.reset();
        builder.emplace(progress);
        builder->SetCountHelpers(setting.countHelpers);
    };
    for (;;) {
        LevelStep step = source.Next();
        if (step.outOfMemory) {
            afresh();
            source.Retry(step);
        }
        if (step.kind != LevelStep::Kind::Build) {
            TurnEnd end = ReportUnbuiltStep(step, setting, totals);
            if (end == TurnEnd::NoLevels) return {false, kExitUnusable};
            if (end == TurnEnd::Stop) break;
            afterTurn(step.name);
        } else {
            ++totals.processed;
            OpenProgressLine(PrintOut(LinePrefix(step.name)));
            BuiltLevel built = BuildTurn(*builder, *step.level, step.polyobjects.containers, setting.format,
                                         setting.update.keepNodes);
            if (built.outOfMemory) {
                afresh();
                built = BuildTurn(*builder, *step.level, step.polyobjects.containers, setting.format,
                                  setting.update.keepNodes);
            }
            if (built.result == BuiltLevel::Result::Fatal) {
                // The message, and nothing more of the run: nothing is saved.
                PrintErr("%s", built.message.c_str());
                return {false, kExitUnusable};
            }
            ReportBuiltLevel(built, step, archive, setting, totals, afresh);
            afterTurn(step.name);
        }
        if (EscapePressed()) return {true, 0, true};
        if (singleLevel) break;
    }
    return {};
}

// Whether the argument after the file, which names no level of it, was
// meant as a file: one that exists, a .wad name, a path.
bool LooksLikeFile(const std::string& argument) {
    std::string upper = UpperCaseAscii(argument);
    // The classic switches, past the file name, are level names as of old.
    if (upper == "/T" || upper == "/Q") return false;
    bool wadName = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".WAD") == 0;
    return wadName || argument.find('/') != std::string::npos || PathExists(argument);
}

// "-p and -s tune ..." for the options as typed.
std::string TuningNote(const std::vector<std::string>& options) {
    std::string names;
    for (size_t i = 0; i < options.size(); ++i)
        names += (i == 0 ? "" : i + 1 == options.size() ? " and " : ", ") + options[i];
    bool one = options.size() == 1;
    return "quorbit: " + names + (one ? " tunes" : " tune") + " another builder's partition choice; " +
           (one ? "it has" : "they have") + " no effect here\n";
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

namespace {

// The help, the version, or a command line that names nothing to do: the
// status to end with; nullopt for a run that goes on to its file.
std::optional<int> AnswerWithoutFile(const CommandLine& commandLine) {
    // The help and the version alone, for whoever reads or parses them.
    if (commandLine.usageError.empty() && (commandLine.help || commandLine.version)) {
        if (commandLine.help)
            PrintOut(HelpText());
        else
            PrintOut("quorbit %s\n", kVersion);
        return WithOutputChecked(kExitDone);
    }
    std::fputs(BannerText().c_str(), stderr);
    if (!commandLine.usageError.empty()) {
        PrintErr("quorbit: %s\nTry 'quorbit --help' for more information.\n", commandLine.usageError.c_str());
        return kExitUsage;
    }
    if (!HasUsableArguments(commandLine)) {
        std::fputs(kUsageText, stderr);
        std::fputs(kUsageHint, stderr);
        return kExitUsage;
    }
    return std::nullopt;
}

// What the options ask of every level's update and node lumps.
RunSetting SettingOf(const CommandLine& commandLine, const std::string& path) {
    RunSetting setting;
    setting.fileName = path;
    setting.fileArgument = commandLine.positional[0];
    setting.update.rebuildBlockmap = commandLine.rebuildBlockmap;
    if (commandLine.emptyBlockmap) setting.update.blockmap = BlockmapChoice::Empty;
    setting.update.reject = commandLine.emptyReject  ? RejectChoice::Empty
                            : commandLine.zeroReject ? RejectChoice::Zero
                            : commandLine.keepReject ? RejectChoice::Keep
                                                     : RejectChoice::WhenShort;
    setting.update.keepNodes = commandLine.noNodes;
    setting.format.extended = commandLine.extended;
    setting.format.compress = commandLine.compress;
    setting.format.compressNormal = commandLine.compressNormal;
    setting.format.glNodes = commandLine.glNodes;
    setting.format.glOnly = commandLine.glOnly;
    setting.format.glV5 = commandLine.glV5;
    return setting;
}

// Starts the new file, written while the levels after the ones done build;
// false, said, when the target already rules the save out.
bool BeginTheSave(WadArchive& archive, const CommandLine& commandLine, const std::string& fileName,
                  const std::string& target) {
    if (commandLine.testMode) return true;
    // The run never saves twice: what is written need not be kept.
    if (commandLine.hasOutput)
        archive.BeginSaveAs(commandLine.output, true);
    else
        archive.BeginSave(fileName.c_str(), true);
    // A save bound to fail is said before the levels take their time.
    if (archive.SaveTargetUsable()) return true;
    archive.AbandonSave();
    ReportUnusableTarget(archive, target);
    return false;
}

// Every level of the run, in turn or side by side as the jobs allow;
// `levelsDone` once they are, before the threads of the run end.
void BuildTheLevels(const CommandLine& commandLine, LevelSource& source, WadArchive& archive, RunSetting& setting,
                    RunTotals& totals, SaveAhead& saveAhead, bool singleLevel,
                    const std::function<void(const LoopEnd&)>& levelsDone) {
    auto afterTurn = [&](const LevelName& name) { saveAhead.LevelDone(name); };
    auto whileWaiting = [&] { return saveAhead.WhileWaiting(); };
    int jobs = commandLine.jobs > 0 ? commandLine.jobs : AvailableCores();
    const bool inTurn = jobs <= 1 || singleLevel;
    // Levels side by side would each keep what they freed; one at a time
    // (in turn, or a file of one level), what a build freed serves the next
    // and spares it the page faults (a tenth of a run in turn over levels
    // in text form).
    if (inTurn || saveAhead.LevelsWaiting() <= 1)
        KeepLargeBlocksForTheNextLevel();
    else
        ReturnLargeBlocksAtOnce();
    // Processors no level is building on, a file of fewer levels than jobs
    // from the start and any file at its end, are lent to the partition
    // choice of large seg sets; only those the rest of the machine leaves free.
    std::optional<CountHelpers> helpers;
    if (jobs > 1) {
        helpers.emplace(jobs - 1);
        helpers->WatchMachineLoad(true);
        setting.countHelpers = &*helpers;
    }
    // One level asked for has nothing to build beside it.
    if (!inTurn) {
        uint32_t start = GetTickCount();
        // The workers and helpers end after the save: the old file is let
        // go meanwhile (RetiredFile).
        auto lastTurn = [&](const LoopEnd& loopEnd) {
            // Side by side, the levels' times add up to more than the run took.
            totals.totalTime = static_cast<int32_t>(GetTickCount() - start);
            setting.countHelpers = nullptr;
            levelsDone(loopEnd);
        };
        RunLevelsInParallel(jobs, source, archive, setting, totals, afterTurn, whileWaiting, lastTurn);
    } else {
        LoopEnd loopEnd = RunLevelsInTurn(source, archive, setting, totals, singleLevel, afterTurn);
        setting.countHelpers = nullptr;
        levelsDone(loopEnd);
    }
}

// The save and the summary once the levels are done; the run's status.
// `saved` is set once the file is in place.
int FinishTheRun(WadArchive& archive, const CommandLine& commandLine, const std::string& target,
                 const RunTotals& totals, size_t notProcessed, int status, bool& saved) {
    if (!commandLine.testMode) {
        PrintOut("\nSaving to %s...\n", target.c_str());
        if (archive.FinishSave() == 0) {
            saved = true;
        } else {
            ReportSaveFailure(archive, target);
            status = kExitUnusable;
        }
    }
    // The file is in place: memory running out now only cuts the report
    // short, which makes the run incomplete, as a failed write of it does.
    ForgetRefusedAllocation();
    try {
        if (saved) ReportSaveNotes(archive, target);
        if (totals.processed > 0)
            PrintOut(FormatSummary(totals.processed, totals.updated, totals.totalTime, commandLine.testMode));
        if (notProcessed > 0)
            PrintErr("quorbit: stopped by Escape; %zu level%s not processed\n", notProcessed,
                     notProcessed == 1 ? " was" : "s were");
    } catch (const std::bad_alloc&) {
        char why[96];
        FormatMemoryRefusal(why, sizeof why, "report the end of the run", RefusedAllocationBytes());
        PrintErr("quorbit: %s\n", why);
        status = std::max<int>(status, kExitIncomplete);
    }
    return WithOutputChecked(status);
}

// `saved` is set once the file is in place, so a fault after that does not
// say nothing was written.
int RunWhole(int argc, char** argv, WadFileHooks* callerHooks, bool& saved) {
    SetProgressQuiet(false);
    CommandLine commandLine = ParseCommandLine(argc, argv);
    if (std::optional<int> answered = AnswerWithoutFile(commandLine)) return *answered;
    SetProgressQuiet(commandLine.quiet);
    if (!commandLine.ignoredTuning.empty()) PrintErr("%s", TuningNote(commandLine.ignoredTuning).c_str());

    const std::string& fileArgument = commandLine.positional[0];
    std::string fileName;
    // Outlives the chain, which owns the archive that calls it.
    RunFileHooks hooks(callerHooks);
    WadChain chain;
    std::unique_ptr<WadArchive> opened = OpenWadFile(fileArgument, fileName, !commandLine.testMode, hooks);
    if (!opened->IsValid()) {
        PrintErr("%s is not a valid WAD file\n", fileArgument.c_str());
        PrintErr("%s\n", WhyUnusable(fileArgument, fileName, *opened).c_str());
        return kExitUnusable;
    }
    WadArchive& archive = *opened;
    // Released only once the chain holds it: the chain's node is an allocation too.
    chain.AddArchive(opened.get());
    opened.release();
    // The path as given, for every message but the one below.
    const std::string path = hooks.shownPath;

    std::optional<std::string> requested = RequestedLevel(commandLine);
    LevelSource source(archive, chain, requested, !commandLine.noPolyobjects);
    // "quorbit in.wad out.wad" asks for a file, not a level.
    if (commandLine.positional.size() == 2 && !source.StoredRequest() && LooksLikeFile(commandLine.positional[1])) {
        const std::string& second = commandLine.positional[1];
        PrintErr(
            "quorbit: '%s' is no level of %s; to write the result to it, use -o %s\n"
            "Try 'quorbit --help' for more information.\n",
            second.c_str(), fileArgument.c_str(), second.c_str());
        return kExitUsage;
    }
    PrintOut("Working on: %s\n\n", fileName.c_str());
    const bool singleLevel = requested.has_value();
    if (source.StoredRequest()) requested = source.StoredRequest();

    RunTotals totals;
    RunSetting setting = SettingOf(commandLine, path);
    InitProgressDisplay();
    const std::string& target = commandLine.hasOutput ? commandLine.output : path;
    if (!BeginTheSave(archive, commandLine, fileName, target)) return WithOutputChecked(kExitUnusable);
    SaveAhead saveAhead(archive, requested);
    int status = kExitUnusable;
    auto levelsDone = [&](const LoopEnd& loopEnd) {
        if (!loopEnd.save) {
            archive.AbandonSave();
            status = loopEnd.status;
            return;
        }
        // Escape after the last level left nothing undone.
        size_t notProcessed = loopEnd.escaped ? saveAhead.LevelsWaiting() : 0;
        status = totals.incomplete || notProcessed > 0 ? kExitIncomplete : kExitDone;
        // A caller that named an output file expects it, whatever became of
        // the levels.
        if (totals.processed == 0 && !commandLine.hasOutput) {
            archive.AbandonSave();
            status = WithOutputChecked(status);
            return;
        }
        status = FinishTheRun(archive, commandLine, target, totals, notProcessed, status, saved);
    };
    BuildTheLevels(commandLine, source, archive, setting, totals, saveAhead, singleLevel, levelsDone);
    return status;
}

} // namespace

// Whatever a run throws that no level took ends it here, after everything
// it held (the temporary file among it) went: the progress line closed, one
// line said, and the terminal restored as the process exits.
int RunQuorbit(int argc, char** argv, WadFileHooks* hooks) {
    bool saved = false;
    char why[160];
    ForgetRefusedAllocation();
    try {
        return RunWhole(argc, argv, hooks, saved);
    } catch (const std::bad_alloc&) {
        FormatMemoryRefusal(why, sizeof why, "go on", RefusedAllocationBytes());
    } catch (const std::length_error&) {
        FormatMemoryRefusal(why, sizeof why, "go on", 0);
    } catch (const std::exception& fault) {
        std::snprintf(why, sizeof why, "%s", fault.what());
    } catch (...) {
        std::snprintf(why, sizeof why, "an unexpected fault ended the run");
    }
    if (ProgressLineOpen()) {
        ShowStatus("");
        CloseProgressLine();
        PrintOut("\n");
    }
    PrintErr("quorbit: %s; %s\n", why, saved ? "the file was saved before" : "nothing was written");
    return kExitUnusable;
}

} // namespace quorbit
