// One run of the program, from the command line to the summary.
#pragma once

// Returns the exit status (0, or -1 for a file that cannot be used).
int RunQuorbit(int argc, char** argv);
