// The exit statuses of a run, as scripts and editors read them.
#pragma once

namespace quorbit {

enum ExitStatus : int {
    kExitDone = 0,       // everything asked for was done; help, version
    kExitIncomplete = 1, // the run finished, but a level was refused or not found
    kExitUsage = 2,      // the command line could not be used
    kExitUnusable = 255, // nothing could be written: the file unusable, a failed save
};

} // namespace quorbit
