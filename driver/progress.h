// The progress line a level's build draws on the console.
#pragma once

#include <cstdint>

#include "nodes/build_progress.h"

namespace quorbit {

void SetProgressQuiet(bool quiet);
// How often the trail and spinner are drawn at most; status texts, the
// change mark and the line's final state are drawn at once regardless.
// 0 draws every cell as it is written (tests compare against that).
constexpr uint32_t kProgressDrawInterval = 50;
void SetProgressDrawInterval(uint32_t milliseconds);
void InitProgressDisplay();
// Opens the line of a level whose prefix was just printed from the start of a
// row: `originColumn` is the prefix's length (printf's return value), where
// the status texts begin.
void OpenProgressLine(int originColumn);
void CloseProgressLine();
// Whether a line is open: opened and not yet closed.
bool ProgressLineOpen();
// Whether the open line is drawn (on a terminal); otherwise the status texts
// and the trail change nothing that shows.
bool ProgressLineDrawn();
void ShowStatus(const char* text);
void TrailRight();
void TrailLeft();
void TrailBack();
void TrailDone();
void TrailSpin();
void MarkLevelChanged();

// The builder's progress drawn on that line.
class ConsoleProgress : public BuildProgress {
public:
    void ShowStatus(const char* text) override { quorbit::ShowStatus(text); }
    void TrailRight() override { quorbit::TrailRight(); }
    void TrailLeft() override { quorbit::TrailLeft(); }
    void TrailBack() override { quorbit::TrailBack(); }
    void TrailDone() override { quorbit::TrailDone(); }
    void TrailSpin() override { quorbit::TrailSpin(); }
};

} // namespace quorbit
