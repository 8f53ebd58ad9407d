// Vertex compaction: drops the vertices no linedef refers to and renumbers the linedefs.
#include <vector>

#include "level/level.h"

namespace quorbit {

void Level::CompactVertices() {
    WadLineDef* lines = LineDefs();
    std::vector<char> used(vertexCount, 0);
    for (uint32_t i = 0; i < lineDefCount; ++i) {
        used[lines[i].start] = 1;
        used[lines[i].end] = 1;
    }

    // Kept vertices keep their relative order.
    std::vector<uint16_t> newIndex(vertexCount, 0);
    uint32_t kept = 0;
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (used[v]) newIndex[v] = static_cast<uint16_t>(kept++);
    LumpBuffer compacted(new uint8_t[kept * sizeof(WadVertex)]);
    auto* out = reinterpret_cast<WadVertex*>(compacted.get());
    const WadVertex* old = Vertices();
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (used[v]) out[newIndex[v]] = old[v];

    // Rewritten in the level's own LINEDEFS buffer, so the update can offer it.
    for (uint32_t i = 0; i < lineDefCount; ++i) {
        lines[i].start = newIndex[lines[i].start];
        lines[i].end = newIndex[lines[i].end];
    }
    vertexCount = kept;
    vertices = std::move(compacted);
}

} // namespace quorbit
