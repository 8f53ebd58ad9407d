// Little-endian fields appended to a growing lump, as every node layout writes them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "level/records.h"

namespace quorbit {

// Whether a value fits a signed 16-bit field of the records.
inline bool Fits16(int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

class LumpWriter {
public:
    explicit LumpWriter(size_t reserve = 0) { bytes.reserve(reserve); }
    void U8(uint8_t v) { bytes.push_back(v); }
    // Whole fields at once: a byte at a time cost more than the GL tree's
    // writing itself.
    void U16(uint16_t v) {
        uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        bytes.insert(bytes.end(), b, b + 2);
    }
    void U32(uint32_t v) {
        uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 24)};
        bytes.insert(bytes.end(), b, b + 4);
    }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Magic(const char* text) {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(text[i]));
    }
    void Box(const WadBox& box) {
        I16(box.top);
        I16(box.bottom);
        I16(box.left);
        I16(box.right);
    }
    std::vector<uint8_t> bytes;
};

// A lump's bytes in the buffer the archive takes.
inline LumpBuffer ToLumpBuffer(const std::vector<uint8_t>& bytes) {
    LumpBuffer out(new uint8_t[bytes.size()]);
    if (!bytes.empty()) std::memcpy(out.get(), bytes.data(), bytes.size());
    return out;
}

} // namespace quorbit
