// GL nodes from the built tree: leaf polygons clipped along the tree, closed by minisegs, partners paired.
#include "formats/gl_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

struct Point {
    double x, y;
};
using Polygon = std::vector<Point>;

// A line and the side of it that is kept: points to its right (the front
// of a seg, the right child of a node), as the engines' side test reads it.
struct Line {
    double x, y, dx, dy;
};

// A miniseg this close to a partition at both ends runs along it: its
// ends may be rounded split points, up to 0.71 off the line.
constexpr double kMeet = 1.0;

// Points closer to a line than this count as on it: far below a map unit,
// far above the rounding of a double at map scale.
constexpr double kOnLine = 1.0 / 4096;

double SignedDistance(const Line& l, Point p) {
    double length = std::hypot(l.dx, l.dy);
    return ((p.x - l.x) * l.dy - (p.y - l.y) * l.dx) / length;
}

// The part of a convex clockwise polygon on the kept side of the line.
Polygon Clip(const Polygon& polygon, const Line& line) {
    Polygon out;
    size_t n = polygon.size();
    if (n < 3 || (line.dx == 0 && line.dy == 0)) return polygon;
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = SignedDistance(line, polygon[i]);
    auto side = [&](size_t i) { return d[i] > kOnLine ? 1 : d[i] < -kOnLine ? -1 : 0; };
    for (size_t i = 0; i < n; ++i) {
        size_t j = (i + 1) % n;
        int si = side(i), sj = side(j);
        if (si >= 0) out.push_back(polygon[i]);
        if ((si > 0 && sj < 0) || (si < 0 && sj > 0)) {
            double t = d[i] / (d[i] - d[j]);
            out.push_back(
                {polygon[i].x + t * (polygon[j].x - polygon[i].x), polygon[i].y + t * (polygon[j].y - polygon[i].y)});
        }
    }
    if (out.size() < 3) out.clear();
    return out;
}

Line NodeLine(const TreeNode& node, bool right) {
    double dx = node.dx, dy = node.dy;
    return right ? Line{double(node.x), double(node.y), dx, dy} : Line{double(node.x), double(node.y), -dx, -dy};
}

int32_t ToFixed(double v) {
    double f = std::round(v * 65536.0);
    f = std::clamp(f, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(f);
}

uint64_t PointKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

// The GL vertices: the tree's, then each corner once.
class VertexTable {
public:
    VertexTable(const BuiltTree& tree, GlTree& gl) : gl(gl) {
        gl.treeVertexCount = tree.vertexCount;
        gl.vertices.reserve(static_cast<size_t>(tree.vertexCount));
        for (int32_t i = 0; i < tree.vertexCount; ++i) {
            const WadVertex& v = tree.Vertex(i);
            GlVertex f{int32_t(uint32_t(int32_t(v.x)) << 16), int32_t(uint32_t(int32_t(v.y)) << 16)};
            gl.vertices.push_back(f);
            ids.emplace(PointKey(f.x, f.y), i);
        }
    }
    int32_t Corner(Point p) {
        int32_t x = ToFixed(p.x), y = ToFixed(p.y);
        auto [it, added] = ids.emplace(PointKey(x, y), static_cast<int32_t>(gl.vertices.size()));
        if (added) gl.vertices.push_back({x, y});
        return it->second;
    }

private:
    GlTree& gl;
    std::unordered_map<uint64_t, int32_t> ids;
};

Point TreePoint(const BuiltTree& tree, int32_t v) { return {double(tree.Vertex(v).x), double(tree.Vertex(v).y)}; }

// Positions along a polygon's boundary, clockwise from its first corner.
class Perimeter {
public:
    explicit Perimeter(const Polygon& polygon) : polygon(polygon) {
        corners.reserve(polygon.size());
        for (size_t i = 0; i < polygon.size(); ++i) {
            corners.push_back(total);
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % polygon.size()];
            total += std::hypot(b.x - a.x, b.y - a.y);
        }
    }
    // The position of the boundary point nearest p.
    double Place(Point p) const {
        double best = std::numeric_limits<double>::max(), place = 0;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const Point& a = polygon[i];
            const Point& b = polygon[(i + 1) % polygon.size()];
            double ex = b.x - a.x, ey = b.y - a.y, length2 = ex * ex + ey * ey;
            double t = length2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / length2, 0.0, 1.0) : 0;
            double qx = a.x + t * ex - p.x, qy = a.y + t * ey - p.y;
            double d2 = qx * qx + qy * qy;
            if (d2 < best) {
                best = d2;
                place = corners[i] + t * std::sqrt(length2);
            }
        }
        return place;
    }
    // How far on from `from` to `to`, clockwise.
    double Ahead(double from, double to) const {
        double d = std::fmod(to - from, total);
        return d < 0 ? d + total : d;
    }
    const Polygon& polygon;
    std::vector<double> corners;
    double total = 0;
};

