// Reading the counts of an extended NODES lump: walked past each record array to the next count.
#include "level/extended_counts.h"

#include <cstring>
#include <vector>

#include <zlib.h>

namespace quorbit {

namespace {

// Far beyond the extended nodes of any level of 65535 linedefs; a stream that
// inflates further is not one.
constexpr size_t kMaxInflated = size_t{1} << 28;

bool Inflate(const uint8_t* stream, uint32_t size, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(stream);
    z.avail_in = size;
    int result = Z_OK;
    while (result == Z_OK && out.size() < kMaxInflated) {
        size_t at = out.size();
        out.resize(at + 65536);
        z.next_out = out.data() + at;
        z.avail_out = 65536;
        result = inflate(&z, Z_NO_FLUSH);
        out.resize(at + (65536 - z.avail_out));
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// The counts after "XNOD": each count read, its records stepped over.
bool WalkCounts(const uint8_t* body, size_t size, ExtendedCounts* counts) {
    size_t at = 0;
    auto count = [&](uint32_t* value) {
        if (size - at < 4) return false;
        std::memcpy(value, body + at, 4);
        at += 4;
        return true;
    };
    auto skip = [&](uint32_t records, size_t recordSize) {
        if ((size - at) / recordSize < records) return false;
        at += records * recordSize;
        return true;
    };
    uint32_t original = 0, added = 0;
    return count(&original) && count(&added) && skip(added, 8) && count(&counts->subsectors) &&
           skip(counts->subsectors, 4) && count(&counts->segs) && skip(counts->segs, 11) && count(&counts->nodes);
}

} // namespace

bool ReadExtendedCounts(const uint8_t* lump, uint32_t size, ExtendedCounts* counts) {
    if (!lump || size < 4) return false;
    if (std::memcmp(lump, "XNOD", 4) == 0) return WalkCounts(lump + 4, size - 4, counts);
    if (std::memcmp(lump, "ZNOD", 4) != 0) return false;
    std::vector<uint8_t> body;
    return Inflate(lump + 4, size - 4, body) && WalkCounts(body.data(), body.size(), counts);
}

} // namespace quorbit
