// The own side codes of many sector boxes against one line in one pass: a vector kernel and its plain twin.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorbit {

// A box code still to be found with the near-point test.
constexpr int8_t kNearCorner = 2;

// The line as the corner test uses it: a corner (Y, X) has the value
// Y*dx + X*negDy; from leftFrom up it lies left of the line beyond the band,
// below rightBelow right of it.
struct BoxCodeLimits {
    int16_t dx, negDy;
    int32_t leftFrom, rightBelow;
};

// For each of `count` boxes, given by the (Y, X) pairs of their corners of
// least and greatest value, +1 or -1 when all of the box lies beyond the
// band on that side, 0 when it lies beyond on both, else kNearCorner.
// Returns whether any box was left kNearCorner.
bool BoxCodesPlain(const int16_t* least, const int16_t* most, size_t count, const BoxCodeLimits& limits,
                   int8_t* codes);
// The same with SSE2 (nodes/simd.h says when it exists), sixteen boxes a
// step: `count` a multiple of 16, the pairs and codes padded to it.
bool BoxCodesSse2(const int16_t* least, const int16_t* most, size_t count, const BoxCodeLimits& limits,
                  int8_t* codes);

} // namespace quorbit
