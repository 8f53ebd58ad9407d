// The level's progress line: status texts, the tree trail, the spinner and
// the change mark, kept as the row's cells and drawn at a bounded rate.
#include "driver/progress.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/ticks.h"

namespace quorbit {

namespace {

// The blank fill of a status text ends here at least, whatever the
// terminal's width; it goes on through the furthest column the line reached.
constexpr int kLineWidth = 80;
constexpr char kSpinner[] = {'|', '/', '-', '\\'};
// The trail moves thousands of times a second, far more than anyone can
// read: it is drawn at most every kProgressDrawInterval milliseconds, and
// the clock is read only every few moves.
constexpr int kMovesPerClockRead = 32;

int originColumn = 0;
int trailColumn = 0;
bool savedCursorVisible = true;
bool quiet = false;
uint32_t spinnerCount = 0;

// The row as it should look from column 0 up to the terminal's width, and
// the cells changed since it was last drawn.
bool drawing = false;
bool lineOpen = false;
std::string cells;
int dirtyFirst = INT_MAX;
int dirtyEnd = 0;
int furthest = 0; // one past the furthest column written on this line
uint32_t drawInterval = kProgressDrawInterval;
uint32_t lastDraw = 0;
int movesSinceClock = 0;

// Cells never written on this line hold this; they are never drawn, so the
// prefix before the origin, which this line does not keep, stays as printed.
constexpr char kUnknown = '\0';

void Draw() {
    int column = dirtyFirst;
    while (column < dirtyEnd) {
        if (cells[static_cast<size_t>(column)] == kUnknown) {
            ++column;
            continue;
        }
        int end = column;
        while (end < dirtyEnd && cells[static_cast<size_t>(end)] != kUnknown) ++end;
        WriteConsoleCells(
            column, std::string_view(cells).substr(static_cast<size_t>(column), static_cast<size_t>(end - column)));
        column = end;
    }
    dirtyFirst = INT_MAX;
    dirtyEnd = 0;
    lastDraw = GetTickCount();
    movesSinceClock = 0;
}

// `always`: drawn even when the cell seems to hold `c` already.
void Set(int column, char c, bool always = false) {
    if (column < 0 || column >= static_cast<int>(cells.size())) return;
    furthest = std::max(furthest, column + 1);
    if (cells[static_cast<size_t>(column)] == c && !always) return;
    cells[static_cast<size_t>(column)] = c;
    dirtyFirst = std::min(dirtyFirst, column);
    dirtyEnd = std::max(dirtyEnd, column + 1);
}

// A trail move: drawn when the interval has passed since the last drawing.
void Moved() {
    if (drawInterval == 0) {
        Draw();
        return;
    }
    if (++movesSinceClock < kMovesPerClockRead) return;
    movesSinceClock = 0;
    if (GetTickCount() - lastDraw >= drawInterval) Draw();
}

void Put(char c) {
    if (!drawing) return;
    Set(trailColumn, c);
    Moved();
}

} // namespace

void SetProgressQuiet(bool on) { quiet = on; }

void SetProgressDrawInterval(uint32_t milliseconds) { drawInterval = milliseconds; }

void InitProgressDisplay() {
    AttachConsole(1);
    // Keys typed during a build must not echo into the progress line.
    InitKeyboard();
}

void OpenProgressLine(int column) {
    lineOpen = true;
    originColumn = column;
    trailColumn = column;
    SetConsoleCursorColumn(column);
    savedCursorVisible = ConsoleCursorVisible();
    SetConsoleCursorVisible(false);
    drawing = ConsoleActive();
    cells.assign(drawing ? static_cast<size_t>(std::max(ConsoleWidth(), 0)) : 0, kUnknown);
    dirtyFirst = INT_MAX;
    dirtyEnd = 0;
    furthest = 0;
    lastDraw = GetTickCount();
    movesSinceClock = 0;
}

void CloseProgressLine() {
    lineOpen = false;
    if (drawing) Draw();
    SetConsoleCursorVisible(savedCursorVisible);
    SetConsoleCursorColumn(originColumn);
}

bool ProgressLineOpen() { return lineOpen; }

bool ProgressLineDrawn() { return lineOpen && drawing; }

void ShowStatus(const char* text) {
    trailColumn = originColumn;
    int length = static_cast<int>(std::strlen(text));
    if (drawing) {
        // Blank through everything the line reached, so no trail character
        // is left beyond the text on a terminal of any width.
        int fillEnd = std::max(kLineWidth, furthest);
        for (int i = 0; i < length; ++i) Set(trailColumn + i, text[i], true);
        for (int column = trailColumn + length; column < fillEnd; ++column) Set(column, ' ', true);
        // Every status text is seen.
        Draw();
    }
    trailColumn += length;
}

void TrailRight() {
    if (quiet) return;
    Put('R');
    ++trailColumn;
}

void TrailLeft() {
    if (quiet) return;
    --trailColumn;
    Put('L');
    ++trailColumn;
}

void TrailBack() {
    if (quiet) return;
    --trailColumn;
}

void TrailDone() {
    if (quiet) return;
    Put('*');
}

void TrailSpin() {
    if (quiet) return;
    Put(kSpinner[spinnerCount % 4]);
    ++spinnerCount;
}

void MarkLevelChanged() {
    trailColumn = 1;
    if (!drawing) return;
    Set(trailColumn, '*', true);
    Draw();
}

} // namespace quorbit
