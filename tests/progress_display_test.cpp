// The progress line as it appears on a terminal: status texts, trail,
// spinner, change mark, cursor, and clipping at the terminal's width.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "driver/progress.h"
#include "platform/console.h"
#include "tests/fixtures/test_terminal.h"

using namespace quorbit;

using fixture::TestTerminal;

namespace {

// Runs the progress code against a temporary file that stands in for a terminal, then replays the
// file's bytes through a TestTerminal and compares the resulting cells and cursor. A typical test
// starts a level's row, sets a status text, moves the trail and closes the line. The console, the
// quiet flag, the draw interval and the spinner's count outlive a single test: the fixture resets
// the first three, and the spinner checks work from whatever character comes up.
const std::string kNodes = "Creating NODES ... ";
const std::string kSpinner = "|/-\\";

class ProgressScreen : public ::testing::Test {
protected:
    void SetUp() override {
        sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        Attach(kWide);
        SetProgressQuiet(false);
        // Every cell drawn as it is written: the display the coalesced one
        // must end up like (see CoalescedDisplay below).
        SetProgressDrawInterval(0);
    }
    void TearDown() override {
        // The console must let go of the sink before it is closed, and the settings are put back
        // for tests that follow in the same process.
        AttachConsole(STDOUT_FILENO);
        SetProgressQuiet(false);
        SetProgressDrawInterval(kProgressDrawInterval);
        std::fclose(sink);
    }

