// The job-control test for terminals the process changes.
#include "platform/foreground.h"

#include <unistd.h>

namespace quorbit {

bool InForeground(int fd) {
    pid_t group = tcgetpgrp(fd);
    return group == -1 || group == getpgrp();
}

} // namespace quorbit
