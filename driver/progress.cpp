// The level's progress line: status texts, the tree trail, the spinner and
// the change mark, drawn into the cells of the level's row.
#include "driver/progress.h"

#include <cstdint>
#include <cstring>

#include "platform/console.h"
#include "platform/keyboard.h"

namespace {

// The blank fill of a status text ends here, whatever the terminal's width.
constexpr int kLineWidth = 80;
constexpr char kSpinner[] = {'|', '/', '-', '\\'};

int originColumn = 0;
int trailColumn = 0;
bool savedCursorVisible = true;
bool quiet = false;
uint32_t spinnerCount = 0;

void Put(char c) { WriteConsoleCells(trailColumn, std::string_view(&c, 1)); }

} // namespace

void SetProgressQuiet(bool on) { quiet = on; }

void InitProgressDisplay() {
    AttachConsole(1);
    // Keys typed during a build must not echo into the progress line.
    InitKeyboard();
}

void OpenProgressLine(int column) {
    originColumn = column;
    trailColumn = column;
    SetConsoleCursorColumn(column);
    savedCursorVisible = ConsoleCursorVisible();
    SetConsoleCursorVisible(false);
}

void CloseProgressLine() {
    SetConsoleCursorVisible(savedCursorVisible);
    SetConsoleCursorColumn(originColumn);
}

void ShowStatus(const char* text) {
    trailColumn = originColumn;
    int length = static_cast<int>(std::strlen(text));
    WriteConsoleCells(trailColumn, text);
    trailColumn += length;
    if (trailColumn < kLineWidth) FillConsoleCells(trailColumn, ' ', kLineWidth - trailColumn);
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
    Put('*');
}
