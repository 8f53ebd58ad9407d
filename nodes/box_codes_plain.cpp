// The own side codes of many sector boxes against one line, one box after another.
#include "nodes/box_codes.h"

namespace quorbit {

bool BoxCodesPlain(const int16_t* least, const int16_t* most, size_t count, const BoxCodeLimits& limits,
                   int8_t* codes) {
    int32_t anyNear = 0;
    for (size_t i = 0; i < count; ++i) {
        int32_t lo = least[2 * i] * limits.dx + least[2 * i + 1] * limits.negDy;
        int32_t hi = most[2 * i] * limits.dx + most[2 * i + 1] * limits.negDy;
        int32_t left = lo > limits.leftFrom, right = hi < limits.rightBelow;
        int32_t both = (hi > limits.leftFrom) & (lo < limits.rightBelow);
        int32_t near = (left | right | both) ^ 1;
        codes[i] = static_cast<int8_t>(right - left + near * kNearCorner);
        anyNear |= near;
    }
    return anyNear != 0;
}

} // namespace quorbit
