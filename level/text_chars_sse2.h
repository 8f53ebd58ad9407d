// Classes of sixteen TEXTMAP characters at once, for the reader's scans of
// names and strings: the SSE2 twin of text_chars_plain.h.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace quorbit {

// Bit i for s[i], of the sixteen characters from s (all readable).
struct TextChars {
    // Letters, digits and '_'.
    static uint32_t Names(const char* s) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
        // Signed comparisons: the bytes from 0x80 on are below every bound.
        __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                       _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
        __m128i digit =
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
        __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), under)));
    }
    // What ends a string or keeps it from the quick reading: '"', '\\', a line end.
    static uint32_t StringStops(const char* s) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
        return static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')))));
    }
};

} // namespace quorbit
