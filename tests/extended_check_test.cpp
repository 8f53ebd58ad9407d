// The independent check of extended nodes: sound trees pass, damaged ones are caught.
#include <gtest/gtest.h>

#include <functional>

#include "formats/extended_nodes.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/extended_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

// A vanilla build restated in the extended records, widened field by field.
ExtendedLevel Widened(const Level& level, const BuiltLumps& built) {
    // Relies on the build keeping the level's own vertices first and in order. Everything from
    // level.vertexCount on is then new, and the seg vertex numbers stay valid without renumbering:
    // with 8 own vertices, number 9 is newVertices[1].
    ExtendedLevel x;
    x.originalVertexCount = level.vertexCount;
    x.newVertices.assign(built.vertexes.begin() + level.vertexCount, built.vertexes.end());
    for (const WadSubsector& s : built.subsectors) x.subsectorSegs.push_back(static_cast<uint32_t>(s.segCount));
    // The casts to uint16_t take the 16 bits as unsigned, so a number with its top bit set is not
    // sign-extended when it goes into a wider field.
    for (const WadSeg& s : built.segs)
        x.segs.push_back({static_cast<uint16_t>(s.start), static_cast<uint16_t>(s.end),
                          static_cast<uint16_t>(s.linedef), static_cast<uint8_t>(s.side)});
    // The subsector flag moves from bit 15 to the top bit of the 32-bit child: 0x8005 becomes
    // kExtendedLeaf | 5, while node number 5 stays 5.
    auto child = [](uint16_t c) { return c & 0x8000 ? kExtendedLeaf | (c & 0x7FFFu) : uint32_t{c}; };
    for (const WadNode& n : built.nodes)
        x.nodes.push_back({n.x, n.y, n.dx, n.dy, n.rightBox, n.leftBox, child(n.rightChild), child(n.leftChild)});
    return x;
}

// The other half of the split made in Widened: the vertices before level.vertexCount, as the bytes
// of a VERTEXES lump. The build must hold at least that many.
Bytes OriginalVertexes(const Level& level, const BuiltLumps& built) {
    std::vector<WadVertex> own(built.vertexes.begin(), built.vertexes.begin() + level.vertexCount);
    return ToBytes(own);
}

} // namespace

TEST(ExtendedCheck, SoundTreesPass) {
    // The hall needs no outside file, so at least one tree is checked wherever the test runs.
    std::vector<std::pair<std::string, LevelLumps>> levels = {{"hall", MakeLumps(MakeHall(12, 3))}};
    std::string shared = SharedWad("freedoom2.wad");
    if (!shared.empty()) {
        OpenedWad wad(shared);
        for (int map : {1, 12, 20}) levels.push_back({MapName(map), GeometryOf(wad.Archive(), MapName(map).c_str())});
    }
    for (const auto& [name, lumps] : levels) {
        SCOPED_TRACE(name);
        auto level = LevelFromLumps(lumps);
        BuiltLumps built = BuildAndExport(*level);
        ExtendedLevel x = Widened(*level, built);
        // The same tree goes through both writers, so a fault reported for only one of them points
        // at the format and not at the build.
        EXPECT_EQ(FirstExtendedFault(*level, OriginalVertexes(*level, built), WriteXnod(x)), "");
        EXPECT_EQ(FirstExtendedFault(*level, OriginalVertexes(*level, built), WriteZnod(x)), "");
    }
    // Skipping only after the loop keeps the hall's result: a failure recorded there still fails
    // the test.
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available; only the synthetic hall was checked";
}

TEST(ExtendedCheck, DamagedTreesAreCaught) {
    auto level = LevelFromSketch(MakeHall(4, 5));
    BuiltLumps built = BuildAndExport(*level);
    const ExtendedLevel sound = Widened(*level, built);
    const Bytes vertexes = OriginalVertexes(*level, built);
    // Without this baseline a checker that rejects everything would pass all the cases below.
    ASSERT_EQ(FirstExtendedFault(*level, vertexes, WriteXnod(sound)), "");
    ASSERT_GT(sound.newVertices.size(), 0u);

    struct Case {
        const char* what;
        std::function<void(ExtendedLevel&)> damage;
    } cases[] = {
        {"children swapped",
         [](ExtendedLevel& x) { std::swap(x.nodes.back().rightChild, x.nodes.back().leftChild); }},
        {"a subsector reached twice", [](ExtendedLevel& x) { x.nodes[0].leftChild = x.nodes[0].rightChild; }},
        {"child out of range", [](ExtendedLevel& x) { x.nodes.back().leftChild = kExtendedLeaf | 100000; }},
        {"root not last", [](ExtendedLevel& x) { std::swap(x.nodes.front(), x.nodes.back()); }},
        {"seg moved off its linedef",
         [](ExtendedLevel& x) { x.segs[3].linedef = static_cast<uint16_t>(x.segs[3].linedef + 1); }},
        {"seg on a side its linedef lacks", [](ExtendedLevel& x) { x.segs[0].side = 2; }},
        {"seg reversed", [](ExtendedLevel& x) { std::swap(x.segs[5].start, x.segs[5].end); }},
        {"seg missing",
         [](ExtendedLevel& x) {
             // The seg and its count go together, so the counts still add up to the number of segs
             // and the gap must be noticed some other way. The next case breaks the sum itself.
             x.segs.pop_back();
             --x.subsectorSegs.back();
         }},
        {"subsectors take up too few segs", [](ExtendedLevel& x) { --x.subsectorSegs[0]; }},
        {"new vertex moved",
         [](ExtendedLevel& x) { x.newVertices[0].x = static_cast<int16_t>(x.newVertices[0].x + 9); }},
        {"original count wrong", [](ExtendedLevel& x) { ++x.originalVertexCount; }},
        {"box too small",
         [](ExtendedLevel& x) {
             x.nodes.back().rightBox = {0, 0, 0, 0};
         }},
        {"partition turned round",
         [](ExtendedLevel& x) {
             // Negating both parts keeps the same line but exchanges its right and left, so the
             // root's children end up on the wrong sides.
             x.nodes.back().dx = -x.nodes.back().dx;
             x.nodes.back().dy = -x.nodes.back().dy;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that damage does not pile up and hide a kind the checker
        // misses.
        ExtendedLevel damaged = sound;
        c.damage(damaged);
        // Any message counts as caught; which fault is named first is left open.
        EXPECT_NE(FirstExtendedFault(*level, vertexes, WriteXnod(damaged)), "");
    }
}
