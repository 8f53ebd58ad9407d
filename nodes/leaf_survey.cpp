// The survey of a finished tree: whether a leaf's region reaches into a sector of another floor height.
#include <algorithm>
#include <cmath>
#include <map>

#include "nodes/leaf_sectors.h"

namespace quorbit {

// Engines find the subsector of a point by the stored partitions alone, so a
// leaf's region is the map clipped by the partitions on its path; in front of
// its segs it should hold only their sector. Where a region reaches past
// its segs into another room, a player standing there gets that leaf's
// floor. Each linedef is pushed down the tree as engines would place its
// points, so each leaf knows the lines that run through its region; those
// cut it into cells, and each cell's sector is found from the lines around
// it. A leaf no line runs through is one cell.

namespace {

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;

// Points where a·x + b·y + c <= 0: the front of a line, as engines take it.
struct HalfPlane {
    double a, b, c;
    double At(const Point& p) const { return a * p.x + b * p.y + c; }
    HalfPlane Flipped() const { return {-a, -b, -c}; }
};

HalfPlane FrontOf(double x, double y, double dx, double dy) { return {-dy, dx, dy * x - dx * y}; }

// Into `out`, whose room is kept from call to call: the survey clips twice
// per node, and allocating each time would cost more than the clipping.
void ClipInto(const Polygon& polygon, const HalfPlane& h, Polygon& out) {
    out.clear();
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % polygon.size()];
        double fp = h.At(p), fq = h.At(q);
        if (fp <= 0) out.push_back(p);
        if ((fp < 0 && fq > 0) || (fp > 0 && fq < 0)) {
            double t = fp / (fp - fq);
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    if (out.size() < 3) out.clear();
}

// The mean of the corners lies inside a convex polygon, which is all a
// sector look-up needs.
Point Mean(const Polygon& polygon) {
    Point c{0, 0};
    for (const Point& p : polygon) c.x += p.x, c.y += p.y;
    return {c.x / double(polygon.size()), c.y / double(polygon.size())};
}

Polygon Clip(const Polygon& polygon, const HalfPlane& h) {
    Polygon out;
    ClipInto(polygon, h, out);
    return out;
}

double Area(const Polygon& polygon) {
    double twice = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Point& p = polygon[i];
        const Point& q = polygon[(i + 1) % polygon.size()];
        twice += p.x * q.y - q.x * p.y;
    }
    return twice / 2; // positive counter-clockwise
}

// Rounded vertices leave a seg up to 0.71 units off its linedef: what lies
// within a unit of a leaf's own segs says nothing of how the tree was cut.
constexpr double kNear = 1.0;
constexpr double kHair = 0.05;
constexpr double kLeast = 16; // square units a player can stand in
constexpr double kBand = 64;
constexpr double kSliver = 1e-6;    // square units: a cell no point of the map lies in
constexpr size_t kMostCells = 4096; // a leaf's cells; hostile maps pile lines into one leaf
constexpr double kAside = 0.25;     // how far in front of a line a point surely lies in its sector

using Leaf = SurveyScratch::Leaf;

class Survey {
public:
    Survey(BuilderState& state, const Level& level)
        : state(state),
          level(level),
          lines(level.LineDefs()),
          sides(level.SideSectors()),
          sectors(reinterpret_cast<const WadSector*>(level.sectors.get())),
          nodes(state.survey.nodes),
          unitFront(state.survey.unitFront),
          nodeParent(state.survey.nodeParent),
          leafParent(state.survey.leafParent),
          leaves(state.survey.leaves),
          bands(state.survey.bands) {}

