// The extended node writer: the XNOD layout byte for byte, directions scaled into 16 bits, and ZNOD.
#include <gtest/gtest.h>

#include "formats/extended_nodes.h"
#include "tests/fixtures/extended_check.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Four original vertices and one new one at (32, -16); two subsectors of two
// and one segs; one node on the line x = 32, pointing north.
ExtendedLevel TinyLevel() {
    ExtendedLevel level;
    level.originalVertexCount = 4;
    level.newVertices = {{32, -16}};
    level.subsectorSegs = {2, 1};
    level.segs = {{0, 4, 1, 0}, {4, 1, 1, 0}, {2, 3, 2, 1}};
    level.nodes = {{32, 0, 0, 64, {64, 0, 32, 64}, {64, 0, 0, 32}, kExtendedLeaf | 0, kExtendedLeaf | 1}};
    return level;
}

} // namespace

TEST(ExtendedNodes, XnodLayoutIsExact) {
    const Bytes expected = {
        'X', 'N', 'O', 'D',  4,  0, 0,    0,             // original vertices
        1,   0,   0,   0,                                // new vertices
        0,   0,   32,  0,    0,  0, 0xF0, 0xFF,          // (32, -16) in 16.16
        2,   0,   0,   0,                                // subsectors
        2,   0,   0,   0,    1,  0, 0,    0,             // their seg counts
        3,   0,   0,   0,                                // segs
        0,   0,   0,   0,    4,  0, 0,    0,    1, 0, 0, // 0 -> 4, linedef 1, side 0
        4,   0,   0,   0,    1,  0, 0,    0,    1, 0, 0, // 4 -> 1, linedef 1, side 0
        2,   0,   0,   0,    3,  0, 0,    0,    2, 0, 1, // 2 -> 3, linedef 2, side 1
        1,   0,   0,   0,                                // nodes
        32,  0,   0,   0,    0,  0, 64,   0,             // x, y, dx, dy
        64,  0,   0,   0,    32, 0, 64,   0,             // right box: top, bottom, left, right
        64,  0,   0,   0,    0,  0, 32,   0,             // left box
        0,   0,   0,   0x80, 1,  0, 0,    0x80,          // subsectors 0 and 1
    };
    EXPECT_EQ(WriteXnod(TinyLevel()), expected);
}

TEST(ExtendedNodes, DirectionsBeyondSixteenBitsAreScaledAlongTheLine) {
    struct Case {
        int32_t dx, dy, wantX, wantY;
    } cases[] = {
        {100, -200, 100, -200},         {-32768, 32767, -32768, 32767}, // fits as it is
        {40000, 20000, 32766, 16383},                                   // a whole multiple of (2, 1)
        {-65535, 0, -32767, 0},         {65535, 3, 21845, 1},           // (21845, 1) itself is the line
        {65535, 2, 32767, 1},                                           // no multiple fits: the nearer part rounded
        {-50001, 30001, -32767, 19660}, {1, -40000, 1, -32767},         // 0.82 rounds to 1
    };
    for (const Case& c : cases) {
        int32_t dx = c.dx, dy = c.dy;
        ScaleDirection(&dx, &dy);
        EXPECT_EQ(dx, c.wantX) << c.dx << "," << c.dy;
        EXPECT_EQ(dy, c.wantY) << c.dx << "," << c.dy;
    }

    ExtendedLevel level = TinyLevel();
    level.nodes[0].dx = 40000;
    level.nodes[0].dy = -20000;
    Bytes bytes = WriteXnod(level);
    ExtendedLump read;
    ASSERT_EQ(ReadExtended(bytes, &read), "");
    EXPECT_EQ(read.nodes[0].dx, 32766);
    EXPECT_EQ(read.nodes[0].dy, -16383);
}

TEST(ExtendedNodes, ZnodInflatesToTheXnodBytes) {
    ExtendedLevel level = TinyLevel();
    // Enough records that the compression has something to do.
    for (uint32_t i = 0; i < 2000; ++i) {
        level.newVertices.push_back({static_cast<int16_t>(i), static_cast<int16_t>(-static_cast<int>(i))});
        level.segs.push_back({i, i + 1, static_cast<uint16_t>(i % 7), static_cast<uint8_t>(i & 1)});
    }
    level.subsectorSegs[1] += 2000;
    Bytes xnod = WriteXnod(level);
    Bytes znod = WriteZnod(level);
    ASSERT_EQ(Bytes(znod.begin(), znod.begin() + 4), (Bytes{'Z', 'N', 'O', 'D'}));
    EXPECT_LT(znod.size(), xnod.size());
    EXPECT_EQ(InflateZnod(znod), xnod);
    EXPECT_EQ(CompressXnod(xnod), znod);

    ExtendedLump fromXnod, fromZnod;
    ASSERT_EQ(ReadExtended(xnod, &fromXnod), "");
    ASSERT_EQ(ReadExtended(znod, &fromZnod), "");
    EXPECT_EQ(fromZnod.segs.size(), 2003u);
    ASSERT_EQ(fromZnod.newVertices.size(), 2001u);
    EXPECT_EQ(fromZnod.newVertices[2000], (std::pair<int32_t, int32_t>{1999 << 16, -1999 * 65536}));

    // A stream cut short, or with bytes after it, is not read as whole.
    Bytes cut(znod.begin(), znod.end() - 5);
    EXPECT_EQ(ReadExtended(cut, &fromZnod), "the ZNOD stream does not inflate whole");
    Bytes trailing = xnod;
    trailing.push_back(0);
    EXPECT_EQ(ReadExtended(trailing, &fromXnod), "1 bytes follow the nodes");
}
