// Escape ends a run in turn between levels: the level being built is
// finished, reported and saved with the ones before it. (In parallel, see
// parallel_run_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/pseudo_terminal.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

} // namespace

TEST(EscapeRun, KeysTypedDuringBuildsAreReadBetweenLevels) {
    LevelSketch small;
    small.Box(0, 0, 64, 64);
    // Builds long enough that the keys arrive while they run.
    LevelSketch hall = MakeStrips(3000);
    TempDir dir;
    WriteFile(dir.File("T.WAD"),
              WadBuilder().Level("E1M1", small).Level("E1M2", hall).Level("E1M3", hall).Level("E1M4", small).Build());

    bool typedOther = false, typedEscape = false;
    TerminalRun run = RunQuorbitInTerminalTyping({"/q", "-j1", "t"}, dir.Path(), 80, [&](const std::string& output) {
        if (!typedOther && output.find("E1M2: ") != std::string::npos) {
            typedOther = true;
            return std::string("x"); // consumed and ignored
        }
        if (!typedEscape && output.find("E1M3: ") != std::string::npos) {
            typedEscape = true;
            return std::string("\x1b");
        }
        return std::string();
    });
    // Cut short, the run is not all that was asked for.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("quorbit: stopped by Escape; 1 level was not processed"), std::string::npos)
        << run.output;
    EXPECT_EQ(Count(run.output, "NODES - "), 3u) << run.output; // E1M3 finished too
    EXPECT_EQ(run.output.find("E1M4"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Saving to T.WAD..."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("3 Levels processed in "), std::string::npos) << run.output;
}
