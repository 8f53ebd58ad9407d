// Milliseconds from a monotonic clock, truncated to 32 bits.
#pragma once

#include <cstdint>

uint32_t GetTickCount();
