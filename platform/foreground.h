// Whether this process may change a terminal without being stopped for it.
#pragma once

namespace quorbit {

// True in the terminal's foreground, and for a terminal that is not the
// controlling one (job control does not apply there). Async-signal-safe.
bool InForeground(int fd);

} // namespace quorbit
