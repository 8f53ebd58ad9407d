// The builder's one box type, WadBox, and what is done with boxes: empty, widened, nested.
#pragma once

#include <algorithm>

#include "level/records.h"

namespace quorbit {

// Sector boxes, seg-set boxes and node boxes are all WadBox, in the NODES
// record's field order (top, bottom, left, right). Literals name their
// fields, which the compiler holds to that order.

// No point yet: inverted, so the first point widened into it sets all four sides.
constexpr WadBox kEmptyBox{.top = -32768, .bottom = 32767, .left = 32767, .right = -32768};

inline void Widen(WadBox& box, const WadVertex& v) {
    box.left = std::min(box.left, v.x);
    box.right = std::max(box.right, v.x);
    box.bottom = std::min(box.bottom, v.y);
    box.top = std::max(box.top, v.y);
}

inline void Widen(WadBox& box, const WadBox& other) {
    box.left = std::min(box.left, other.left);
    box.right = std::max(box.right, other.right);
    box.bottom = std::min(box.bottom, other.bottom);
    box.top = std::max(box.top, other.top);
}

inline bool Holds(const WadBox& outer, const WadBox& inner) {
    return outer.left <= inner.left && inner.right <= outer.right && outer.bottom <= inner.bottom &&
           inner.top <= outer.top;
}

// No rectangle: a sector no linedef faces keeps the empty box.
inline bool Improper(const WadBox& box) { return box.top < box.bottom || box.right < box.left; }

} // namespace quorbit
