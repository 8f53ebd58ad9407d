// The bounding box of a run of gathered segs' ends, one point after another.
#include <algorithm>

#include "nodes/seg_box.h"

SegSetScratch::Box SegSetBoxPlain(const WadVertex* starts, const WadVertex* ends, int32_t count) {
    SegSetScratch::Box b{32767, -32768, 32767, -32768};
    for (int32_t k = 0; k < count; ++k) {
        for (const WadVertex& v : {starts[k], ends[k]}) {
            b.left = std::min(b.left, v.x);
            b.right = std::max(b.right, v.x);
            b.bottom = std::min(b.bottom, v.y);
            b.top = std::max(b.top, v.y);
        }
    }
    return b;
}
