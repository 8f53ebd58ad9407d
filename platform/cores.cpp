// How many processors this process may run on, and how many threads the machine runs now.
#include "platform/cores.h"

#include <fcntl.h>
#include <sched.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>

namespace quorbit {

int AvailableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

int RunningThreads() {
    // "0.52 0.58 0.59 3/1234 5678": the fourth field's first number.
    int fd = open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* at = text;
    for (int field = 0; field < 3; ++field) {
        at = std::strchr(at, ' ');
        if (!at) return -1;
        ++at;
    }
    char* end = nullptr;
    long running = std::strtol(at, &end, 10);
    if (end == at || *end != '/') return -1;
    return static_cast<int>(running);
}

} // namespace quorbit
