// A per-level arena of fixed-size records: blocks are kept and reused, never freed one by one.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace quorbit {

template <typename T, size_t BlockSize = 4096>
class BlockPool {
public:
    // A zero-filled record that lives until the next Reset.
    T* Allocate() {
        if (used == BlockSize) {
            if (blocksInUse == blocks.size()) {
                // Owned before the list grows: a list that cannot grow frees it.
                std::unique_ptr<T[]> block(new T[BlockSize]);
                blocks.push_back(std::move(block));
            }
            ++blocksInUse;
            used = 0;
        }
        T* record = &blocks[blocksInUse - 1][used++];
        *record = T{};
        return record;
    }

    // Records taken since the last Reset, and the i-th of them.
    size_t Count() const { return blocksInUse == 0 ? 0 : (blocksInUse - 1) * BlockSize + used; }
    T& At(size_t i) const { return blocks[i / BlockSize][i % BlockSize]; }

    // Makes every record free again; the blocks stay for the next level.
    void Reset() {
        blocksInUse = 0;
        used = BlockSize;
    }

private:
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t blocksInUse = 0;
    size_t used = BlockSize; // records taken from the last block in use
};

} // namespace quorbit
