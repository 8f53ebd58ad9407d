// The progress line a level's build draws on the console.
#pragma once

void SetProgressQuiet(bool quiet);
void InitProgressDisplay();
// Opens the line of a level whose prefix was just printed from the start of a
// row: `originColumn` is the prefix's length (printf's return value), where
// the status texts begin.
void OpenProgressLine(int originColumn);
void CloseProgressLine();
void ShowStatus(const char* text);
void TrailRight();
void TrailLeft();
void TrailBack();
void TrailDone();
void TrailSpin();
void MarkLevelChanged();
