// The builder's vertex pool: filled from the level, grown by AddVertex, handed over as VERTEXES.
#include <cstdio>
#include <cstring>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

void FillVertexPool(const WadVertex* vertices, int32_t count) {
    VertexPool& pool = builder.pool;
    pool.count = count;
    pool.capacity = 2 * count;
    // Two entries beyond capacity: the side-info step's scratch slots always fit.
    size_t bytes = (static_cast<size_t>(pool.capacity) + 2) * sizeof(WadVertex);
    pool.storage.reset(new uint8_t[bytes]());
    pool.entries = reinterpret_cast<WadVertex*>(pool.storage.get());
    if (count > 0) std::memcpy(pool.entries, vertices, static_cast<size_t>(count) * sizeof(WadVertex));
}

int32_t AddVertex(int32_t x, int32_t y) {
    VertexPool& pool = builder.pool;
    // Checked before the search: a full pool ends the run even for a known point.
    if (pool.count >= pool.capacity) {
        std::fputs("\nError: maximum number of vertices exceeded.", stderr);
        std::fflush(stderr);
        EndBuildFatally();
    }
    for (int32_t i = 0; i < pool.count; ++i)
        if (pool.entries[i].x == x && pool.entries[i].y == y) return i;
    // Vertex numbers run from 0, so the last one representable is the 32768th.
    if (pool.count > kMaxRecordNumber) RefuseTooMany("vertices", kMaxRecordNumber + 1);
    pool.entries[pool.count] = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return pool.count++;
}

LumpBuffer TakeVertexPool(int32_t* count) {
    VertexPool& pool = builder.pool;
    *count = pool.count;
    LumpBuffer storage = std::move(pool.storage);
    if (!storage) storage.reset(new uint8_t[0]);
    pool = VertexPool{};
    return storage;
}