    bool FindsLeafInAnotherSector() {
        if (!Collect() || nodes.empty() || OneFloor()) return false;
        for (uint32_t l = 0; l < level.lineDefCount; ++l) {
            if (SelfReferencing(l) || l >= state.lineInDoubt.size() || !state.lineInDoubt[l]) continue;
            const WadVertex& a = state.PoolVertex(lines[l].start);
            const WadVertex& b = state.PoolVertex(lines[l].end);
            Push(l, {double(a.x), double(a.y)}, {double(b.x), double(b.y)}, Root(), 0);
        }
        for (uint32_t k = 0; k < leaves.size() && !found; ++k) {
            const Leaf& leaf = leaves[k];
            if (leaf.count == 0 || (!leaf.crossed && HoldsOwnSide(leaf, k))) continue;
            Measure(leaf, RegionOf(k));
        }
        return found;
    }

private:
    // The tree as records by number, and each leaf's run of the seg ring.
    bool Collect() {
        nodes.assign(static_cast<size_t>(state.nodeCount), nullptr);
        unitFront.assign(nodes.size(), {0, 0, 0});
        leaves.resize(static_cast<size_t>(state.subsectorCount));
        nodeParent.assign(nodes.size(), {kNone, 0});
        leafParent.assign(leaves.size(), {kNone, 0});
        // Record i is node i; the root is numbered last.
        if (state.nodeRecords.Count() != nodes.size()) return false;
        for (uint32_t id = 0; id < nodes.size(); ++id) {
            const BuildNode* n = &state.nodeRecords.At(id);
            root = id;
            nodes[id] = n;
            for (int side = 0; side < 2; ++side) {
                uint32_t child = side ? n->leftChild : n->rightChild;
                if (child & kLeafBit) {
                    if ((child & ~kLeafBit) < leafParent.size()) leafParent[child & ~kLeafBit] = {id, side};
                } else if (child < nodeParent.size()) {
                    nodeParent[child] = {id, side};
                }
            }
            // In map units from the line, for the pushes.
            HalfPlane h = FrontOfNode(n);
            double length = std::hypot(double(n->dx), double(n->dy));
            unitFront[id] = length > 0 ? SurveyScratch::Line{h.a / length, h.b / length, h.c / length}
                                       : SurveyScratch::Line{h.a, h.b, h.c};
        }
        const BuildSeg* seg = state.firstLeafSeg;
        size_t k = 0;
        for (const size_t records = state.subsectorRecords.Count(); k < records && k < leaves.size(); ++k) {
            const SubsectorEntry& e = state.subsectorRecords.At(k);
            leaves[k].first = seg;
            leaves[k].count = e.segCount;
            leaves[k].lines.clear();
            leaves[k].crossed = false;
            for (int32_t i = 0; i < e.segCount && seg; ++i) seg = seg->next;
        }
        return k == leaves.size();
    }

    uint32_t Root() const { return root; }

    bool SelfReferencing(uint32_t line) const {
        return line < state.selfReferencing.size() && state.selfReferencing[line];
    }

    Polygon LevelBox() const {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int32_t i = 0; i < state.pool.count; ++i) {
            const WadVertex& v = state.pool.entries[i];
            x0 = std::min(x0, double(v.x)), x1 = std::max(x1, double(v.x));
            y0 = std::min(y0, double(v.y)), y1 = std::max(y1, double(v.y));
        }
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }

    static HalfPlane FrontOfNode(const BuildNode* n) { return FrontOf(n->x, n->y, n->dx, n->dy); }

