// Line aliases: linedefs that lie on one common line share one alias.
#include <vector>

#include "nodes/builder_internal.h"

namespace quorbit {

bool NodeBuilder::IsColinear(const Partition& p, const BuildSeg* seg, const BuildSeg* other) const {
    // Equal or opposite directions only.
    if ((seg->angle ^ other->angle) & 0x7FFF) return false;
    const WadVertex& b = PoolVertex(other->start);
    if (p.dx == 0) return b.x == p.x;
    if (p.dy == 0) return b.y == p.y;
    int64_t cross = static_cast<int64_t>(b.y - p.y) * p.dx + static_cast<int64_t>(p.x - b.x) * p.dy;
    return cross > -p.length && cross < p.length;
}

namespace {

// Walking back from the tail meets the segs in the order CreateSegs made
// them, so the first seg of a linedef met that way is its front seg.
std::vector<const BuildSeg*> FrontSegs(const BuildSeg* ring, int32_t lineCount) {
    std::vector<const BuildSeg*> fronts(static_cast<size_t>(lineCount));
    const BuildSeg* walk = ring->prev;
    for (int32_t i = 0; i < lineCount; ++i) {
        while (walk->linedef != i) walk = walk->prev;
        fronts[static_cast<size_t>(i)] = walk;
    }
    return fronts;
}

} // namespace

// The aliases founded so far, found the way the test in founding order would
// find them. IsColinear passes only lines whose angles agree in their low 15
// bits, so each such class is searched alone; within it an axis-aligned line
// accepts exactly the starts on its own x (or y), which a table answers, and
// a slanted line tests the class's representatives in founding order.
// Flat arrays: a level founds thousands of aliases, one allocation apiece
// was a good part of the cost.
class NodeBuilder::AliasIndex {
public:
    AliasIndex(const NodeBuilder& owner, size_t lines)
        : owner(owner), classHead(kClasses, -1), classTail(kClasses, -1) {
        size_t capacity = 16;
        while (capacity < 2 * lines) capacity *= 2;
        firstAtX.assign(capacity, {kEmpty, 0});
        firstAtY.assign(capacity, {kEmpty, 0});
        members.reserve(lines);
    }

    void Add(int32_t alias, const BuildSeg* front) {
        // A point has no direction to lend the lines that would join it.
        if (owner.IsZeroLength(front)) return;
        uint32_t cls = front->angle & 0x7FFF;
        const WadVertex& b = owner.PoolVertex(front->start);
        int32_t at = static_cast<int32_t>(members.size());
        members.push_back({alias, front, -1});
        if (classTail[cls] < 0)
            classHead[cls] = at;
        else
            members[static_cast<size_t>(classTail[cls])].next = at;
        classTail[cls] = at;
        AddFirst(firstAtX, Key(cls, b.x), alias);
        AddFirst(firstAtY, Key(cls, b.y), alias);
    }

    // The first alias whose representative passes IsColinear against `p`,
    // the partition along `front`; -1 when none does.
    int32_t Find(const Partition& p, const BuildSeg* front) const {
        uint32_t cls = front->angle & 0x7FFF;
        if (p.dx == 0 || p.dy == 0) {
            const std::vector<Slot>& table = p.dx == 0 ? firstAtX : firstAtY;
            uint32_t key = Key(cls, static_cast<int16_t>(p.dx == 0 ? p.x : p.y));
            for (size_t i = SlotOf(table, key);; i = (i + 1) & (table.size() - 1)) {
                if (table[i].key == key) return table[i].alias;
                if (table[i].key == kEmpty) return -1;
            }
        }
        for (int32_t m = classHead[cls]; m >= 0; m = members[static_cast<size_t>(m)].next)
            if (owner.IsColinear(p, front, members[static_cast<size_t>(m)].front))
                return members[static_cast<size_t>(m)].alias;
        return -1;
    }

private:
    static constexpr size_t kClasses = 0x8000;
    static constexpr uint32_t kEmpty = ~uint32_t{0}; // no key has all bits set: classes take 15
    struct Member {
        int32_t alias;
        const BuildSeg* front;
        int32_t next; // the class's next member in founding order, or -1
    };
    // Eight bytes: the two tables have room for twice the level's lines each.
    struct Slot {
        uint32_t key;
        int32_t alias;
    };
    static uint32_t Key(uint32_t cls, int16_t coordinate) { return cls << 16 | static_cast<uint16_t>(coordinate); }
    static size_t SlotOf(const std::vector<Slot>& table, uint32_t key) {
        return static_cast<size_t>((uint64_t{key} * 0x9E3779B97F4A7C15u) >> 32) & (table.size() - 1);
    }
    // The first alias at a key stays.
    static void AddFirst(std::vector<Slot>& table, uint32_t key, int32_t alias) {
        for (size_t i = SlotOf(table, key);; i = (i + 1) & (table.size() - 1)) {
            if (table[i].key == key) return;
            if (table[i].key == kEmpty) {
                table[i] = {key, alias};
                return;
            }
        }
    }
    const NodeBuilder& owner;
    std::vector<Member> members;
    std::vector<int32_t> classHead, classTail;
    std::vector<Slot> firstAtX, firstAtY;
};

std::vector<int32_t> NodeBuilder::GetLineDefAliases(const Level& level) {
    int32_t lineCount = static_cast<int32_t>(level.lineDefCount);
    state.aliasCount = 0;
    state.lineAlias.reset(new LineAlias[static_cast<size_t>(lineCount)]());
    std::vector<int32_t> representatives(static_cast<size_t>(lineCount));

    std::vector<const BuildSeg*> fronts = FrontSegs(&state.segList, lineCount);
    AliasIndex index(*this, static_cast<size_t>(lineCount));
    for (int32_t i = 0; i < lineCount; ++i) {
        const BuildSeg* front = fronts[static_cast<size_t>(i)];
        // A point lies on no line. Its angle reads east, so the look-up would
        // put it on a horizontal line starting at its x, anywhere, and a
        // partition along that line would take it for one of its own segs.
        int32_t j = IsZeroLength(front) ? -1 : index.Find(PartitionOf(front), front);
        if (j >= 0) {
            const BuildSeg* repFront = fronts[static_cast<size_t>(representatives[static_cast<size_t>(j)])];
            state.lineAlias[i] = {j, front->angle != repFront->angle ? 1 : 0};
        } else {
            state.lineAlias[i] = {state.aliasCount, 0};
            representatives[static_cast<size_t>(state.aliasCount)] = i;
            index.Add(state.aliasCount++, front);
        }
    }
    representatives.resize(static_cast<size_t>(state.aliasCount));
    return representatives;
}

} // namespace quorbit
