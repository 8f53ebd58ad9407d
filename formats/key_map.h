// Numbers under 64-bit keys: the GL tree's and the exact vertices' tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorbit {

// Numbers under 64-bit keys, open addressed: the standard map's node per
// entry cost more than the rest of the GL build.
class KeyMap {
public:
    explicit KeyMap(size_t expected) {
        size_t capacity = 64;
        while (capacity < expected * 2) capacity <<= 1;
        keys.resize(capacity);
        values.assign(capacity, -1);
    }
    // The number under `key`, or `value` put there first.
    int32_t FindOrAdd(uint64_t key, int32_t value) {
        if ((count + 1) * 2 > keys.size()) Grow();
        size_t slot = Slot(key);
        if (values[slot] >= 0) return values[slot];
        keys[slot] = key;
        values[slot] = value;
        ++count;
        return value;
    }
    int32_t Find(uint64_t key) const { return values[Slot(key)]; }

private:
    size_t Slot(uint64_t key) const {
        size_t mask = keys.size() - 1;
        size_t slot = static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (values[slot] >= 0 && keys[slot] != key) slot = (slot + 1) & mask;
        return slot;
    }
    void Grow() {
        std::vector<uint64_t> oldKeys = std::move(keys);
        std::vector<int32_t> oldValues = std::move(values);
        keys.assign(oldKeys.size() * 2, 0);
        values.assign(oldKeys.size() * 2, -1);
        for (size_t i = 0; i < oldKeys.size(); ++i)
            if (oldValues[i] >= 0) {
                size_t slot = Slot(oldKeys[i]);
                keys[slot] = oldKeys[i];
                values[slot] = oldValues[i];
            }
    }
    std::vector<uint64_t> keys;
    std::vector<int32_t> values;
    size_t count = 0;
};

} // namespace quorbit