    // The piece a-b of linedef `line` where it lies within the subtree.
    void Push(uint32_t line, Point a, Point b, uint32_t child, int depth) {
        if (child & kLeafBit) return Reach(line, a, b, child & ~kLeafBit);
        if (child >= nodes.size() || !nodes[child] || depth > 100000) return;
        const BuildNode* n = nodes[child];
        const HalfPlane h{unitFront[child].a, unitFront[child].b, unitFront[child].c};
        double fa = h.At(a), fb = h.At(b);
        // Along the partition: a boundary of both sides, inside neither.
        if (std::fabs(fa) <= kHair && std::fabs(fb) <= kHair) return;
        if (fa <= kHair && fb <= kHair) return Push(line, a, b, n->rightChild, depth + 1);
        if (fa >= -kHair && fb >= -kHair) return Push(line, a, b, n->leftChild, depth + 1);
        double t = fa / (fa - fb);
        Point m{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        Push(line, fa < 0 ? a : b, m, n->rightChild, depth + 1);
        Push(line, fa < 0 ? b : a, m, n->leftChild, depth + 1);
    }

    // A piece that reaches into a leaf: what is left of it in front of the
    // leaf's segs, away from them, makes the leaf worth measuring.
    void Reach(uint32_t line, Point a, Point b, uint32_t index) {
        if (index >= leaves.size()) return;
        Leaf& leaf = leaves[index];
        const BuildSeg* seg = leaf.first;
        double lo = 0, hi = 1;
        for (int32_t i = 0; i < leaf.count && lo < hi; ++i, seg = seg->next) {
            const WadVertex& s = state.PoolVertex(seg->start);
            const WadVertex& e = state.PoolVertex(seg->end);
            double len = std::hypot(double(e.x - s.x), double(e.y - s.y));
            if (len == 0) continue;
            HalfPlane h = FrontOf(s.x, s.y, e.x - s.x, e.y - s.y);
            double fa = h.At(a) / len + kHair, fb = h.At(b) / len + kHair;
            if (fa >= 0 && fb >= 0) return;
            if (fa > 0) lo = std::max(lo, fa / (fa - fb));
            if (fb > 0) hi = std::min(hi, fa / (fa - fb));
        }
        if (hi - lo <= 0) return;
        Point p{a.x + lo * (b.x - a.x), a.y + lo * (b.y - a.y)};
        Point q{a.x + hi * (b.x - a.x), a.y + hi * (b.y - a.y)};
        if (std::hypot(q.x - p.x, q.y - p.y) <= kHair) return;
        leaf.crossed = true;
        if (AlongOwnSeg(leaf, p, q)) return;
        if (std::find(leaf.lines.begin(), leaf.lines.end(), line) == leaf.lines.end()) leaf.lines.push_back(line);
    }

    bool AlongOwnSeg(const Leaf& leaf, const Point& p, const Point& q) const {
        const BuildSeg* seg = leaf.first;
        for (int32_t i = 0; i < leaf.count; ++i, seg = seg->next)
            if (NearSeg(seg, p) && NearSeg(seg, q)) return true;
        return false;
    }

    bool NearSeg(const BuildSeg* seg, const Point& p) const {
        const WadVertex& s = state.PoolVertex(seg->start);
        const WadVertex& e = state.PoolVertex(seg->end);
        double dx = e.x - s.x, dy = e.y - s.y, len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? std::clamp(((p.x - s.x) * dx + (p.y - s.y) * dy) / len2, 0.0, 1.0) : 0;
        double qx = s.x + t * dx - p.x, qy = s.y + t * dy - p.y;
        return qx * qx + qy * qy <= kNear * kNear;
    }

    // The leaf's region: the map's box clipped by the partitions on its path.
    Polygon RegionOf(uint32_t leaf) {
        if (box.empty()) box = LevelBox();
        Polygon region = box;
        std::pair<uint32_t, int32_t> up = leafParent[leaf];
        for (size_t depth = 0; up.first != kNone && !region.empty() && depth < nodes.size(); ++depth) {
            HalfPlane front = FrontOfNode(nodes[up.first]);
            ClipInto(region, up.second ? front.Flipped() : front, clipped);
            std::swap(region, clipped);
            up = nodeParent[up.first];
        }
        return region;
    }

    // The leaf an engine finds the point in.
    uint32_t Locate(const Point& p) const {
        uint32_t child = Root();
        for (size_t depth = 0; !(child & kLeafBit) && child < nodes.size() && depth <= nodes.size(); ++depth) {
            const BuildNode* n = nodes[child];
            if (!n) break;
            const SurveyScratch::Line& u = unitFront[child];
            child = u.a * p.x + u.b * p.y + u.c < 0 ? n->rightChild : n->leftChild;
        }
        return child & kLeafBit ? child & ~kLeafBit : kNone;
    }

    // Whether linedef m lies along the line through a and b.
    bool OnLine(const WadVertex& a, const WadVertex& b, uint32_t m) const {
        const WadVertex& c = state.PoolVertex(lines[m].start);
        const WadVertex& d = state.PoolVertex(lines[m].end);
        auto cross = [&](const WadVertex& p) {
            return int64_t{b.x - a.x} * (p.y - a.y) - int64_t{b.y - a.y} * (p.x - a.x);
        };
        return cross(c) == 0 && cross(d) == 0;
    }

    // A level whose sectors all stand at one floor height has no leaf to find.
    bool OneFloor() const {
        for (uint32_t s = 1; s < level.sectorCount; ++s)
            if (sectors[s].floorHeight != sectors[0].floorHeight) return false;
        return true;
    }

    // Whether the region holds a point just in front of one of its segs'
    // own linedefs, midway along the seg: such a point lies in the seg's
    // sector, and a region no line runs through lies all in one sector.
    bool HoldsOwnSide(const Leaf& leaf, uint32_t index) const {
        const BuildSeg* seg = leaf.first;
        for (int32_t i = 0; i < leaf.count; ++i, seg = seg->next) {
            if (static_cast<uint32_t>(seg->linedef) >= level.lineDefCount) continue;
            const WadLineDef& line = lines[seg->linedef];
            const WadVertex& a = state.PoolVertex(seg->side ? line.end : line.start);
            const WadVertex& b = state.PoolVertex(seg->side ? line.start : line.end);
            double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
            if (length == 0) continue;
            const WadVertex& s = state.PoolVertex(seg->start);
            const WadVertex& e = state.PoolVertex(seg->end);
            double mx = (s.x + e.x) / 2.0, my = (s.y + e.y) / 2.0;
            double t = ((mx - a.x) * dx + (my - a.y) * dy) / (length * length);
            Point p{a.x + t * dx + dy / length * kAside, a.y + t * dy - dx / length * kAside};
            if (Locate(p) == index && InFrontOfSegs(leaf, p)) return true;
        }
        return false;
    }

    bool InFrontOfSegs(const Leaf& leaf, const Point& p) const {
        const BuildSeg* seg = leaf.first;
        for (int32_t i = 0; i < leaf.count; ++i, seg = seg->next) {
            const WadVertex& s = state.PoolVertex(seg->start);
            const WadVertex& e = state.PoolVertex(seg->end);
            if (FrontOf(s.x, s.y, e.x - s.x, e.y - s.y).At(p) > 0) return false;
        }
        return true;
    }

    void Measure(const Leaf& leaf, const Polygon& path) {
        front.assign(path.begin(), path.end());
        const BuildSeg* seg = leaf.first;
        for (int32_t i = 0; i < leaf.count && !front.empty(); ++i, seg = seg->next) {
            const WadVertex& s = state.PoolVertex(seg->start);
            const WadVertex& e = state.PoolVertex(seg->end);
            if (s.x == e.x && s.y == e.y) continue;
            ClipInto(front, FrontOf(s.x, s.y, e.x - s.x, e.y - s.y), clipped);
            std::swap(front, clipped);
        }
        if (front.empty() || std::fabs(Area(front)) < kLeast) return;
        if (leaf.first->sector < 0 || static_cast<uint32_t>(leaf.first->sector) >= level.sectorCount) return;
        // A region no line runs through lies in one sector: one look-up.
        if (leaf.lines.empty()) {
            int32_t sector = SectorAt(Mean(front));
            if (sector < 0 || sectors[sector].floorHeight == sectors[leaf.first->sector].floorHeight) return;
        }
        Polygon region = front;
        if (Area(region) < 0) std::reverse(region.begin(), region.end());
        std::vector<Polygon> cells{region};
        for (size_t k = 0; k < leaf.lines.size() && cells.size() < kMostCells; ++k) {
            uint32_t l = leaf.lines[k];
            const WadVertex& a = state.PoolVertex(lines[l].start);
            const WadVertex& b = state.PoolVertex(lines[l].end);
            if (a.x == b.x && a.y == b.y) continue;
            // Lines along one another cut the region once.
            if (std::any_of(leaf.lines.begin(), leaf.lines.begin() + static_cast<ptrdiff_t>(k),
                            [&](uint32_t m) { return OnLine(a, b, m); }))
                continue;
            HalfPlane h = FrontOf(a.x, a.y, b.x - a.x, b.y - a.y);
            std::vector<Polygon> next;
            for (const Polygon& cell : cells)
                for (const Polygon& piece : {Clip(cell, h), Clip(cell, h.Flipped())})
                    if (!piece.empty() && std::fabs(Area(piece)) > kSliver) next.push_back(piece);
            cells = std::move(next);
        }
        int16_t floor = sectors[leaf.first->sector].floorHeight;
        std::map<int32_t, double> elsewhere;
        for (const Polygon& cell : cells) {
            int32_t sector = SectorAt(Mean(cell));
            if (sector < 0 || sectors[sector].floorHeight == floor) continue;
            double& area = elsewhere[sector];
            area += AwayFromSegs(leaf, cell);
            if (area >= kLeast) found = true;
        }
    }

    // The cell's area farther than kNear from the leaf's segs, by sampling.
    double AwayFromSegs(const Leaf& leaf, const Polygon& cell) const {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const Point& p : cell) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
        double step = std::max(0.05, std::sqrt((x1 - x0) * (y1 - y0) / 40000));
        std::vector<HalfPlane> edges;
        for (size_t i = 0; i < cell.size(); ++i) {
            const Point& p = cell[i];
            const Point& q = cell[(i + 1) % cell.size()];
            edges.push_back(FrontOf(p.x, p.y, q.x - p.x, q.y - p.y).Flipped()); // inside a counter-clockwise cell
        }
        int64_t away = 0;
        for (double x = x0 + step / 2; x < x1; x += step)
            for (double y = y0 + step / 2; y < y1; y += step) {
                Point p{x, y};
                bool inside = true;
                for (const HalfPlane& h : edges) inside = inside && h.At(p) <= 0;
                if (!inside) continue;
                bool near = false;
                const BuildSeg* seg = leaf.first;
                for (int32_t i = 0; i < leaf.count && !near; ++i, seg = seg->next) near = NearSeg(seg, p);
                away += !near;
            }
        return double(away) * step * step;
    }

