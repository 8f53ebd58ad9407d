// A level marker name of up to 8 characters, as stored, NUL-filled.
#pragma once

#include <cstring>

namespace quorbit {

struct LevelName {
    char text[9] = {}; // 8 characters and a terminator

    const char* c_str() const { return text; }
    void Clear() { std::memset(text, 0, sizeof text); }
};

} // namespace quorbit
