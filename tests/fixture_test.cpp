// The test WAD writer itself: what later tests build on.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/fixtures/wad_builder.h"

using namespace fixture;

TEST(Fixture, BuildsLumpsFromTwelveAndDirectoryAtEnd) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    Bytes wad = WadBuilder().Level("MAP01", room).Lump("EXTRA", {1, 2, 3}).Build();
    ASSERT_EQ(LumpCountOf(wad), 12u);
    EXPECT_EQ(0, std::memcmp(wad.data(), "PWAD", 4));
    size_t dir = static_cast<size_t>(DirectoryOffsetOf(wad));
    EXPECT_EQ(wad.size(), dir + 12 * 16);
    WadDirEntry first;
    std::memcpy(&first, wad.data() + dir, 16);
    EXPECT_EQ(first.offset, 12);
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(room.lineDefs.size(), 4u);
    EXPECT_EQ(room.vertices.size(), 4u);
}
