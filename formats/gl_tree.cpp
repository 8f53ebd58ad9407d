// GL nodes from the built tree: leaf polygons clipped along the tree, closed by minisegs, partners paired.
#include "formats/gl_tree.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "formats/key_map.h"

namespace quorbit {

namespace {

// A corner of a polygon, and the node whose partition the edge from it to
// the next corner runs along (-1: a seg's line or the outer box).
struct Point {
    double x, y;
    int32_t edge = -1;
};
using Polygon = std::vector<Point>;

// A line and the side of it that is kept: points to its right (the front
// of a seg, the right child of a node), as the engines' side test reads it.
struct Line {
    double x, y, dx, dy;
    int32_t node = -1;
};

// A corner this close to a rounded split point (at most 0.71 off the line
// it was cut from) is taken for it.
constexpr double kMeet = 1.0;

// Points closer to a line than this count as on it: far below a map unit,
// far above the rounding of a double at map scale.
constexpr double kOnLine = 1.0 / 4096;

void ClipAlong(const Point* polygon, size_t n, const double* d, int32_t node, Polygon& out);

// The part of a convex clockwise polygon on the kept side of the line; the
// edges keep their partitions, the new one takes the line's.
// Written into `out`, which the callers keep from clip to clip.
void ClipInto(const Point* polygon, size_t n, const Line& line, Polygon& out) {
    out.clear();
    double length = std::sqrt(line.dx * line.dx + line.dy * line.dy);
    if (n < 3 || length == 0) {
        out.assign(polygon, polygon + n);
        return;
    }
    thread_local std::vector<double> d;
    d.resize(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = ((polygon[i].x - line.x) * line.dy - (polygon[i].y - line.y) * line.dx) / length;
    ClipAlong(polygon, n, d.data(), line.node, out);
}

// The clip from each corner's distance to the line (kept side positive).
void ClipAlong(const Point* polygon, size_t n, const double* d, int32_t node, Polygon& out) {
    out.clear();
    auto side = [&](size_t i) { return d[i] > kOnLine ? 1 : d[i] < -kOnLine ? -1 : 0; };
    out.reserve(n + 1);
    for (size_t i = 0; i < n; ++i) {
        size_t j = i + 1 == n ? 0 : i + 1;
        int si = side(i), sj = side(j);
        if (si >= 0) out.push_back({polygon[i].x, polygon[i].y, si == 0 && sj < 0 ? node : polygon[i].edge});
        if ((si > 0 && sj < 0) || (si < 0 && sj > 0)) {
            double t = d[i] / (d[i] - d[j]);
            out.push_back({polygon[i].x + t * (polygon[j].x - polygon[i].x),
                           polygon[i].y + t * (polygon[j].y - polygon[i].y), si > 0 ? node : polygon[i].edge});
        }
    }
    if (out.size() < 3) out.clear();
}

// Whether some corner lies beyond the line, on the side a clip removes.
bool Cuts(const Polygon& polygon, const Line& line) {
    double length = std::sqrt(line.dx * line.dx + line.dy * line.dy);
    if (polygon.size() < 3 || length == 0) return false;
    for (const Point& p : polygon)
        if ((p.x - line.x) * line.dy - (p.y - line.y) * line.dx < -kOnLine * length) return true;
    return false;
}

Line NodeLine(const TreeNode& node, int32_t number, bool right) {
    double dx = node.dx, dy = node.dy;
    return right ? Line{double(node.x), double(node.y), dx, dy, number}
                 : Line{double(node.x), double(node.y), -dx, -dy, number};
}

// Binary: Euclid's divisions were a tenth of the meeting's time.
uint64_t Gcd(uint64_t a, uint64_t b) {
    if (a == 0) return b;
    if (b == 0) return a;
    int shift = __builtin_ctzll(a | b);
    a >>= __builtin_ctzll(a);
    do {
        b >>= __builtin_ctzll(b);
        if (a > b) std::swap(a, b);
        b -= a;
    } while (b != 0);
    return a << shift;
}

uint64_t PointKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }

// The GL vertices: the tree's, then each corner once.
class VertexTable {
public:
    VertexTable(const BuiltTree& tree, GlTree& gl) : gl(gl), ids(static_cast<size_t>(tree.vertexCount) * 2) {
        gl.treeVertexCount = tree.vertexCount;
        gl.vertices.reserve(static_cast<size_t>(tree.vertexCount) * 2);
        for (int32_t i = 0; i < tree.vertexCount; ++i) {
            const WadVertex& v = tree.Vertex(i);
            GlVertex f{int32_t(uint32_t(int32_t(v.x)) << 16), int32_t(uint32_t(int32_t(v.y)) << 16)};
            gl.vertices.push_back(f);
            ids.FindOrAdd(PointKey(f.x, f.y), i);
        }
    }
    int32_t Corner(int32_t x, int32_t y) {
        int32_t next = static_cast<int32_t>(gl.vertices.size());
        int32_t id = ids.FindOrAdd(PointKey(x, y), next);
        if (id == next) gl.vertices.push_back({x, y});
        return id;
    }

private:
    GlTree& gl;
    KeyMap ids;
};

Point TreePoint(const BuiltTree& tree, int32_t v) { return {double(tree.Vertex(v).x), double(tree.Vertex(v).y)}; }

// Positions along a polygon's boundary, clockwise from its first corner.
class Perimeter {
public:
    // Each edge's run and length, once a polygon.
    struct Edge {
        double ex, ey, length2, length;
    };
    // `corners` and `edges` are the caller's buffers, kept from leaf to leaf.
    Perimeter(const Polygon& polygon, std::vector<double>& corners, std::vector<Edge>& edges)
        : polygon(polygon), corners(corners), edges(edges) {
        corners.clear();
        edges.clear();
        for (size_t i = 0; i < polygon.size(); ++i) {
            corners.push_back(total);
            const Point& a = polygon[i];
            const Point& b = polygon[i + 1 == polygon.size() ? 0 : i + 1];
            double ex = b.x - a.x, ey = b.y - a.y, length2 = ex * ex + ey * ey, length = std::sqrt(length2);
            edges.push_back({ex, ey, length2, length});
            total += length;
        }
    }
    // The position of the boundary point nearest p, and the edge it is on.
    double Place(Point p, size_t* edge = nullptr) const {
        double best = std::numeric_limits<double>::max(), place = 0;
        size_t n = polygon.size();
        for (size_t i = 0; i < n; ++i) {
            const Edge& e = edges[i];
            const Point& a = polygon[i];
            double t =
                e.length2 > 0 ? std::clamp(((p.x - a.x) * e.ex + (p.y - a.y) * e.ey) / e.length2, 0.0, 1.0) : 0;
            double qx = a.x + t * e.ex - p.x, qy = a.y + t * e.ey - p.y;
            double d2 = qx * qx + qy * qy;
            if (d2 < best) {
                best = d2;
                place = corners[i] + t * e.length;
                if (edge) *edge = i;
            }
        }
        return place;
    }
    // How far on from `from` to `to`, clockwise.
    double Ahead(double from, double to) const {
        double d = to - from;
        return d < 0 ? d + total : d;
    }
    const Polygon& polygon;
    std::vector<double>& corners;
    std::vector<Edge>& edges;
    double total = 0;
};

// A seg of the leaf on its way into the loop.
struct Placed {
    const TreeSeg* seg;
    double start, end; // places on the perimeter
    size_t endEdge;    // the edge its end is placed on
    bool lead;
};

// Leaves' loops before their corners are numbered: a vertex number below 0
// is corner -1 - n of the buffer's own.
struct LeafLoop {
    std::vector<GlSeg> segs;
    std::vector<GlVertex> corners;
};

class GlBuild {
public:
    GlBuild(const BuiltTree& tree, GlTree& gl) : tree(tree), gl(gl), vertices(tree, gl) {}

