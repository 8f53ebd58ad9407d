// STUB: replaced by the run loop.
#include "driver/run.h"

int RunQuorbit(int, char**) { return 0; }
