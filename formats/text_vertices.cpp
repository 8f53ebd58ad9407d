// Exact vertices for the GL nodes of a level in text form.
#include "formats/text_vertices.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "formats/key_map.h"

namespace quorbit {

namespace {

// The point of the segment from a to b nearest p.
GlVertex Nearest(const TextVertex& a, const TextVertex& b, const GlVertex& p) {
    double px = p.x / 65536.0, py = p.y / 65536.0;
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return {ToFixed(a.x + t * dx), ToFixed(a.y + t * dy)};
}

// Where each seg end goes: a linedef's own vertex stays its own; any other
// vertex a seg of the linedef reaches is placed on the linedef's exact line,
// once per vertex and linedef. The first linedef to reach a vertex the
// divisions added moves it; another one gets a vertex of its own there.
class ExactPlaces {
public:
    ExactPlaces(GlTree& gl, int32_t own, const Level& level)
        : gl(gl),
          own(own),
          level(level),
          builderPlaces(gl.vertices),
          claimed(static_cast<size_t>(std::max(0, gl.treeVertexCount - own)), false),
          placed(claimed.size() * 2) {}

    int32_t On(int32_t vertex, int32_t linedef) {
        const WadLineDef& line = level.LineDefs()[linedef];
        if (vertex < own && (vertex == line.start || vertex == line.end)) return vertex;
        uint64_t key = (uint64_t(uint32_t(vertex)) << 32) | uint32_t(linedef);
        int32_t found = placed.Find(key);
        if (found >= 0) return found;
        const std::vector<TextVertex>& exact = level.textVertices;
        GlVertex at = Nearest(exact[line.start], exact[line.end], builderPlaces[static_cast<size_t>(vertex)]);
        int32_t id = vertex;
        size_t added = static_cast<size_t>(vertex - own);
        if (vertex >= own && vertex < gl.treeVertexCount && !claimed[added]) {
            claimed[added] = true;
            gl.vertices[static_cast<size_t>(vertex)] = at;
        } else {
            id = static_cast<int32_t>(gl.vertices.size());
            gl.vertices.push_back(at);
        }
        placed.FindOrAdd(key, id);
        return id;
    }

    // A real seg's exact start, and its end into `end`. A linedef the grid
    // made a point runs from one of its ends to the other.
    void Place(GlSeg& seg, int32_t* end) {
        const WadLineDef& line = level.LineDefs()[seg.linedef];
        const GlVertex &a = builderPlaces[line.start], &b = builderPlaces[line.end];
        if (a.x == b.x && a.y == b.y) {
            seg.start = seg.side == 0 ? line.start : line.end;
            *end = seg.side == 0 ? line.end : line.start;
            return;
        }
        int32_t from = On(seg.start, seg.linedef);
        *end = On(seg.end, seg.linedef);
        seg.start = from;
    }

private:
    GlTree& gl;
    int32_t own;
    const Level& level;
    const std::vector<GlVertex> builderPlaces; // where the build put each vertex
    std::vector<bool> claimed;
    KeyMap placed;
};

bool Real(const GlSeg& seg) { return seg.linedef != kNoLine; }

// A partnership whose two segs no longer run one stretch is dropped.
void UnpairStrayPartners(GlTree& gl) {
    auto same = [&](int32_t a, int32_t b) {
        const GlVertex &p = gl.vertices[static_cast<size_t>(a)], &q = gl.vertices[static_cast<size_t>(b)];
        return p.x == q.x && p.y == q.y;
    };
    for (GlSeg& seg : gl.segs) {
        if (seg.partner == kNoPartner) continue;
        GlSeg& other = gl.segs[static_cast<size_t>(seg.partner)];
        if (same(seg.start, other.end) && same(seg.end, other.start)) continue;
        other.partner = kNoPartner;
        seg.partner = kNoPartner;
    }
}

} // namespace

void MoveOntoTextVertices(GlTree& gl, int32_t originalVertexCount, const Level& level) {
    const std::vector<TextVertex>& exact = level.textVertices;
    const int32_t own = std::min<int32_t>(originalVertexCount, static_cast<int32_t>(exact.size()));
    ExactPlaces places(gl, own, level);
    std::vector<GlSeg> segs;
    segs.reserve(gl.segs.size() + gl.segs.size() / 8);
    std::vector<int32_t> renumbered(gl.segs.size(), kNoPartner);
    std::vector<int32_t> ends;
    for (TreeLeaf& leaf : gl.leaves) {
        const size_t first = static_cast<size_t>(leaf.firstSeg), count = static_cast<size_t>(leaf.segCount);
        const size_t start = segs.size();
        // Worked on where it stands: the old list goes once the new one is made.
        GlSeg* loop = gl.segs.data() + first;
        ends.resize(count); // read only where a real seg wrote it
        for (size_t i = 0; i < count; ++i)
            if (Real(loop[i])) places.Place(loop[i], &ends[i]);
        // Round the loop: a seg ends where the next one starts. Between two
        // real segs whose exact ends part, a miniseg closes the gap; a
        // miniseg after a real seg starts where that one ends. A leaf of one
        // seg (a linedef the grid made a point) stays one.
        for (size_t i = 0; i < count; ++i) {
            renumbered[first + i] = static_cast<int32_t>(segs.size());
            segs.push_back(loop[i]);
            if (!Real(loop[i])) continue;
            GlSeg& next = i + 1 < count ? loop[i + 1] : segs[start];
            if (!Real(next))
                next.start = ends[i];
            else if (next.start != ends[i] && count > 1)
                segs.push_back({ends[i], next.start, kNoLine, 0, kNoPartner, -1});
        }
        for (size_t i = start; i < segs.size(); ++i) segs[i].end = segs[i + 1 < segs.size() ? i + 1 : start].start;
        leaf.firstSeg = static_cast<int32_t>(start);
        leaf.segCount = static_cast<int32_t>(segs.size() - start);
    }
    for (GlSeg& seg : segs)
        if (seg.partner != kNoPartner) seg.partner = renumbered[static_cast<size_t>(seg.partner)];
    gl.segs = std::move(segs);
    for (int32_t i = 0; i < own; ++i)
        gl.vertices[static_cast<size_t>(i)] = {exact[static_cast<size_t>(i)].fixedX,
                                               exact[static_cast<size_t>(i)].fixedY};
    UnpairStrayPartners(gl);
    // The exact vertices lie up to a unit or so off the grid's, outside the
    // boxes fitted there.
    FitGlBoxes(gl);
}

} // namespace quorbit
