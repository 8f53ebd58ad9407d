// The bounding box of a run of gathered segs' ends: a vector kernel and its plain twin.
#pragma once

#include <cstdint>

#include "nodes/builder_state.h"

namespace quorbit {

// The least and greatest x and y of starts[0..count) and ends[0..count).
WadBox SegSetBoxPlain(const WadVertex* starts, const WadVertex* ends, int32_t count);
// The same with SSE2, for count >= 4 (nodes/simd.h says when it exists).
WadBox SegSetBoxSse2(const WadVertex* starts, const WadVertex* ends, int32_t count);

} // namespace quorbit
