// STUB: replaced by the console progress display.
#include "driver/progress.h"

void SetProgressQuiet(bool) {}
void InitProgressDisplay() {}
void OpenProgressLine() {}
void CloseProgressLine() {}
void ShowStatus(const char*) {}
void TrailRight() {}
void TrailLeft() {}
void TrailBack() {}
void TrailDone() {}
void TrailSpin() {}
void MarkLevelChanged() {}
