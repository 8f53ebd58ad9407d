// Classes of sixteen TEXTMAP characters, a character at a time: the plain
// twin of text_chars_sse2.h.
#pragma once

#include <cstdint>

namespace quorbit {

// Bit i for s[i], of the sixteen characters from s (all readable).
struct TextChars {
    template <typename Test>
    static uint32_t Bits(const char* s, Test test) {
        uint32_t bits = 0;
        for (int i = 0; i < 16; ++i)
            if (test(s[i])) bits |= 1u << i;
        return bits;
    }
    // Letters, digits and '_'.
    static uint32_t Names(const char* s) {
        return Bits(s, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
    }
    // What ends a string or keeps it from the quick reading: '"', '\\', a line end.
    static uint32_t StringStops(const char* s) {
        return Bits(s, [](char c) { return c == '"' || c == '\\' || c == '\n'; });
    }
};

} // namespace quorbit
