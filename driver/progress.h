// The progress line a level's build draws on the console.
#pragma once

void SetProgressQuiet(bool quiet);
void InitProgressDisplay();
void OpenProgressLine();
void CloseProgressLine();
void ShowStatus(const char* text);
void TrailRight();
void TrailLeft();
void TrailBack();
void TrailDone();
void TrailSpin();
void MarkLevelChanged();
