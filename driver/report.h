// The run's fixed texts, the per-level result line and the run summary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorbit {

extern const char kUsageText[];
// The line after the usage text.
extern const char kUsageHint[];
extern const char kVersion[];

// "Quorbit Version 0.93", our one-line notice, a line end and an empty line.
std::string BannerText();

// New count × 100 ÷ old count, truncated; 0 when the old lump held no records.
int32_t Percentage(int32_t newCount, int32_t oldCount);

// "NODES - new/old (pct%)    SEGS - new/old (pct%)  s.mmm sec[s]\n"
// A level written in an extended format ("XNOD", "ZNOD") says so after the
// time, and one given GL nodes their layout and counts.
struct GlWritten {
    const char* layout = nullptr; // "v2", "XGLN", ...; nullptr for none
    int32_t segs = 0, subsectors = 0;
};
std::string FormatResultLine(int32_t newNodes, int32_t oldNodes, int32_t newSegs, int32_t oldSegs, uint32_t levelTime,
                             const char* extendedFormat = nullptr, const GlWritten& gl = {});
// The same line into `text` without allocating, so that a level whose update
// went through is reported even when memory is short; room for
// kResultLineRoom holds it, and each note below.
constexpr size_t kResultLineRoom = 256;
void FormatResultLine(char* text, size_t room, int32_t newNodes, int32_t oldNodes, int32_t newSegs, int32_t oldSegs,
                      uint32_t levelTime, const char* extendedFormat, const GlWritten& gl = {});

// The note, on standard error and once per run, on levels written with GL
// nodes only: what that means for the engines.
extern const char kGlOnlyNote[];

// The note, on standard error, on a level written in an extended format:
// what it needs to be played. A level beyond the vanilla limits is named; a
// format asked for is the run's, and `level` is not used.
std::string FormatExtendedNote(const char* level, const char* extendedFormat, bool beyondVanilla);
void FormatExtendedNote(char* text, size_t room, const char* level, const char* extendedFormat, bool beyondVanilla);

// From the blank line before the level count to the rate line, if any.
std::string FormatSummary(int32_t processed, int32_t updated, int32_t totalTime, bool testMode);

// "not enough memory to DOING (N MiB asked)" into `text`, the size left out
// when unknown (0). Formed without allocating: it reports that memory ran out.
void FormatMemoryRefusal(char* text, size_t room, const char* doing, size_t asked);

} // namespace quorbit
