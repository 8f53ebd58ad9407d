// How many processors this process may run on, and how many threads the machine runs now.
#pragma once

namespace quorbit {

// The processors in the process's affinity mask (taskset, cgroups' cpusets
// narrow it), at least 1.
int AvailableCores();

// The threads running or ready to run on the whole machine at this moment,
// this one among them, as the kernel counts them (/proc/loadavg); -1 when
// that cannot be read.
int RunningThreads();

} // namespace quorbit