// A seg of the leaf on its way into the loop.
struct Placed {
    const TreeSeg* seg;
    double start, end; // places on the perimeter
    bool lead;
};

class GlBuild {
public:
    GlBuild(const BuiltTree& tree, GlTree& gl) : tree(tree), gl(gl), vertices(tree, gl) {}

    void Run() {
        gl.leaves.assign(tree.leaves.size(), TreeLeaf{0, 0});
        gl.nodes = tree.nodes;
        Polygon box = OuterBox();
        // Children come before their parent, so the root is the last node.
        struct Step {
            uint32_t child;
            Polygon region;
        };
        std::vector<Step> stack;
        if (!tree.nodes.empty())
            stack.push_back({static_cast<uint32_t>(tree.nodes.size() - 1), box});
        else if (!tree.leaves.empty())
            stack.push_back({kTreeLeaf, box});
        std::vector<uint32_t> order; // leaves in the order met, written in number order below
        std::vector<std::vector<GlSeg>> loops(tree.leaves.size());
        while (!stack.empty()) {
            Step step = std::move(stack.back());
            stack.pop_back();
            if (step.child & kTreeLeaf) {
                uint32_t leaf = step.child & ~kTreeLeaf;
                if (leaf >= tree.leaves.size()) continue;
                loops[leaf] = CloseLeaf(tree.leaves[leaf], step.region, true);
                // A region hardly larger than the rounding keeps its corners.
                if (loops[leaf].size() < 3) loops[leaf] = CloseLeaf(tree.leaves[leaf], step.region, false);
                continue;
            }
            if (step.child >= tree.nodes.size()) continue;
            const TreeNode& node = tree.nodes[step.child];
            stack.push_back({node.leftChild, ClipSide(step.region, node, false)});
            stack.push_back({node.rightChild, ClipSide(step.region, node, true)});
        }
        MeetAcrossPartitions(loops);
        for (size_t i = 0; i < loops.size(); ++i) {
            gl.leaves[i] = {static_cast<int32_t>(gl.segs.size()), static_cast<int32_t>(loops[i].size())};
            gl.segs.insert(gl.segs.end(), loops[i].begin(), loops[i].end());
        }
        PairPartners();
        FitBoxes();
    }

private:
    Polygon OuterBox() const {
        double left = 0, right = 0, bottom = 0, top = 0;
        for (int32_t i = 0; i < tree.vertexCount; ++i) {
            const WadVertex& v = tree.Vertex(i);
            if (i == 0 || v.x < left) left = v.x;
            if (i == 0 || v.x > right) right = v.x;
            if (i == 0 || v.y < bottom) bottom = v.y;
            if (i == 0 || v.y > top) top = v.y;
        }
        // A margin keeps an open level's outer leaves from closing on a wall's line.
        left -= 64;
        bottom -= 64;
        right += 64;
        top += 64;
        return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    }

    // A child's region. Where the rounded split points put the child's segs
    // just beyond the exact line (a sliver the line leaves empty), the line
    // is moved out a unit, as far as the rounding reaches.
    static Polygon ClipSide(const Polygon& region, const TreeNode& node, bool right) {
        Line line = NodeLine(node, right);
        Polygon clipped = Clip(region, line);
        if (!clipped.empty() || region.empty()) return clipped;
        double length = std::hypot(line.dx, line.dy);
        if (length == 0) return clipped;
        line.x -= line.dy / length;
        line.y += line.dx / length;
        return Clip(region, line);
    }

