// How a chunk of gathered segs falls against the partition, eight at once (SSE2); included where nodes/simd.h says so.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "nodes/chunk_count_plain.h"

namespace quorbit {

// The side test as one linear form v = a*X + b*Y of a point, with a and b
// 16-bit so that SSE2 forms it for four points at once: below lo the point's
// value is negative (its cross value, or the axis difference), above hi
// positive, equal to zero on the line; anything else is inside the one-unit
// band and needs the exact test. Held in vector registers for a candidate.
struct LinearTest {
    __m128i coef, lo, hi, zero, angle;
};

// False when a or b does not fit in 16 bits.
inline bool LinearTestOf(const Partition& p, LineKind kind, LinearTest& t) {
    int32_t a, b, lo, hi, zero;
    switch (kind) {
    case LineKind::Vertical:
        a = p.dy > 0 ? -1 : 1;
        b = 0;
        lo = hi = zero = a * p.x;
        break;
    case LineKind::Horizontal:
        a = 0;
        b = p.dx > 0 ? 1 : -1;
        lo = hi = zero = b * p.y;
        break;
    default: {
        if (std::abs(p.dx) > 32767 || std::abs(p.dy) > 32767) return false;
        // cross = v + k with v = dx*Y - dy*X, and |v| < 2^31 - 2^16: thresholds
        // beyond 32 bits clamp to values no v reaches.
        int64_t k = static_cast<int64_t>(p.x) * p.dy - static_cast<int64_t>(p.y) * p.dx;
        auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
        a = -p.dy;
        b = p.dx;
        // cross <= -length, cross >= length, cross = 0.
        lo = clamp(-p.length - k + 1);
        hi = clamp(p.length - k - 1);
        zero = clamp(-k);
        break;
    }
    }
    t.coef =
        _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(b) << 16 | (static_cast<uint32_t>(a) & 0xFFFF)));
    t.lo = _mm_set1_epi32(lo);
    t.hi = _mm_set1_epi32(hi);
    t.zero = _mm_set1_epi32(zero);
    t.angle = _mm_set1_epi16(static_cast<int16_t>(p.angle));
    return true;
}

constexpr auto kBitCounts = [] {
    std::array<uint8_t, 256> t{};
    for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>((i & 1) + t[i >> 1]);
    return t;
}();

struct PointSigns {
    __m128i negative, positive, zero; // one 16-bit lane per seg
};

inline PointSigns SignsOf(const LinearTest& t, const WadVertex* points) {
    __m128i v0 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points)), t.coef);
    __m128i v1 = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(points + 4)), t.coef);
    return {_mm_packs_epi32(_mm_cmpgt_epi32(t.lo, v0), _mm_cmpgt_epi32(t.lo, v1)),
            _mm_packs_epi32(_mm_cmpgt_epi32(v0, t.hi), _mm_cmpgt_epi32(v1, t.hi)),
            _mm_packs_epi32(_mm_cmpeq_epi32(v0, t.zero), _mm_cmpeq_epi32(v1, t.zero))};
}

// The whole chunk at once by the table of ClassifyEnds; segs with an end in
// the band go through the exact test one by one. Returns the split segs, a
// bit each.
template <LineKind Kind>
[[gnu::always_inline]] inline uint32_t CountChunkLinear(const SegSetScratch& scratch, const Partition& p,
                                                        const LinearTest& t, const Chunk& c, SideCounts& counts) {
    const WadVertex* starts = scratch.starts.data() + c.first;
    const WadVertex* ends = scratch.ends.data() + c.first;
    const uint16_t* angles = scratch.angles.data() + c.first;
    PointSigns s = SignsOf(t, starts), e = SignsOf(t, ends);
    __m128i same = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(angles)), t.angle);
    __m128i right = _mm_or_si128(_mm_andnot_si128(e.positive, s.negative), _mm_and_si128(s.zero, e.negative));
    right = _mm_or_si128(right, _mm_and_si128(_mm_and_si128(s.zero, e.zero), same));
    __m128i across = _mm_or_si128(_mm_and_si128(s.negative, e.positive), _mm_and_si128(s.positive, e.negative));
    // Low byte: right, high byte: split.
    uint32_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(right, across)));
    uint32_t lanes = (1u << c.count) - 1;
    uint32_t exact = 0;
    if constexpr (Kind == LineKind::Slanted) {
        // On an axis every value is below, above or at the line; here some lie in the band.
        __m128i known = _mm_and_si128(_mm_or_si128(_mm_or_si128(s.negative, s.positive), s.zero),
                                      _mm_or_si128(_mm_or_si128(e.negative, e.positive), e.zero));
        exact = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(known, known))) & lanes;
    }
    uint32_t sure = lanes & ~exact;
    uint32_t splits = (bits >> 8) & sure;
    int32_t r = kBitCounts[bits & sure], split = kBitCounts[splits];
    int32_t l = c.count - r - split - kBitCounts[exact];
    for (; exact; exact &= exact - 1) {
        int32_t k = __builtin_ctz(exact);
        int32_t side = ClassifyEnds<Kind>(p, starts[k], ends[k], angles[k]);
        r += side > 0;
        l += side < 0;
        split += side == 0;
        splits |= uint32_t{side == 0} << k;
    }
    counts.right += r;
    counts.left += l;
    counts.split += split;
    return splits;
}

} // namespace quorbit
