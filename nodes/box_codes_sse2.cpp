// The own side codes of many sector boxes against one line, sixteen at a time (SSE2).
#include "nodes/box_codes.h"
#include "nodes/simd.h"

#if QUORBIT_SSE2
#include <emmintrin.h>

namespace quorbit {

// Finds the codes of sixteen boxes a step by working on four boxes at a time in 32-bit lanes, then
// narrowing four such results to sixteen signed bytes. The loads and stores take whole vectors, so
// a count that is not a multiple of 16 would run past the arrays.
bool BoxCodesSse2(const int16_t* least, const int16_t* most, size_t count, const BoxCodeLimits& limits,
                  int8_t* codes) {
    // Two products and their sum per corner in one multiply-add.
    const __m128i factors =
        _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(limits.dx)) |
                                            static_cast<uint32_t>(static_cast<uint16_t>(limits.negDy)) << 16));
    const __m128i leftLimit = _mm_set1_epi32(limits.leftFrom), rightLimit = _mm_set1_epi32(limits.rightBelow);
    const __m128i nearCode = _mm_set1_epi32(kNearCorner);
    __m128i anyNear = _mm_setzero_si128();
    auto fourCodes = [&](size_t i) {
        __m128i lo = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(least + 2 * i)), factors);
        __m128i hi = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(most + 2 * i)), factors);
        __m128i left = _mm_cmpgt_epi32(lo, leftLimit), right = _mm_cmpgt_epi32(rightLimit, hi);
        __m128i both = _mm_and_si128(_mm_cmpgt_epi32(hi, leftLimit), _mm_cmpgt_epi32(rightLimit, lo));
        __m128i decided = _mm_or_si128(_mm_or_si128(left, right), both);
        __m128i near = _mm_andnot_si128(decided, nearCode);
        anyNear = _mm_or_si128(anyNear, near);
        // A true compare is -1, so left alone gives -1 and right alone gives 0 - (-1) = +1. Near
        // is set only where both are zero, so the OR puts in 2 unchanged.
        return _mm_or_si128(_mm_sub_epi32(left, right), near);
    };
    for (size_t i = 0; i < count; i += 16) {
        // The lanes hold only -1 to 2, so the saturating packs clip nothing, and they keep the
        // boxes in order.
        __m128i a = _mm_packs_epi32(fourCodes(i), fourCodes(i + 4));
        __m128i b = _mm_packs_epi32(fourCodes(i + 8), fourCodes(i + 12));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + i), _mm_packs_epi16(a, b));
    }
    // A lane with a near box compares unequal to zero and clears its mask bits.
    return _mm_movemask_epi8(_mm_cmpeq_epi32(anyNear, _mm_setzero_si128())) != 0xFFFF;
}

} // namespace quorbit
#endif