    // AttachConsoleAs takes the file for a terminal of the given width; plain AttachConsole would
    // find no terminal there and draw nothing. Screen() replays at the same width.
    void Attach(int columns) {
        width = columns;
        AttachConsoleAs(fileno(sink), columns);
    }
    // Text the driver prints, straight to the terminal.
    void Print(const std::string& text) {
        // Written to the descriptor, past the FILE's buffer, so that the bytes are in the file
        // when Screen() reads it.
        ASSERT_EQ(write(fileno(sink), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // A level's row as the driver starts it; returns the line origin.
    int StartLevel(const std::string& name) {
        std::string prefix = "  " + name + ": ";
        Print(prefix);
        // The prefix did not pass through the progress code, so it has to be told the column where
        // the status starts: 9 for MAP01.
        OpenProgressLine(static_cast<int>(prefix.size()));
        return static_cast<int>(prefix.size());
    }
    void EndLevel() {
        CloseProgressLine();
        Print("\r\n");
    }
    TestTerminal Screen() {
        std::string bytes;
        char buf[4096];
        ssize_t n;
        // pread leaves the file position alone, so later output still goes to the end. Each call
        // of Screen() replays from the first byte.
        for (off_t at = 0; (n = pread(fileno(sink), buf, sizeof buf, at)) > 0; at += n)
            bytes.append(buf, static_cast<size_t>(n));
        TestTerminal screen(width, 8);
        screen.Feed(bytes);
        EXPECT_TRUE(screen.Unknown().empty()) << screen.Unknown().front();
        EXPECT_EQ(screen.Wraps(), 0);
        return screen;
    }
    // The cells of the trail on `row`, `length` of them.
    std::string Trail(int row, int origin, size_t length) {
        // For MAP01 the trail starts at column 28: origin 9 plus the 19 characters of kNodes. The
        // same cells are read after another status text to see them blanked.
        return Screen().Row(row).substr(static_cast<size_t>(origin) + kNodes.size(), length);
    }
    char SpinOnce(int row, int origin) {
        TrailSpin();
        return Trail(row, origin, 1)[0];
    }

    static constexpr int kWide = 120;
    std::FILE* sink = nullptr;
    int width = kWide;
};

// The calls BuildSubtree makes for a tree written as "*" for a leaf and
// "(RL)" for a node with right child R and left child L.
const char* BuildTree(const char* shape) {
    TrailSpin();
    if (*shape == '*') {
        TrailDone();
        return shape + 1;
    }
    TrailRight();
    const char* rest = BuildTree(shape + 1);
    TrailLeft();
    rest = BuildTree(rest);
    TrailBack();
    TrailDone();
    return rest + 1;
}

TEST_F(ProgressScreen, StatusTextBlanksUpToColumn79AndNoFurther) {
    // Fills 119 of the 120 cells, so the row does not wrap. The second status ends at column 40,
    // and the 39 marks from column 80 on must survive it.
    Print(std::string(kWide - 1, '#') + "\r");
    int origin = StartLevel("MAP01");
    ShowStatus(std::string(60, 'x').c_str());
    std::string text(40 - origin, 's'); // ends at column 40
    ShowStatus(text.c_str());
    std::string row = Screen().Row(0);
    EXPECT_EQ(row.substr(0, 40), "  MAP01: " + text);
    EXPECT_EQ(row.substr(40, 40), std::string(40, ' '));
    EXPECT_EQ(row.substr(80), std::string(kWide - 81, '#') + " ");
}

TEST_F(ProgressScreen, TrailFollowsTheRecursion) {
    struct Case {
        const char* shape;
        std::string trail;
    };
    // The trail ends with one star for each level of the tree's depth: "((**)*)" is three levels
    // deep, though BuildTree visits five nodes and leaves.
    const Case cases[] = {
        {"*", "*"},
        {"(**)", "**"},
        {"((**)*)", "***"},
        {"(*(*(**)))", "****"},
    };
    for (const Case& c : cases) {
        int row = Screen().CursorRow();
        int origin = StartLevel("MAP01");
        ShowStatus(kNodes.c_str());
        BuildTree(c.shape);
        EXPECT_EQ(Screen().Text(row), "  MAP01: " + kNodes + c.trail) << c.shape;
        ShowStatus("Cleaning up ... ");
        EXPECT_EQ(Trail(row, origin, 4), "    ") << c.shape;
        EndLevel();
    }
}

TEST_F(ProgressScreen, RootSplitShowsThePathWhileItWorks) {
    int origin = StartLevel("MAP01");
    ShowStatus(kNodes.c_str());
    TrailSpin();
    TrailRight();
    TrailSpin();
    TrailDone();
    // The root's cell shows the side being built, the next cell the finished child. TrailLeft
    // turns the R into an L and leaves the child's star until the left child spins.
    EXPECT_EQ(Trail(0, origin, 3), "R* ");
    TrailLeft();
    EXPECT_EQ(Trail(0, origin, 3), "L* ");
    TrailSpin();
    TrailDone();
    TrailBack();
    TrailDone();
    EXPECT_EQ(Trail(0, origin, 3), "** ");
}

TEST_F(ProgressScreen, SpinnerCyclesAndResumesOnTheNextLevel) {
    int origin = StartLevel("MAP01");
    ShowStatus(kNodes.c_str());
    // The count lives for the whole process, so start from wherever it is.
    size_t index = kSpinner.find(SpinOnce(0, origin));
    ASSERT_NE(index, std::string::npos);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(SpinOnce(0, origin), kSpinner[(index + i) % 4]);
    EndLevel();
    origin = StartLevel("MAP02");
    ShowStatus(kNodes.c_str());
    // The sixth step after the first character, taken across a new row and a new status text: from
    // '|' it is '-'.
    EXPECT_EQ(SpinOnce(1, origin), kSpinner[(index + 6) % 4]);
}

TEST_F(ProgressScreen, QuietSilencesOnlyTheTrailAndTheSpinner) {
    int origin = StartLevel("MAP01");
    ShowStatus(kNodes.c_str());
    size_t before = kSpinner.find(SpinOnce(0, origin));
    ShowStatus(kNodes.c_str());
    SetProgressQuiet(true);
    BuildTree("((**)*)");
    // These calls do not balance: had they counted, the next trail would start further right.
    TrailRight();
    TrailRight();
    TrailBack();
    EXPECT_EQ(Screen().Text(0), "  MAP01: Creating NODES ...");
    ShowStatus("Updating Level ... ");
    MarkLevelChanged();
    EXPECT_EQ(Screen().Text(0), " *MAP01: Updating Level ...");
    SetProgressQuiet(false);
    // Nothing moved while quiet: the trail starts at the text's end again and
    // the spinner goes on from the character before.
    ShowStatus(kNodes.c_str());
    TrailRight();
    // BuildTree spun five times while quiet. Had those counted, the character here would be two
    // past the one before instead of one.
    const char next = kSpinner[(before + 1) % 4];
    EXPECT_EQ(SpinOnce(0, origin + 1), next);
    EXPECT_EQ(Trail(0, origin, 2), (std::string{'R', next}));
}

TEST_F(ProgressScreen, ChangeMarkGoesToColumnOneWhateverTheName) {
    for (const std::string name : {"E1M1", "MAP01", "LONGMAP8"}) {
        int row = Screen().CursorRow();
        StartLevel(name);
        ShowStatus("Updating Level ... ");
        MarkLevelChanged();
        EndLevel();
        EXPECT_EQ(Screen().Text(row), " *" + name + ": Updating Level ...");
    }
}

TEST_F(ProgressScreen, CursorHiddenWhileOpenThenVisibleAtTheOrigin) {
    int origin = StartLevel("MAP01");
    ShowStatus(kNodes.c_str());
    BuildTree("(**)");
    TestTerminal open = Screen();
    EXPECT_FALSE(open.CursorVisible());
    EXPECT_EQ(open.CursorColumn(), origin);
    ShowStatus("Updating Level ... ");
    MarkLevelChanged();
    CloseProgressLine();
    TestTerminal closed = Screen();
    EXPECT_TRUE(closed.CursorVisible());
    EXPECT_EQ(closed.CursorColumn(), origin);
    EXPECT_EQ(closed.CursorRow(), 0);
    // The result line printed next replaces the status text.
    const std::string result = "NODES -    1/0    (  0%)    SEGS - ...";
    Print(result + "\r\n");
    EXPECT_EQ(Screen().Text(0), " *MAP01: " + result);
}

TEST_F(ProgressScreen, ClipsAtTheWidthOfANarrowTerminal) {
    const std::string status = "Getting LineDef Aliases ... ";
    // 107 columns in all: 9 of prefix, 28 of status and 70 of trail. Width 20 cuts within the
    // status, and width 40 leaves room for three R's.
    const std::string full = "  MAP01: " + status + std::string(70, 'R');
    for (int columns : {20, 40, 80, 81}) {
        SCOPED_TRACE(columns);
        // A new file for each width, since Screen() replays from the beginning and would mix in
        // the rows drawn at the last width.
        std::fclose(sink);
        sink = std::tmpfile();
        Attach(columns);
        StartLevel("MAP01");
        ShowStatus(status.c_str());
        for (int depth = 0; depth < 70; ++depth) TrailRight();
        MarkLevelChanged();
        CloseProgressLine();
        TestTerminal screen = Screen();
        EXPECT_EQ(screen.Row(0), " *" + full.substr(2, static_cast<size_t>(columns) - 2));
        EXPECT_EQ(screen.CursorRow(), 0);
        EXPECT_TRUE(screen.CursorVisible());
    }
}

TEST_F(ProgressScreen, DrawsNothingWhenOutputIsNoTerminal) {
    AttachConsole(fileno(sink));
    EXPECT_FALSE(ConsoleActive());
    int origin = StartLevel("MAP01");
    ShowStatus(kNodes.c_str());
    BuildTree("((**)*)");
    MarkLevelChanged();
    CloseProgressLine();
    // The 9 bytes of the prefix, which Print wrote itself, are all the file holds.
    EXPECT_EQ(lseek(fileno(sink), 0, SEEK_END), origin);
}

} // namespace
