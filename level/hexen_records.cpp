// Hexen-format LINEDEFS: the view the builder reads, and the write-back after the vertex compaction.
#include "level/hexen_records.h"

#include <cstddef>
#include <cstring>

namespace quorbit {

LumpBuffer LineDefViewOfHexen(const uint8_t* records, uint32_t count) {
    LumpBuffer view(new uint8_t[static_cast<size_t>(count) * sizeof(WadLineDef)]);
    auto* out = reinterpret_cast<WadLineDef*>(view.get());
    for (uint32_t i = 0; i < count; ++i) {
        WadHexenLineDef line;
        // Copied into a local first, since the lump is a plain byte buffer with no promise of
        // alignment for the record's 16-bit fields.
        std::memcpy(&line, records + static_cast<size_t>(i) * sizeof line, sizeof line);
        out[i] = {line.start,     line.end,     static_cast<int16_t>(line.flags), line.special, 0,
                  line.rightSide, line.leftSide};
    }
    return view;
}

// The view is matched by index, so it needs an entry for every whole record in `size` bytes, in
// the stored order; renumbering vertices keeps that, reordering linedefs would not.
LumpBuffer HexenLineDefsWithVertices(const uint8_t* records, uint32_t size, const WadLineDef* view) {
    LumpBuffer copy(new uint8_t[size]);
    if (size) std::memcpy(copy.get(), records, size);
    // Whole records only: with 40 bytes, records 0 and 1 are patched and the last 8 bytes stay as
    // copied.
    for (uint32_t i = 0; i < size / sizeof(WadHexenLineDef); ++i) {
        uint8_t* record = copy.get() + static_cast<size_t>(i) * sizeof(WadHexenLineDef);
        std::memcpy(record + offsetof(WadHexenLineDef, start), &view[i].start, sizeof view[i].start);
        std::memcpy(record + offsetof(WadHexenLineDef, end), &view[i].end, sizeof view[i].end);
    }
    return copy;
}

} // namespace quorbit
