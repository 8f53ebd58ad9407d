// The builder's vertex pool: filled from the level, grown by AddVertex, copied out as VERTEXES.
#include <cstdio>
#include <cstring>

#include "nodes/builder_internal.h"
#include "nodes/node_builder.h"

namespace quorbit {

void NodeBuilder::FillVertexPool(const WadVertex* vertices, int32_t count) {
    FillVertexPool(vertices, count, 2 * count);
}

void NodeBuilder::FillVertexPool(const WadVertex* vertices, int32_t count, int32_t capacity) {
    VertexPool& pool = state.pool;
    pool.original = count;
    pool.count = count;
    pool.capacity = capacity;
    size_t bytes = static_cast<size_t>(pool.capacity) * sizeof(WadVertex);
    pool.storage.reset(new uint8_t[bytes]());
    pool.entries = reinterpret_cast<WadVertex*>(pool.storage.get());
    if (count > 0) std::memcpy(pool.entries, vertices, static_cast<size_t>(count) * sizeof(WadVertex));
    pool.index = VertexIndex{};
}

namespace {

uint32_t SlotOf(const VertexIndex& index, int16_t x, int16_t y) {
    uint32_t key = static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16 | static_cast<uint16_t>(y);
    return (key * 0x9E3779B1u) & static_cast<uint32_t>(index.slots.size() - 1);
}

// The slot that holds (x, y), or the empty slot where it would go.
int32_t* Probe(VertexPool& pool, int16_t x, int16_t y) {
    VertexIndex& index = pool.index;
    uint32_t mask = static_cast<uint32_t>(index.slots.size() - 1);
    for (uint32_t slot = SlotOf(index, x, y);; slot = (slot + 1) & mask) {
        int32_t& entry = index.slots[slot];
        if (entry < 0 || (pool.entries[entry].x == x && pool.entries[entry].y == y)) return &entry;
    }
}

// Indexes the entries not yet seen; the first of equal points keeps the slot.
void CatchUpIndex(VertexPool& pool) {
    VertexIndex& index = pool.index;
    if (index.slots.empty() || index.indexed > pool.count) {
        size_t size = 16;
        while (size < 2 * static_cast<size_t>(pool.capacity)) size *= 2;
        index.slots.assign(size, -1);
        index.indexed = 0;
    }
    for (; index.indexed < pool.count; ++index.indexed) {
        const WadVertex& v = pool.entries[index.indexed];
        int32_t* slot = Probe(pool, v.x, v.y);
        if (*slot < 0) *slot = index.indexed;
    }
}

} // namespace

int32_t NodeBuilder::AddVertex(int32_t x, int32_t y) {
    VertexPool& pool = state.pool;
    // Checked before the search: a full pool ends the run even for a known point.
    if (pool.count >= pool.capacity) {
        throw BuildFatal("\nError: maximum number of vertices exceeded.");
    }
    // The lowest index holding the point, as a scan from entry 0 would find.
    CatchUpIndex(pool);
    bool representable = x == static_cast<int16_t>(x) && y == static_cast<int16_t>(y);
    if (representable) {
        int32_t found = *Probe(pool, static_cast<int16_t>(x), static_cast<int16_t>(y));
        if (found >= 0) return found;
    }
    WadVertex& added = pool.entries[pool.count];
    added = {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    int32_t* slot = Probe(pool, added.x, added.y);
    if (*slot < 0) *slot = pool.count;
    pool.index.indexed = pool.count + 1;
    return pool.count++;
}

LumpBuffer NodeBuilder::TakeVertexPool(int32_t* count) {
    VertexPool& pool = state.pool;
    *count = pool.count;
    // The archive keeps the lump until the save, for every level of the run:
    // it gets the vertices alone, not the pool's room to grow.
    size_t bytes = static_cast<size_t>(pool.count > 0 ? pool.count : 0) * sizeof(WadVertex);
    LumpBuffer storage(new uint8_t[bytes]);
    if (bytes) std::memcpy(storage.get(), pool.storage.get(), bytes);
    pool = VertexPool{};
    return storage;
}

} // namespace quorbit
