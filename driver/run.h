// One run of the program, from the command line to the summary.
#pragma once

// Returns the exit status (driver/exit_status.h).
int RunQuorbit(int argc, char** argv);
