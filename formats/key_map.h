// Numbers under 64-bit keys: the GL tree's and the exact vertices' tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbit {

// Numbers under 64-bit keys, open addressed: the standard map's node per
// entry cost more than the rest of the GL build. A key and its number share
// a slot, so a look-up touches one cache line.
class KeyMap {
public:
    explicit KeyMap(size_t expected) {
        size_t capacity = 64;
        while (capacity < expected * 2) capacity <<= 1;
        Reset(capacity);
    }
    // The number under `key`, or `value` put there first.
    int32_t FindOrAdd(uint64_t key, int32_t value) {
        if ((count + 1) * 2 > slots.size()) Grow();
        Entry& slot = slots[Slot(key)];
        if (slot.value >= 0) return slot.value;
        slot = {key, value};
        ++count;
        return value;
    }
    int32_t Find(uint64_t key) const { return slots[Slot(key)].value; }

private:
    struct Entry {
        uint64_t key;
        int32_t value; // -1: empty
    };
    void Reset(size_t capacity) {
        slots.assign(capacity, Entry{0, -1});
        shift = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift;
    }
    size_t Slot(uint64_t key) const {
        size_t mask = slots.size() - 1;
        size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift);
        while (slots[slot].value >= 0 && slots[slot].key != key) slot = (slot + 1) & mask;
        return slot;
    }
    void Grow() {
        std::vector<Entry> old = std::move(slots);
        Reset(old.size() * 2);
        for (const Entry& e : old)
            if (e.value >= 0) slots[Slot(e.key)] = e;
    }
    std::vector<Entry> slots;
    int shift = 64; // the hash's top bits name the slot
    size_t count = 0;
};

} // namespace quorbit
