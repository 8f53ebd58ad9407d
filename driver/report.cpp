// Formatting of the banner, the result line and the summary, as plain strings.
#include "driver/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/heap.h"

namespace quorbit {

// Turns counts and millisecond times into the report's texts and prints nothing itself; callers in
// the run pass the results on to the console. Text that may allocate goes through one measuring
// printf helper and comes back as a string, and the summary is joined from smaller pieces made
// that way. The result line, the extended note and the memory refusal are instead written into a
// buffer the caller owns, with string overloads of the first two wrapping those.
const char kVersion[] = "0.93";

namespace {

// Runs the format twice: once without a buffer to learn the length, once into a string of that
// size. The attribute has the compiler check the arguments against the format.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call uses up `args`, so the writing call needs its own copy, taken beforehand.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative length, vsnprintf's error result, gives an empty string instead of a huge size.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The extra one is for the terminator, which lands on the string's own closing null.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

const char* Plural(int32_t count) { return count > 1 ? "s" : ""; }

// Exactly one second reads "second"; every other amount, 0.999 included, is plural.
const char* SecondsPlural(int32_t milliseconds) { return milliseconds == 1000 ? "" : "s"; }

// Exactly 60000 stays "60.000 seconds - "; 60001 becomes "1 minute 0.001 seconds - ". The trailing
// dash lets the update count follow on the same line.
std::string FormatTotalTime(int32_t total) {
    if (total <= 60000) return Format("%d.%03d second%s - ", total / 1000, total % 1000, SecondsPlural(total));
    int32_t minutes = total / 60000;
    int32_t rest = total - minutes * 60000;
    return Format("%d minute%s %d.%03d second%s - ", minutes, Plural(minutes), rest / 1000, rest % 1000,
                  SecondsPlural(rest));
}

std::string FormatUpdates(int32_t updated, bool testMode) {
    const char* tense = testMode ? "" : "ed";
    if (updated > 0) return Format("%d Level%s need%s updating.\n", updated, Plural(updated), tense);
    return Format("No Levels need%s updating.\n", tense);
}

// The unit follows the run's length: 5 levels in 250 ms give 20.000000 levels/sec. One level
// taking a second or more gets no line, since the total time already says it.
std::string FormatRate(int32_t processed, int32_t total) {
    if (total == 0) return "WOW! Whole bunches of levels/sec!\n";
    if (total < 1000) return Format("%f levels/sec\n", processed / static_cast<double>(total) * 1000);
    if (processed > 1) return Format("%f secs/level\n", total / (processed * 1000.0));
    return {};
}

} // namespace

const char kUsageText[] =
    "  syntax: Quorbit [/t][/q] filename[.wad] [level]\n"
    "             /t    - Don't re-write file. (test mode)\n"
    "             /q    - Don't display progress bar\n"
    "             level - ExMy for DOOM / Heretic\n"
    "                     MAPxx for DOOM II\n";

const char kUsageHint[] = "Try 'quorbit --help' for more options.\n";

std::string BannerText() {
    return Format("Quorbit Version %s", kVersion) + " - rebuilds the BSP nodes of DOOM-engine levels\n\n";
}

int32_t Percentage(int32_t newCount, int32_t oldCount) {
    // A level whose stored lump held no records has nothing to compare with:
    // show 0% rather than divide by zero.
    if (oldCount == 0) return 0;
    return newCount * 100 / oldCount;
}

void FormatResultLine(char* text, size_t room, int32_t newNodes, int32_t oldNodes, int32_t newSegs, int32_t oldSegs,
                      uint32_t levelTime, const char* extendedFormat, const GlWritten& gl) {
    // With no room snprintf would write no terminator, and the strlen below would read whatever
    // the buffer held.
    if (room == 0) return;
    std::snprintf(text, room, "NODES - %4d/%-4d (%3d%%)    SEGS - %4d/%-4d (%3d%%)  %3d.%03d sec%s", newNodes,
                  oldNodes, Percentage(newNodes, oldNodes), newSegs, oldSegs, Percentage(newSegs, oldSegs),
                  static_cast<int>(levelTime / 1000), static_cast<int>(levelTime % 1000),
                  levelTime == 1000 ? "" : "s");
    // Measured from the text, because snprintf returns the untruncated length, which could exceed
    // `room` and wrap `room - used` around. This way at least one byte remains for each later
    // piece.
    size_t used = std::strlen(text);
    if (extendedFormat) {
        std::snprintf(text + used, room - used, ", extended nodes (%s)", extendedFormat);
        used = std::strlen(text);
    }
    if (gl.layout) {
        std::snprintf(text + used, room - used, ", GL nodes (%s: %d segs, %d subsectors)", gl.layout, gl.segs,
                      gl.subsectors);
        used = std::strlen(text);
    }
    std::snprintf(text + used, room - used, "\n");
}

std::string FormatResultLine(int32_t newNodes, int32_t oldNodes, int32_t newSegs, int32_t oldSegs, uint32_t levelTime,
                             const char* extendedFormat, const GlWritten& gl) {
    char line[kResultLineRoom];
    FormatResultLine(line, sizeof line, newNodes, oldNodes, newSegs, oldSegs, levelTime, extendedFormat, gl);
    return line;
}

const char kGlOnlyNote[] =
    "quorbit: the levels have GL nodes only, as asked, their SEGS, SSECTORS and NODES left empty; only engines that "
    "build their own nodes or read GL nodes alone can load them\n";

// A single snprintf cuts the note to fit, so zero room needs no check here.
void FormatExtendedNote(char* text, size_t room, const char* level, const char* extendedFormat, bool beyondVanilla) {
    if (beyondVanilla)
        std::snprintf(text, room,
                      "%s: beyond the vanilla limits, so its nodes are in the extended format (%s); it needs a "
                      "limit-removing engine, vanilla engines cannot load it\n",
                      level, extendedFormat);
    else
        std::snprintf(text, room,
                      "quorbit: the levels' nodes are written in the extended format (%s) as asked; such levels "
                      "need a limit-removing engine, vanilla engines cannot load them\n",
                      extendedFormat);
}

std::string FormatExtendedNote(const char* level, const char* extendedFormat, bool beyondVanilla) {
    char note[kResultLineRoom];
    FormatExtendedNote(note, sizeof note, level, extendedFormat, beyondVanilla);
    return note;
}

// 3 levels, 2 updated, in 2500 ms outside test mode: "3 Levels processed in 2.500 seconds - 2
// Levels needed updating.", then "0.833333 secs/level".
std::string FormatSummary(int32_t processed, int32_t updated, int32_t totalTime, bool testMode) {
    return Format("\n%d Level%s processed in ", processed, Plural(processed)) + FormatTotalTime(totalTime) +
           FormatUpdates(updated, testMode) + FormatRate(processed, totalTime);
}

void FormatMemoryRefusal(char* text, size_t room, const char* doing, size_t asked) {
    if (asked == 0) {
        std::snprintf(text, room, "not enough memory to %s", doing);
        return;
    }
    // On the stack, since this also runs while a failed allocation is being handled.
    char size[32];
    FormatByteCount(asked, size, sizeof size);
    std::snprintf(text, room, "not enough memory to %s (%s asked)", doing, size);
}

} // namespace quorbit
