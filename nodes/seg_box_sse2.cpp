// The bounding box of a run of gathered segs' ends, four points a vector (SSE2).
#include "nodes/seg_box.h"
#include "nodes/simd.h"

#if QUORBIT_SSE2
#include <emmintrin.h>

namespace quorbit {

WadBox SegSetBoxSse2(const WadVertex* starts, const WadVertex* ends, int32_t count) {
    // Four points a vector, x and y side by side; the last load may overlap
    // the one before it, which changes no least or greatest value.
    auto load = [](const WadVertex* v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)); };
    __m128i low = load(starts), high = low;
    for (int32_t k = 0;; k += 4) {
        if (k > count - 4) k = count - 4;
        __m128i a = load(starts + k), b = load(ends + k);
        low = _mm_min_epi16(low, _mm_min_epi16(a, b));
        high = _mm_max_epi16(high, _mm_max_epi16(a, b));
        if (k == count - 4) break;
    }
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0x4E));
    low = _mm_min_epi16(low, _mm_shuffle_epi32(low, 0xB1));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0x4E));
    high = _mm_max_epi16(high, _mm_shuffle_epi32(high, 0xB1));
    auto lane = [](__m128i v, int i) {
        return static_cast<int16_t>(i ? _mm_extract_epi16(v, 1) : _mm_extract_epi16(v, 0));
    };
    return {.top = lane(high, 1), .bottom = lane(low, 1), .left = lane(low, 0), .right = lane(high, 0)};
}

} // namespace quorbit
#endif