    // The convex hull of the segs' ends, clockwise; empty when they lie on one line.
    Polygon Hull(const TreeSeg* first, int32_t count) const {
        Polygon points;
        for (int32_t i = 0; i < count; ++i) {
            points.push_back(TreePoint(tree, first[i].start));
            points.push_back(TreePoint(tree, first[i].end));
        }
        std::sort(points.begin(), points.end(),
                  [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        auto cross = [](const Point& o, const Point& a, const Point& b) {
            return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
        };
        // Andrew's monotone chain, turning right: clockwise.
        Polygon hull;
        for (int pass = 0; pass < 2; ++pass) {
            size_t base = hull.size();
            for (const Point& p : points) {
                while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) >= 0) hull.pop_back();
                hull.push_back(p);
            }
            hull.pop_back();
            std::reverse(points.begin(), points.end());
        }
        if (hull.size() < 3) hull.clear();
        return hull;
    }

    // The level may hold one point under two vertex numbers.
    bool SamePoint(int32_t a, int32_t b) const {
        const GlVertex &va = gl.vertices[static_cast<size_t>(a)], &vb = gl.vertices[static_cast<size_t>(b)];
        return va.x == vb.x && va.y == vb.y;
    }

    void Miniseg(std::vector<GlSeg>& loop, int32_t from, int32_t to) {
        if (!SamePoint(from, to)) loop.push_back({from, to, kNoLine, 0, kNoPartner});
    }

    std::vector<GlSeg> CloseLeaf(const TreeLeaf& leaf, Polygon region, bool snapCorners) {
        std::vector<GlSeg> loop;
        if (leaf.segCount <= 0 || leaf.firstSeg < 0 ||
            size_t(leaf.firstSeg) + size_t(leaf.segCount) > tree.segs.size())
            return loop;
        const TreeSeg* first = &tree.segs[static_cast<size_t>(leaf.firstSeg)];
        for (int32_t i = 0; i < leaf.segCount; ++i) {
            const TreeSeg& s = first[i];
            Point a = TreePoint(tree, s.start), b = TreePoint(tree, s.end);
            Polygon clipped = Clip(region, {a.x, a.y, b.x - a.x, b.y - a.y});
            // A seg whose line leaves nothing (a leaf the level's own overlaps
            // made odd) does not shape the polygon.
            if (!clipped.empty()) region = std::move(clipped);
        }
        // Partitions through rounded split points may leave a sliver no
        // region at all: the segs' own hull stands in for it.
        if (region.size() < 3) region = Hull(first, leaf.segCount);
        Perimeter perimeter(region);
        std::vector<Placed> placed;
        placed.reserve(static_cast<size_t>(leaf.segCount));
        for (int32_t i = 0; i < leaf.segCount; ++i) {
            const TreeSeg& s = first[i];
            placed.push_back(
                {&s, perimeter.Place(TreePoint(tree, s.start)), perimeter.Place(TreePoint(tree, s.end)), i == 0});
        }
        bool shaped = region.size() >= 3 && perimeter.total > kOnLine;
        if (shaped)
            std::stable_sort(placed.begin(), placed.end(),
                             [](const Placed& a, const Placed& b) { return a.start < b.start; });
        size_t lead = 0;
        while (!placed[lead].lead) ++lead;
        size_t n = placed.size();
        for (size_t k = 0; k < n; ++k) {
            const Placed& a = placed[(lead + k) % n];
            const Placed& b = placed[(lead + k + 1) % n];
            loop.push_back({a.seg->start, a.seg->end, a.seg->linedef, a.seg->side, kNoPartner});
            if (SamePoint(a.seg->end, b.seg->start)) continue;
            int32_t from = a.seg->end;
            if (shaped) {
                // A lone seg goes round the whole polygon back to its start;
                // the next seg starting within this one's stretch (overlapping
                // segs) leaves no corner between them.
                double gap = perimeter.Ahead(a.end, b.start);
                if (n == 1 && gap < kOnLine) gap = perimeter.total;
                if (n > 1 && perimeter.Ahead(a.start, b.start) < perimeter.Ahead(a.start, a.end) - kOnLine) gap = 0;
                std::vector<std::pair<double, size_t>> corners;
                for (size_t c = 0; c < region.size(); ++c) {
                    double ahead = perimeter.Ahead(a.end, perimeter.corners[c]);
                    if (ahead > kOnLine && ahead < gap - kOnLine) corners.push_back({ahead, c});
                }
                std::sort(corners.begin(), corners.end());
                for (const auto& corner : corners) {
                    // A corner a rounded end stands just beside is that end.
                    const Point& c = region[corner.second];
                    if (snapCorners && (Near(c, At(from), kMeet / 2) || Near(c, At(b.seg->start), kMeet / 2)))
                        continue;
                    int32_t v = vertices.Corner(c);
                    Miniseg(loop, from, v);
                    from = v;
                }
            }
            Miniseg(loop, from, b.seg->start);
        }
        return loop;
    }