    // The linedefs by the bands of kBand units of y they reach, made at the
    // first look-up: most levels need few or none.
    void Band() {
        bottom = 1e9;
        double top = -1e9;
        for (int32_t i = 0; i < state.pool.count; ++i) {
            bottom = std::min(bottom, double(state.pool.entries[i].y));
            top = std::max(top, double(state.pool.entries[i].y));
        }
        banded = true;
        bands.resize(static_cast<size_t>((top - bottom) / kBand) + 1);
        for (std::vector<uint32_t>& band : bands) band.clear();
        for (uint32_t l = 0; l < level.lineDefCount; ++l) {
            if (SelfReferencing(l)) continue;
            const WadVertex& a = state.PoolVertex(lines[l].start);
            const WadVertex& b = state.PoolVertex(lines[l].end);
            for (size_t k = BandOf(std::min(a.y, b.y)); k <= BandOf(std::max(a.y, b.y)); ++k) bands[k].push_back(l);
        }
    }

    size_t BandOf(double y) const {
        return static_cast<size_t>(std::clamp(std::floor((y - bottom) / kBand), 0.0, double(bands.size() - 1)));
    }

    // The nearest linedef met going east decides, by the side it is met
    // from; a ray a hair off the whole-unit vertices meets one line at a time.
    int32_t SectorAt(Point p) {
        if (!banded) Band();
        double y = p.y + 1.0 / 4099, nearest = 1e18;
        int32_t sector = -1;
        for (uint32_t l : bands[BandOf(y)]) {
            const WadVertex& a = state.PoolVertex(lines[l].start);
            const WadVertex& b = state.PoolVertex(lines[l].end);
            if ((a.y > y) == (b.y > y)) continue;
            double cx = a.x + (y - a.y) / double(b.y - a.y) * (b.x - a.x);
            if (cx < p.x || cx >= nearest) continue;
            nearest = cx;
            uint16_t side = b.y < a.y ? lines[l].rightSide : lines[l].leftSide;
            sector = side == kNoSideDef || side >= level.sideDefCount ? -1 : sides[side];
            if (sector >= static_cast<int32_t>(level.sectorCount)) sector = -1;
        }
        return sector;
    }

    BuilderState& state;
    const Level& level;
    const WadLineDef* lines;
    const uint16_t* sides; // the sector of each sidedef
    const WadSector* sectors;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    std::vector<const BuildNode*>& nodes;
    std::vector<SurveyScratch::Line>& unitFront;
    std::vector<std::pair<uint32_t, int32_t>>& nodeParent; // kNone above the root
    std::vector<std::pair<uint32_t, int32_t>>& leafParent;
    std::vector<Leaf>& leaves;
    std::vector<std::vector<uint32_t>>& bands;
    bool banded = false;
    double bottom = 0;
    uint32_t root = 0;
    bool found = false;
    Polygon front, clipped, box;
};

} // namespace

bool LeafReachesAnotherSector(BuilderState& state, const Level& level) {
    if (!level.sectors || !level.sideSectors || level.sectorCount == 0) return false;
    return Survey(state, level).FindsLeafInAnotherSector();
}

} // namespace quorbit
