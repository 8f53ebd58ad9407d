// One run of the program, from the command line to the summary.
#pragma once

#include "wad/file_hooks.h"

namespace quorbit {

// Returns the exit status (driver/exit_status.h). `hooks`, when given, hear
// what the archive tells the run (a test acts at the save's moments).
int RunQuorbit(int argc, char** argv, WadFileHooks* hooks = nullptr);

} // namespace quorbit
