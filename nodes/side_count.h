// Side counts of a seg set against one candidate partition, as the partition choice reads them.
#pragma once

#include <cstdint>

struct SideCounts {
    int32_t left = 0, split = 0, right = 0;
    bool abandoned = false; // stopped once split passed the limit; the counts are then partial
};