    static bool Near(const Point& a, const Point& b, double distance) {
        return std::fabs(a.x - b.x) <= distance && std::fabs(a.y - b.y) <= distance;
    }

    Point At(int32_t v) const {
        const GlVertex& f = gl.vertices[static_cast<size_t>(v)];
        return {f.x / 65536.0, f.y / 65536.0};
    }

    // The leaves each side of a partition met its line at different points,
    // so a miniseg of one side may face two or more of the other's. Each is
    // divided where the other side's minisegs end, so that they pair one to
    // one. A subtree's leaves are numbered in one run, which bounds the search.
    void MeetAcrossPartitions(std::vector<std::vector<GlSeg>>& loops) {
        size_t nodeCount = tree.nodes.size();
        std::vector<std::pair<uint32_t, uint32_t>> leaves(nodeCount);
        auto span = [&](uint32_t child) -> std::pair<uint32_t, uint32_t> {
            if (child & kTreeLeaf) return {child & ~kTreeLeaf, child & ~kTreeLeaf};
            return child < nodeCount ? leaves[child] : std::pair<uint32_t, uint32_t>{1, 0};
        };
        for (size_t i = 0; i < nodeCount; ++i) {
            auto r = span(tree.nodes[i].rightChild), l = span(tree.nodes[i].leftChild);
            leaves[i] = {std::min(r.first, l.first), std::max(r.second, l.second)};
        }
        struct End {
            double t;
            int32_t vertex;
        };
        std::vector<End> ends[2];
        std::vector<GlSeg> rebuilt;
        for (size_t i = 0; i < nodeCount; ++i) {
            const TreeNode& node = tree.nodes[i];
            double length = std::hypot(double(node.dx), double(node.dy));
            if (length == 0) continue;
            double ux = node.dx / length, uy = node.dy / length;
            auto offLine = [&](Point p) { return std::fabs((p.x - node.x) * uy - (p.y - node.y) * ux); };
            auto along = [&](Point p) { return (p.x - node.x) * ux + (p.y - node.y) * uy; };
            // Which way a miniseg on the line runs (0 with the partition), or -1 off it.
            auto facing = [&](const GlSeg& s) {
                if (s.linedef != kNoLine) return -1;
                Point a = At(s.start), b = At(s.end);
                if (offLine(a) > kMeet || offLine(b) > kMeet) return -1;
                return along(b) > along(a) ? 0 : 1;
            };
            uint32_t lo = leaves[i].first, hi = std::min<uint32_t>(leaves[i].second, uint32_t(loops.size() - 1));
            if (loops.empty() || lo > hi) continue;
            ends[0].clear();
            ends[1].clear();
            for (uint32_t leaf = lo; leaf <= hi; ++leaf)
                for (const GlSeg& s : loops[leaf]) {
                    int f = facing(s);
                    if (f < 0) continue;
                    ends[f].push_back({along(At(s.start)), s.start});
                    ends[f].push_back({along(At(s.end)), s.end});
                }
            if (ends[0].empty() || ends[1].empty()) continue;
            for (auto& e : ends) std::sort(e.begin(), e.end(), [](const End& a, const End& b) { return a.t < b.t; });
            for (uint32_t leaf = lo; leaf <= hi; ++leaf) {
                std::vector<GlSeg>& loop = loops[leaf];
                rebuilt.clear();
                bool divided = false;
                for (const GlSeg& s : loop) {
                    int f = facing(s);
                    if (f < 0) {
                        rebuilt.push_back(s);
                        continue;
                    }
                    double t0 = along(At(s.start)), t1 = along(At(s.end));
                    const std::vector<End>& other = ends[1 - f];
                    double low = std::min(t0, t1) + kOnLine, high = std::max(t0, t1) - kOnLine;
                    auto first = std::lower_bound(other.begin(), other.end(), low,
                                                  [](const End& e, double t) { return e.t < t; });
                    auto last = std::upper_bound(other.begin(), other.end(), high,
                                                 [](double t, const End& e) { return t < e.t; });
                    int32_t from = s.start;
                    auto step = [&](const End& e) {
                        if (SamePoint(from, e.vertex) || SamePoint(e.vertex, s.end)) return;
                        rebuilt.push_back({from, e.vertex, kNoLine, 0, kNoPartner});
                        from = e.vertex;
                        divided = true;
                    };
                    if (f == 0)
                        for (auto e = first; e < last; ++e) step(*e);
                    else
                        for (auto e = last; e > first; --e) step(*(e - 1));
                    rebuilt.push_back({from, s.end, kNoLine, 0, kNoPartner});
                }
                if (divided) loop.swap(rebuilt);
            }
        }
    }

