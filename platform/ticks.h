// Milliseconds from a monotonic clock, truncated to 32 bits.
#pragma once

#include <cstdint>

namespace quorbit {

uint32_t GetTickCount();

} // namespace quorbit
