// Line aliases: linedefs that lie on one common line share one alias.
#include <unordered_map>

#include "nodes/builder_internal.h"

bool IsColinear(const BuildSeg* seg, const BuildSeg* other) {
    // Equal or opposite directions only.
    if ((seg->angle ^ other->angle) & 0x7FFF) return false;
    const Partition& p = builder.partition;
    const WadVertex& b = PoolVertex(other->start);
    if (p.dx == 0) return b.x == p.x;
    if (p.dy == 0) return b.y == p.y;
    int64_t cross = static_cast<int64_t>(b.y - p.y) * p.dx + static_cast<int64_t>(p.x - b.x) * p.dy;
    return cross > -p.length && cross < p.length;
}

namespace {

// Walking back from the tail meets the segs in the order CreateSegs made
// them, so the first seg of a linedef met that way is its front seg.
std::vector<const BuildSeg*> FrontSegs(int32_t lineCount) {
    std::vector<const BuildSeg*> fronts(static_cast<size_t>(lineCount));
    const BuildSeg* walk = builder.segList.prev;
    for (int32_t i = 0; i < lineCount; ++i) {
        while (walk->linedef != i) walk = walk->prev;
        fronts[static_cast<size_t>(i)] = walk;
    }
    return fronts;
}

// The aliases founded so far, found the way the test in founding order would
// find them. IsColinear passes only lines whose angles agree in their low 15
// bits, so each such class is searched alone; within it an axis-aligned line
// accepts exactly the starts on its own x (or y), which a table answers, and
// a slanted line tests the class's representatives in founding order.
class AliasIndex {
public:
    void Add(int32_t alias, const BuildSeg* front) {
        // A point has no direction to lend the lines that would join it.
        if (IsZeroLength(front)) return;
        uint32_t cls = front->angle & 0x7FFF;
        const WadVertex& b = PoolVertex(front->start);
        byClass[cls].push_back({alias, front});
        firstAtX.try_emplace(Key(cls, b.x), alias);
        firstAtY.try_emplace(Key(cls, b.y), alias);
    }

    // The first alias whose representative passes IsColinear against the
    // current partition, set from `front`; -1 when none does.
    int32_t Find(const BuildSeg* front) const {
        uint32_t cls = front->angle & 0x7FFF;
        const Partition& p = builder.partition;
        if (p.dx == 0 || p.dy == 0) {
            const auto& table = p.dx == 0 ? firstAtX : firstAtY;
            auto found = table.find(Key(cls, static_cast<int16_t>(p.dx == 0 ? p.x : p.y)));
            return found == table.end() ? -1 : found->second;
        }
        auto members = byClass.find(cls);
        if (members == byClass.end()) return -1;
        for (const Member& m : members->second)
            if (IsColinear(front, m.front)) return m.alias;
        return -1;
    }

private:
    struct Member {
        int32_t alias;
        const BuildSeg* front;
    };
    static uint64_t Key(uint32_t cls, int16_t coordinate) {
        return uint64_t{cls} << 16 | static_cast<uint16_t>(coordinate);
    }
    std::unordered_map<uint32_t, std::vector<Member>> byClass;
    std::unordered_map<uint64_t, int32_t> firstAtX, firstAtY;
};

} // namespace

std::vector<int32_t> GetLineDefAliases(const Level& level) {
    int32_t lineCount = static_cast<int32_t>(level.lineDefCount);
    builder.aliasCount = 0;
    builder.lineAlias.reset(new LineAlias[static_cast<size_t>(lineCount)]());
    std::vector<int32_t> representatives(static_cast<size_t>(lineCount));

    std::vector<const BuildSeg*> fronts = FrontSegs(lineCount);
    AliasIndex index;
    for (int32_t i = 0; i < lineCount; ++i) {
        const BuildSeg* front = fronts[static_cast<size_t>(i)];
        SetPartition(front);
        int32_t j = index.Find(front);
        if (j >= 0) {
            const BuildSeg* repFront = fronts[static_cast<size_t>(representatives[static_cast<size_t>(j)])];
            builder.lineAlias[i] = {j, front->angle != repFront->angle ? 1 : 0};
        } else {
            builder.lineAlias[i] = {builder.aliasCount, 0};
            representatives[static_cast<size_t>(builder.aliasCount)] = i;
            index.Add(builder.aliasCount++, front);
        }
    }
    representatives.resize(static_cast<size_t>(builder.aliasCount));
    return representatives;
}