    void Run(CountHelpers* helpers, bool fitBoxes) {
        gl.nodes = tree.nodes;
        Polygon box = OuterBox();
        // Children come before their parent, so the root is the last node.
        struct Step {
            uint32_t child;
            Polygon region;
        };
        // The tree is split into subtrees, each walked and its leaves closed
        // on its own, side by side where helpers are lent; the corners are
        // numbered afterwards in leaf order, so the result is the same
        // either way.
        std::vector<Step> subtrees;
        if (!tree.nodes.empty())
            subtrees.push_back({static_cast<uint32_t>(tree.nodes.size() - 1), box});
        else if (!tree.leaves.empty())
            subtrees.push_back({kTreeLeaf, box});
        constexpr size_t kSubtrees = 128;
        for (bool split = true; split && subtrees.size() < kSubtrees;) {
            split = false;
            std::vector<Step> next;
            for (Step& step : subtrees) {
                if ((step.child & kTreeLeaf) || step.child >= tree.nodes.size()) {
                    next.push_back(std::move(step));
                    continue;
                }
                const TreeNode& node = tree.nodes[step.child];
                int32_t number = static_cast<int32_t>(step.child);
                next.push_back({node.rightChild, ClipSide(step.region, node, number, true)});
                next.push_back({node.leftChild, ClipSide(step.region, node, number, false)});
                split = true;
            }
            subtrees = std::move(next);
        }
        std::vector<LeafLoop> closed(subtrees.size()); // one buffer a subtree
        // Each leaf's subtree and its segs in that buffer.
        std::vector<uint32_t> subtreeOf(tree.leaves.size(), 0);
        std::vector<std::pair<size_t, size_t>> spans(tree.leaves.size());
        auto walk = [&](size_t task) {
            LeafLoop& buffer = closed[task];
            // The regions of the steps waiting, one after another in stack
            // order: the step on top always owns the last one.
            struct Waiting {
                uint32_t child;
                size_t at, size;
            };
            thread_local std::vector<Waiting> stack;
            thread_local Polygon regions, right, left;
            stack.clear();
            regions.assign(subtrees[task].region.begin(), subtrees[task].region.end());
            stack.push_back({subtrees[task].child, 0, regions.size()});
            while (!stack.empty()) {
                Waiting step = stack.back();
                stack.pop_back();
                const Point* region = regions.data() + step.at;
                if (step.child & kTreeLeaf) {
                    uint32_t leaf = step.child & ~kTreeLeaf;
                    if (leaf < tree.leaves.size()) {
                        size_t segs = buffer.segs.size(), corners = buffer.corners.size();
                        CloseLeaf(tree.leaves[leaf], region, step.size, true, buffer);
                        // A region hardly larger than the rounding keeps its corners.
                        if (buffer.segs.size() - segs < 3) {
                            buffer.segs.resize(segs);
                            buffer.corners.resize(corners);
                            CloseLeaf(tree.leaves[leaf], region, step.size, false, buffer);
                        }
                        subtreeOf[leaf] = static_cast<uint32_t>(task);
                        spans[leaf] = {segs, buffer.segs.size() - segs};
                    }
                    regions.resize(step.at);
                    continue;
                }
                if (step.child >= tree.nodes.size()) {
                    regions.resize(step.at);
                    continue;
                }
                const TreeNode& node = tree.nodes[step.child];
                int32_t number = static_cast<int32_t>(step.child);
                ClipBothSides(region, step.size, node, number, right, left);
                regions.resize(step.at);
                stack.push_back({node.leftChild, regions.size(), left.size()});
                regions.insert(regions.end(), left.begin(), left.end());
                stack.push_back({node.rightChild, regions.size(), right.size()});
                regions.insert(regions.end(), right.begin(), right.end());
            }
        };
        if (!helpers || subtrees.size() < 2 || !helpers->ForEach(subtrees.size(), walk))
            for (size_t task = 0; task < subtrees.size(); ++task) walk(task);
        // The loops one after another in leaf order, as the layouts write them.
        std::vector<GlSeg> loops;
        loops.reserve(tree.segs.size() * 2);
        std::vector<TreeLeaf> placed(tree.leaves.size(), TreeLeaf{0, 0});
        for (size_t leaf = 0; leaf < tree.leaves.size(); ++leaf) {
            const LeafLoop& buffer = closed[subtreeOf[leaf]];
            placed[leaf] = {static_cast<int32_t>(loops.size()), static_cast<int32_t>(spans[leaf].second)};
            // A corner ends one seg and starts the next: looked up once.
            int32_t lastRef = 0, lastId = 0;
            auto number = [&](int32_t ref) {
                if (ref >= 0) return ref;
                if (ref == lastRef) return lastId;
                const GlVertex& c = buffer.corners[static_cast<size_t>(-1 - ref)];
                lastRef = ref;
                lastId = vertices.Corner(c.x, c.y);
                return lastId;
            };
            for (size_t i = 0; i < spans[leaf].second; ++i) {
                GlSeg s = buffer.segs[spans[leaf].first + i];
                s.start = number(s.start);
                s.end = number(s.end);
                loops.push_back(s);
            }
        }
        MeetAcrossPartitions(loops, placed, helpers);
        gl.segs = std::move(loops);
        gl.leaves = std::move(placed);
        PairPartners();
        if (fitBoxes) FitGlBoxes(gl);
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
        // A margin keeps an open level's outer leaves from closing on a wall's
        // line, as far as 16.16 fixed point reaches.
        left = std::max(left - 64, -32768.0);
        bottom = std::max(bottom - 64, -32768.0);
        right = std::min(right + 64, 32767.0);
        top = std::min(top + 64, 32767.0);
        return {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    }

    // A child's region. Where the rounded split points put the child's segs
    // just beyond the exact line (a sliver the line leaves empty), the line
    // is moved out a unit, as far as the rounding reaches.
    // Both children's regions from one look at the corners: seen from the
    // left, each corner's distance is the right's negated, exactly.
    static void ClipBothSides(const Point* region, size_t n, const TreeNode& node, int32_t number, Polygon& right,
                              Polygon& left) {
        Line line = NodeLine(node, number, true);
        double length = std::sqrt(line.dx * line.dx + line.dy * line.dy);
        if (n < 3 || length == 0) {
            ClipSideInto(region, n, node, number, true, right);
            ClipSideInto(region, n, node, number, false, left);
            return;
        }
        thread_local std::vector<double> d;
        d.resize(2 * n);
        for (size_t i = 0; i < n; ++i) {
            d[i] = ((region[i].x - line.x) * line.dy - (region[i].y - line.y) * line.dx) / length;
            d[n + i] = -d[i];
        }
        ClipAlong(region, n, d.data(), number, right);
        ClipAlong(region, n, d.data() + n, number, left);
        // A side the rounding left empty is clipped again, a little moved.
        if (right.empty()) ClipSideInto(region, n, node, number, true, right);
        if (left.empty()) ClipSideInto(region, n, node, number, false, left);
    }
    static void ClipSideInto(const Point* region, size_t n, const TreeNode& node, int32_t number, bool right,
                             Polygon& out) {
        Line line = NodeLine(node, number, right);
        ClipInto(region, n, line, out);
        if (!out.empty() || n == 0) return;
        double length = std::sqrt(line.dx * line.dx + line.dy * line.dy);
        if (length == 0) return;
        line.x -= line.dy / length;
        line.y += line.dx / length;
        ClipInto(region, n, line, out);
    }
    static Polygon ClipSide(const Polygon& region, const TreeNode& node, int32_t number, bool right) {
        Polygon out;
        ClipSideInto(region.data(), region.size(), node, number, right, out);
        return out;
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
    const GlVertex& Fixed(const LeafLoop& loop, int32_t ref) const {
        return ref >= 0 ? gl.vertices[static_cast<size_t>(ref)] : loop.corners[static_cast<size_t>(-1 - ref)];
    }
    bool SamePoint(const LeafLoop& loop, int32_t a, int32_t b) const {
        const GlVertex &va = Fixed(loop, a), &vb = Fixed(loop, b);
        return va.x == vb.x && va.y == vb.y;
    }
    Point At(const LeafLoop& loop, int32_t ref) const {
        const GlVertex& f = Fixed(loop, ref);
        return {f.x / 65536.0, f.y / 65536.0};
    }

    void Miniseg(LeafLoop& loop, int32_t from, int32_t to, int32_t along) const {
        if (!SamePoint(loop, from, to)) loop.segs.push_back({from, to, kNoLine, 0, kNoPartner, along});
    }

    // The leaf's loop, appended to `loop`. Reads the tree and the tree's vertices
    // only, so leaves may be closed side by side.
    void CloseLeaf(const TreeLeaf& leaf, const Point* from, size_t count, bool snapCorners, LeafLoop& loop) const {
        if (leaf.segCount <= 0 || leaf.firstSeg < 0 ||
            size_t(leaf.firstSeg) + size_t(leaf.segCount) > tree.segs.size())
            return;
        thread_local Polygon region, clipped;
        region.assign(from, from + count);
        const TreeSeg* first = &tree.segs[static_cast<size_t>(leaf.firstSeg)];
        for (int32_t i = 0; i < leaf.segCount; ++i) {
            const TreeSeg& s = first[i];
            Point a = TreePoint(tree, s.start), b = TreePoint(tree, s.end);
            Line line{a.x, a.y, b.x - a.x, b.y - a.y};
            // Most segs already bound the region: their lines cut nothing.
            if (!Cuts(region, line)) continue;
            line.node = PartitionUnder(region, a, b);
            ClipInto(region.data(), region.size(), line, clipped);
            // A seg whose line leaves nothing (a leaf the level's own overlaps
            // made odd) does not shape the polygon.
            if (!clipped.empty()) region.swap(clipped);
        }
        // Partitions through rounded split points may leave a sliver no
        // region at all: the segs' own hull stands in for it.
        if (region.size() < 3) region = Hull(first, leaf.segCount);
        thread_local std::vector<double> corners;
        thread_local std::vector<Perimeter::Edge> edges;
        Perimeter perimeter(region, corners, edges);
        thread_local std::vector<Placed> placed;
        thread_local std::vector<const TreeSeg*> points;
        placed.clear();
        points.clear();
        // Segs of no length (lines of one point) have no place on the
        // boundary: they join the loop where it passes their point.
        int32_t lead = -1;
        for (int32_t i = 0; i < leaf.segCount; ++i)
            if (!SamePoint(first[i].start, first[i].end)) {
                lead = i;
                break;
            }
        if (lead < 0) {
            for (int32_t i = 0; i < leaf.segCount; ++i)
                if (SamePoint(first[i].start, first[0].start))
                    loop.segs.push_back(
                        {first[i].start, first[i].end, first[i].linedef, first[i].side, kNoPartner, -1});
            return;
        }
        size_t loopStart = loop.segs.size();
        // A seg mostly starts where another one ends: each vertex is placed once.
        thread_local std::vector<std::pair<int32_t, double>> known;
        known.clear();
        auto place = [&](int32_t v) {
            // The last few only: a leaf of many segs stays linear.
            for (size_t k = known.size(), seen = 0; k > 0 && seen < 8; --k, ++seen)
                if (known[k - 1].first == v) return known[k - 1].second;
            double at = perimeter.Place(TreePoint(tree, v));
            known.push_back({v, at});
            return at;
        };
        for (int32_t i = 0; i < leaf.segCount; ++i) {
            const TreeSeg& s = first[i];
            if (SamePoint(s.start, s.end)) {
                points.push_back(&s);
                continue;
            }
            double start = place(s.start), end = place(s.end);
            // The edge the boundary goes on along from the end: at a corner,
            // the one after it.
            size_t endEdge = static_cast<size_t>(
                std::upper_bound(perimeter.corners.begin(), perimeter.corners.end(), end + kOnLine) -
                perimeter.corners.begin());
            endEdge = endEdge == 0 ? 0 : (endEdge - 1) % region.size();
            placed.push_back({&s, start, end, endEdge, i == lead});
        }
        bool shaped = region.size() >= 3 && perimeter.total > kOnLine;
        // In boundary order, ties as they came; a leaf has few segs, and the
        // standard stable sort took a buffer from the heap for every one.
        if (shaped)
            for (size_t i = 1; i < placed.size(); ++i) {
                Placed p = placed[i];
                size_t j = i;
                for (; j > 0 && placed[j - 1].start > p.start; --j) placed[j] = placed[j - 1];
                placed[j] = p;
            }
        size_t leadAt = 0;
        while (!placed[leadAt].lead) ++leadAt;
        size_t n = placed.size();
        for (size_t k = 0; k < n; ++k) {
            const Placed& a = placed[(leadAt + k) % n];
            const Placed& b = placed[(leadAt + k + 1) % n];
            loop.segs.push_back({a.seg->start, a.seg->end, a.seg->linedef, a.seg->side, kNoPartner, -1});
            if (SamePoint(loop, a.seg->end, b.seg->start)) continue;
            int32_t from = a.seg->end;
            // The partition the next miniseg runs along: its first edge's.
            int32_t along = shaped ? region[a.endEdge].edge : -1;
            if (shaped) {
                // A lone seg goes round the whole polygon back to its start;
                // the next seg starting within this one's stretch (overlapping
                // segs) leaves no corner between them.
                double gap = perimeter.Ahead(a.end, b.start);
                if (n == 1 && gap < kOnLine) gap = perimeter.total;
                if (n > 1 && perimeter.Ahead(a.start, b.start) < perimeter.Ahead(a.start, a.end) - kOnLine) gap = 0;
                // Nor does one whose start stands just behind this one's end
                // (a rounded end beyond the corner they share).
                if (n > 1 && gap > perimeter.total - std::min(kMeet, perimeter.total / 4)) gap = 0;
                // The corners from the one after a's end on, in boundary order.
                size_t k = region.size();
                for (size_t c = (a.endEdge + 1) % k, seen = 0; seen < k; c = (c + 1) % k, ++seen) {
                    double ahead = perimeter.Ahead(a.end, perimeter.corners[c]);
                    if (ahead <= kOnLine) continue;
                    if (ahead >= gap - kOnLine) break;
                    // A corner a rounded end stands just beside is that end.
                    const Point& corner = region[c];
                    if (snapCorners && Near(corner, At(loop, b.seg->start), kMeet / 2)) continue;
                    if (snapCorners && Near(corner, At(loop, from), kMeet / 2)) {
                        along = corner.edge;
                        continue;
                    }
                    int32_t v = -1 - static_cast<int32_t>(loop.corners.size());
                    loop.corners.push_back({ToFixed(corner.x), ToFixed(corner.y)});
                    Miniseg(loop, from, v, along);
                    from = v;
                    along = corner.edge;
                }
            }
            Miniseg(loop, from, b.seg->start, along);
        }
        if (!points.empty())
            PlacePoints(loop, loopStart, points, SamePoint(first[0].start, first[0].end) ? &first[0] : nullptr);
    }

    // Puts each seg of no length after the first seg of the loop (from
    // loopStart on) that ends at its point; one whose point the loop misses
    // is left out. The leaf's leading seg, if one of them, is turned first.
    void PlacePoints(LeafLoop& loop, size_t loopStart, const std::vector<const TreeSeg*>& points,
                     const TreeSeg* leadPoint) const {
        thread_local std::vector<GlSeg> merged;
        merged.clear();
        size_t leadAt = SIZE_MAX;
        std::vector<bool> used(points.size(), false);
        for (size_t i = loopStart; i < loop.segs.size(); ++i) {
            merged.push_back(loop.segs[i]);
            for (size_t p = 0; p < points.size(); ++p) {
                if (used[p] || !SamePoint(loop, loop.segs[i].end, points[p]->start)) continue;
                used[p] = true;
                if (points[p] == leadPoint) leadAt = merged.size();
                const TreeSeg& z = *points[p];
                merged.push_back({loop.segs[i].end, loop.segs[i].end, z.linedef, z.side, kNoPartner, -1});
            }
        }
        if (leadAt != SIZE_MAX) std::rotate(merged.begin(), merged.begin() + leadAt, merged.end());
        loop.segs.resize(loopStart);
        loop.segs.insert(loop.segs.end(), merged.begin(), merged.end());
    }

    // The partition of the region's edge a seg lies along, if any: the gaps
    // between segs on a partition are minisegs along it.
    int32_t PartitionUnder(const Polygon& region, Point a, Point b) const {
        for (const Point& corner : region) {
            if (corner.edge < 0 || static_cast<size_t>(corner.edge) >= tree.nodes.size()) continue;
            const TreeNode& node = tree.nodes[static_cast<size_t>(corner.edge)];
            double length = std::sqrt(double(node.dx) * node.dx + double(node.dy) * node.dy);
            auto off = [&](Point p) {
                return std::fabs((p.x - node.x) * node.dy - (p.y - node.y) * node.dx) / length;
            };
            if (length > 0 && off(a) <= kMeet && off(b) <= kMeet) return corner.edge;
        }
        return -1;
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
    // divided where the other side's minisegs along that partition end, so
    // that they pair one to one. A subtree's leaves are numbered in one run,
    // so the minisegs a partition may have beside it are one stretch of a
    // list in leaf order.
    void MeetAcrossPartitions(std::vector<GlSeg>& loops, std::vector<TreeLeaf>& leaves, CountHelpers* helpers) {
        struct Mini {
            size_t seg;
            uint32_t leaf;
            Point a, b;
        };
        size_t nodeCount = tree.nodes.size();
        // Partitions on one line share a group: a miniseg along one of them
        // is looked at for each, and only for those.
        std::vector<int32_t> groupOf(nodeCount, -1);
        KeyMap groups(nodeCount);
        int32_t groupCount = 0;
        for (size_t i = 0; i < nodeCount; ++i) {
            const TreeNode& n = tree.nodes[i];
            int64_t a = n.dy, b = -int64_t(n.dx);
            int64_t g =
                static_cast<int64_t>(Gcd(static_cast<uint64_t>(std::llabs(a)), static_cast<uint64_t>(std::llabs(b))));
            if (g == 0) continue;
            // Most partitions run along an axis or are in lowest terms
            // already: no 64-bit division for them.
            if (a == 0)
                b = b < 0 ? -1 : 1;
            else if (b == 0)
                a = a < 0 ? -1 : 1;
            else if (g != 1)
                a /= g, b /= g;
            if (a < 0 || (a == 0 && b < 0)) a = -a, b = -b;
            // The line a*x + b*y = c, hashed; lines that share a hash only
            // look at each other's minisegs, which must still lie along.
            uint64_t key = uint64_t(a) * 0x9E3779B97F4A7C15ull ^ uint64_t(b) * 0xC2B2AE3D27D4EB4Full ^
                           uint64_t(a * n.x + b * n.y) * 0x165667B19E3779F9ull;
            groupOf[i] = groups.FindOrAdd(key, groupCount);
            if (groupOf[i] == groupCount) ++groupCount;
        }
        std::vector<Mini> minis;
        std::vector<int32_t> groupOfMini;
        minis.reserve(loops.size() / 2);
        groupOfMini.reserve(loops.size() / 2);
        for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
            for (int32_t i = 0; i < leaves[leaf].segCount; ++i) {
                size_t at = static_cast<size_t>(leaves[leaf].firstSeg + i);
                const GlSeg& s = loops[at];
                if (s.linedef != kNoLine) continue;
                // One along no partition (a seg's line, the outer box) has no partner to meet.
                int32_t group = s.along >= 0 && size_t(s.along) < nodeCount ? groupOf[size_t(s.along)] : -1;
                if (group < 0) continue;
                groupOfMini.push_back(group);
                minis.push_back({at, uint32_t(leaf), At(s.start), At(s.end)});
            }
        }
        // Each group's minisegs, in leaf order: groupFirst[g] up to groupFirst[g + 1] of inGroup.
        std::vector<size_t> groupFirst(static_cast<size_t>(groupCount) + 1, 0), inGroup(minis.size());
        for (int32_t g : groupOfMini) ++groupFirst[size_t(g) + 1];
        for (size_t g = 0; g < size_t(groupCount); ++g) groupFirst[g + 1] += groupFirst[g];
        {
            std::vector<size_t> fill(groupFirst.begin(), groupFirst.end() - 1);
            for (size_t m = 0; m < minis.size(); ++m) inGroup[fill[size_t(groupOfMini[m])]++] = m;
        }
        std::vector<std::pair<uint32_t, uint32_t>> span(nodeCount);
        auto spanOf = [&](uint32_t child) -> std::pair<uint32_t, uint32_t> {
            if (child & kTreeLeaf) return {child & ~kTreeLeaf, child & ~kTreeLeaf};
            return child < nodeCount ? span[child] : std::pair<uint32_t, uint32_t>{UINT32_MAX, 0};
        };
        struct End {
            double t;
            int32_t vertex;
        };
        for (size_t i = 0; i < nodeCount; ++i) {
            const TreeNode& node = tree.nodes[i];
            auto r = spanOf(node.rightChild), l = spanOf(node.leftChild);
            span[i] = {std::min(r.first, l.first), std::max(r.second, l.second)};
        }
        // Per miniseg divided, the vertices it passes, in order.
        using Divisions = std::vector<std::pair<size_t, std::vector<int32_t>>>;
        // Divides the minisegs along partition i where the other side's end.
        auto meetAlong = [&](size_t i, std::pair<uint32_t, uint32_t> spanI, std::vector<size_t>& candidates,
                             std::vector<End>(&ends)[2], std::vector<std::pair<size_t, int>>& along,
                             Divisions& divisions) {
            const TreeNode& node = tree.nodes[i];
            if (spanI.first > spanI.second || spanI.second >= leaves.size()) return;
            double ux = node.dx, uy = node.dy, length = std::sqrt(ux * ux + uy * uy);
            if (length == 0) return;
            auto t = [&](Point p) { return (p.x - node.x) * ux + (p.y - node.y) * uy; };
            auto off = [&](Point p) { return std::fabs((p.x - node.x) * uy - (p.y - node.y) * ux); };
            double reach = kMeet * length;
            ends[0].clear();
            ends[1].clear();
            along.clear();
            candidates.clear();
            if (groupOf[i] >= 0) {
                // A group's minisegs stand in leaf order: the subtree's are one stretch.
                auto begin = inGroup.begin() + static_cast<std::ptrdiff_t>(groupFirst[size_t(groupOf[i])]);
                auto end = inGroup.begin() + static_cast<std::ptrdiff_t>(groupFirst[size_t(groupOf[i]) + 1]);
                auto first = std::lower_bound(begin, end, spanI.first,
                                              [&](size_t m, uint32_t leaf) { return minis[m].leaf < leaf; });
                for (auto m = first; m != end && minis[*m].leaf <= spanI.second; ++m) candidates.push_back(*m);
            }
            for (size_t m : candidates) {
                const Mini& mini = minis[m];
                if (off(mini.a) > reach || off(mini.b) > reach) continue;
                // 0: the way the partition runs (its right side's), 1: against it.
                int f = t(mini.b) > t(mini.a) ? 0 : 1;
                along.push_back({m, f});
                const GlSeg& s = loops[mini.seg];
                ends[f].push_back({t(mini.a), s.start});
                ends[f].push_back({t(mini.b), s.end});
            }
            if (ends[0].empty() || ends[1].empty()) return;
            for (auto& e : ends) std::sort(e.begin(), e.end(), [](const End& x, const End& y) { return x.t < y.t; });
            double margin = kOnLine * length;
            for (auto [m, f] : along) {
                const Mini& mini = minis[m];
                const GlSeg& s = loops[mini.seg];
                double t0 = t(mini.a), t1 = t(mini.b);
                const std::vector<End>& other = ends[1 - f];
                double low = std::min(t0, t1) + margin, high = std::max(t0, t1) - margin;
                auto first =
                    std::lower_bound(other.begin(), other.end(), low, [](const End& e, double v) { return e.t < v; });
                auto last = std::upper_bound(other.begin(), other.end(), high,
                                             [](double v, const End& e) { return v < e.t; });
                if (first >= last) continue;
                std::vector<int32_t> passed;
                int32_t from = s.start;
                auto step = [&](const End& e) {
                    if (SamePoint(from, e.vertex) || SamePoint(e.vertex, s.end)) return;
                    passed.push_back(e.vertex);
                    from = e.vertex;
                };
                if (f == 0)
                    for (auto e = first; e < last; ++e) step(*e);
                else
                    for (auto e = last; e > first; --e) step(*(e - 1));
                if (!passed.empty()) divisions.push_back({m, std::move(passed)});
            }
        };
        // The partitions from `begin` to `end`, each on its own.
        auto meet = [&](size_t begin, size_t end, Divisions& divisions) {
            std::vector<size_t> candidates;
            std::vector<End> ends[2];
            std::vector<std::pair<size_t, int>> along; // mini, facing
            for (size_t i = begin; i < end; ++i) meetAlong(i, span[i], candidates, ends, along, divisions);
        };
        Divisions divisions;
        // Side by side where helpers are lent, the divisions then taken in
        // partition order, as one thread finds them.
        constexpr size_t kNodesATask = 512;
        size_t tasks = (nodeCount + kNodesATask - 1) / kNodesATask;
        std::vector<Divisions> parts(helpers && tasks > 1 ? tasks : 0);
        auto part = [&](size_t k) { meet(k * kNodesATask, std::min(nodeCount, (k + 1) * kNodesATask), parts[k]); };
        if (!parts.empty() && helpers->ForEach(tasks, part)) {
            for (Divisions& found : parts)
                for (auto& division : found) divisions.push_back(std::move(division));
        } else {
            meet(0, nodeCount, divisions);
        }
        // The loops copied once, the divided minisegs in pieces.
        if (divisions.empty()) return;
        std::sort(divisions.begin(), divisions.end(),
                  [&](const auto& x, const auto& y) { return minis[x.first].seg < minis[y.first].seg; });
        std::vector<GlSeg> rebuilt;
        rebuilt.reserve(loops.size() + loops.size() / 4);
        // In the order the loops stand, so that the divisions come in turn.
        std::vector<uint32_t> order(leaves.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
        auto before = [&](uint32_t x, uint32_t y) { return leaves[x].firstSeg < leaves[y].firstSeg; };
        // They stand in leaf order already, unless a caller numbered them otherwise.
        if (!std::is_sorted(order.begin(), order.end(), before)) std::stable_sort(order.begin(), order.end(), before);
        size_t d = 0;
        for (uint32_t number : order) {
            TreeLeaf& leaf = leaves[number];
            size_t begin = rebuilt.size();
            for (int32_t i = 0; i < leaf.segCount; ++i) {
                size_t at = static_cast<size_t>(leaf.firstSeg + i);
                const GlSeg& s = loops[at];
                while (d < divisions.size() && minis[divisions[d].first].seg < at) ++d;
                if (d >= divisions.size() || minis[divisions[d].first].seg != at) {
                    rebuilt.push_back(s);
                    continue;
                }
                int32_t from = s.start;
                for (int32_t v : divisions[d].second) {
                    rebuilt.push_back({from, v, kNoLine, 0, kNoPartner, s.along});
                    from = v;
                }
                rebuilt.push_back({from, s.end, kNoLine, 0, kNoPartner, s.along});
            }
            leaf = {static_cast<int32_t>(begin), static_cast<int32_t>(rebuilt.size() - begin)};
        }
        loops.swap(rebuilt);
    }

    void PairPartners() {
        KeyMap byEnds(gl.segs.size());
        for (size_t i = 0; i < gl.segs.size(); ++i)
            byEnds.FindOrAdd(PointKey(gl.segs[i].start, gl.segs[i].end), static_cast<int32_t>(i));
        for (size_t i = 0; i < gl.segs.size(); ++i) {
            GlSeg& s = gl.segs[i];
            if (s.partner != kNoPartner) continue;
            int32_t found = byEnds.Find(PointKey(s.end, s.start));
            if (found < 0) continue;
            GlSeg& other = gl.segs[static_cast<size_t>(found)];
            // Minisegs pair with minisegs, a linedef's sides with each other.
            bool fits = other.partner == kNoPartner && other.linedef == s.linedef &&
                        (s.linedef == kNoLine || other.side != s.side);
            if (!fits) continue;
            s.partner = found;
            other.partner = static_cast<int32_t>(i);
        }
    }

    const BuiltTree& tree;
    GlTree& gl;
    VertexTable vertices;
};

WadBox LoopBox(const GlTree& gl, const TreeLeaf& leaf) {
    int64_t left = INT64_MAX, right = INT64_MIN, bottom = INT64_MAX, top = INT64_MIN;
    for (int32_t i = 0; i < leaf.segCount; ++i) {
        const GlVertex& v = gl.vertices[static_cast<size_t>(gl.segs[static_cast<size_t>(leaf.firstSeg + i)].start)];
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

WadBox Union(const WadBox& a, const WadBox& b) {
    return {std::max(a.top, b.top), std::min(a.bottom, b.bottom), std::min(a.left, b.left),
            std::max(a.right, b.right)};
}

} // namespace

void FitGlBoxes(GlTree& gl) {
    std::vector<WadBox> leafBoxes;
    leafBoxes.reserve(gl.leaves.size());
    for (const TreeLeaf& leaf : gl.leaves) leafBoxes.push_back(LoopBox(gl, leaf));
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

int32_t ToFixed(double v) {
    double f = std::round(v * 65536.0);
    f = std::clamp(f, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(f);
}

int32_t GlTree::MinisegCount() const {
    return static_cast<int32_t>(
        std::count_if(segs.begin(), segs.end(), [](const GlSeg& s) { return s.linedef == kNoLine; }));
}

GlTree BuildGlTree(const BuiltTree& tree, CountHelpers* helpers, bool fitBoxes) {
    GlTree gl;
    GlBuild(tree, gl).Run(helpers, fitBoxes);
    return gl;
}

} // namespace quorbit