    void PairPartners() {
        std::unordered_map<uint64_t, int32_t> byEnds;
        byEnds.reserve(gl.segs.size());
        for (size_t i = 0; i < gl.segs.size(); ++i)
            byEnds.emplace(PointKey(gl.segs[i].start, gl.segs[i].end), static_cast<int32_t>(i));
        for (size_t i = 0; i < gl.segs.size(); ++i) {
            GlSeg& s = gl.segs[i];
            if (s.partner != kNoPartner) continue;
            auto found = byEnds.find(PointKey(s.end, s.start));
            if (found == byEnds.end()) continue;
            GlSeg& other = gl.segs[static_cast<size_t>(found->second)];
            // Minisegs pair with minisegs, a linedef's sides with each other.
            bool fits = other.partner == kNoPartner && other.linedef == s.linedef &&
                        (s.linedef == kNoLine || other.side != s.side);
            if (!fits) continue;
            s.partner = found->second;
            other.partner = static_cast<int32_t>(i);
        }
    }

    WadBox LoopBox(const TreeLeaf& leaf) const {
        int64_t left = INT64_MAX, right = INT64_MIN, bottom = INT64_MAX, top = INT64_MIN;
        for (int32_t i = 0; i < leaf.segCount; ++i) {
            const GlVertex& v =
                gl.vertices[static_cast<size_t>(gl.segs[static_cast<size_t>(leaf.firstSeg + i)].start)];
            // Whole units outward: floor the low sides, ceiling the high ones.
            left = std::min<int64_t>(left, v.x >> 16);
            bottom = std::min<int64_t>(bottom, v.y >> 16);
            right = std::max<int64_t>(right, (int64_t(v.x) + 0xFFFF) >> 16);
            top = std::max<int64_t>(top, (int64_t(v.y) + 0xFFFF) >> 16);
        }
        if (leaf.segCount <= 0) return WadBox{0, 0, 0, 0};
        auto narrow = [](int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); };
        return {narrow(top), narrow(bottom), narrow(left), narrow(right)};
    }

    static WadBox Union(const WadBox& a, const WadBox& b) {
        return {std::max(a.top, b.top), std::min(a.bottom, b.bottom), std::min(a.left, b.left),
                std::max(a.right, b.right)};
    }

    void FitBoxes() {
        std::vector<WadBox> leafBoxes;
        for (const TreeLeaf& leaf : gl.leaves) leafBoxes.push_back(LoopBox(leaf));
        std::vector<WadBox> nodeBoxes(gl.nodes.size(), WadBox{0, 0, 0, 0});
        auto boxOf = [&](uint32_t child) {
            if (child & kTreeLeaf) {
                uint32_t leaf = child & ~kTreeLeaf;
                return leaf < leafBoxes.size() ? leafBoxes[leaf] : WadBox{0, 0, 0, 0};
            }
            return child < nodeBoxes.size() ? nodeBoxes[child] : WadBox{0, 0, 0, 0};
        };
        for (size_t i = 0; i < gl.nodes.size(); ++i) {
            TreeNode& node = gl.nodes[i];
            node.rightBox = boxOf(node.rightChild);
            node.leftBox = boxOf(node.leftChild);
            nodeBoxes[i] = Union(node.rightBox, node.leftBox);
        }
    }

    const BuiltTree& tree;
    GlTree& gl;
    VertexTable vertices;
};

} // namespace

int32_t GlTree::MinisegCount() const {
    return static_cast<int32_t>(
        std::count_if(segs.begin(), segs.end(), [](const GlSeg& s) { return s.linedef == kNoLine; }));
}

GlTree BuildGlTree(const BuiltTree& tree) {
    GlTree gl;
    GlBuild(tree, gl).Run();
    return gl;
}
