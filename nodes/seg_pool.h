// The builder's segs: a per-level arena whose blocks also keep a number beside every seg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quorbit {

// A seg while the tree is built: the SEGS fields, wide enough for levels
// beyond what a WadSeg can number; the export narrows them.
struct BuildSeg {
    int32_t start;
    int32_t end;
    int32_t linedef;
    int32_t offset; // reaches 32768 and more only on a linedef that long
    uint16_t angle;
    int16_t side;
    int32_t sector;
    BuildSeg* next;
    BuildSeg* prev;
};

// Each block lies on a boundary of its own size, so a seg's block, and the
// number kept for it there, are found from the seg's address alone: the
// record stays 40 bytes, which the walks along long seg lists feel.
class SegPool {
public:
    // A zero-filled record, its number 0, that lives until the next Reset.
    BuildSeg* Allocate() {
        if (used == kSegs) {
            if (blocksInUse == blocks.size()) AddBlock();
            ++blocksInUse;
            used = 0;
        }
        Block* block = blocks[blocksInUse - 1];
        block->numbers[used] = 0;
        block->cuts[used] = 0;
        BuildSeg* record = &block->segs[used++];
        *record = BuildSeg{};
        return record;
    }

    // Makes every record free again; the blocks stay for the next level.
    void Reset() {
        blocksInUse = 0;
        used = kSegs;
    }

    // The number kept beside a seg of the pool.
    static uint32_t& NumberOf(const BuildSeg* seg) {
        Block* block = BlockOf(seg);
        return block->numbers[static_cast<size_t>(seg - block->segs)];
    }

    // How many times the record was cut, up to kManyCuts: its ends are those
    // it had while the count stays what it was, below kManyCuts.
    static constexpr uint8_t kManyCuts = 255;
    static uint8_t CutsOf(const BuildSeg* seg) {
        const Block* block = BlockOf(seg);
        return block->cuts[static_cast<size_t>(seg - block->segs)];
    }
    static void CountCut(const BuildSeg* seg) {
        Block* block = BlockOf(seg);
        uint8_t& cuts = block->cuts[static_cast<size_t>(seg - block->segs)];
        cuts += cuts < kManyCuts;
    }

private:
    static constexpr size_t kSegs = 4096;
    struct Block {
        // The segs start 16 bytes into a cache line, as in a heap block: the
        // 40-byte records then fall across lines as the walks were tuned for
        // (at the line's start, a third more misses on long lists).
        char lead[16];
        BuildSeg segs[kSegs];
        uint32_t numbers[kSegs];
        uint8_t cuts[kSegs];
    };
    static Block* BlockOf(const BuildSeg* seg) {
        return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(seg) & ~(kAlign - 1));
    }
    static constexpr size_t kAlign = size_t{1} << 18;
    static_assert(sizeof(Block) <= kAlign);

    // Room for an aligned block wherever the allocation starts; the pages
    // past it are never touched. Both lists grow first, so that a refusal
    // leaves neither pointing at a freed block.
    void AddBlock() {
        blocks.reserve(blocks.size() + 1);
        rooms.reserve(rooms.size() + 1);
        std::unique_ptr<char[]> room(new char[sizeof(Block) + kAlign]);
        const auto start = reinterpret_cast<uintptr_t>(room.get());
        blocks.push_back(reinterpret_cast<Block*>((start + kAlign - 1) & ~(kAlign - 1)));
        rooms.push_back(std::move(room));
    }

    std::vector<std::unique_ptr<char[]>> rooms;
    std::vector<Block*> blocks;
    size_t blocksInUse = 0;
    size_t used = kSegs; // records taken from the last block in use
};

} // namespace quorbit
