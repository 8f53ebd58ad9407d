// STUB: replaced by the keyboard layer.
#include "platform/keyboard.h"

bool KeyWaiting() { return false; }
int ReadKey() { return 0; }
