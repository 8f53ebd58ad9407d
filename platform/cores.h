// How many processors this process may run on.
#pragma once

// The processors in the process's affinity mask (taskset, cgroups' cpusets
// narrow it), at least 1.
int AvailableCores();
