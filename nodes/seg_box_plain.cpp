// The bounding box of a run of gathered segs' ends, one point after another.
#include "nodes/boxes.h"
#include "nodes/seg_box.h"

namespace quorbit {

WadBox SegSetBoxPlain(const WadVertex* starts, const WadVertex* ends, int32_t count) {
    WadBox b = kEmptyBox;
    for (int32_t k = 0; k < count; ++k) {
        Widen(b, starts[k]);
        Widen(b, ends[k]);
    }
    return b;
}

} // namespace quorbit
