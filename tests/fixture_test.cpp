// The test fixtures themselves, the WAD writer and the hash: what later tests build on.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/fixtures/sha256.h"
#include "tests/fixtures/wad_builder.h"

using namespace fixture;

// The twelve lumps are the level's marker, its ten standard lumps and EXTRA; the count is asserted
// first because the directory arithmetic below relies on it.
TEST(Fixture, BuildsLumpsFromTwelveAndDirectoryAtEnd) {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    Bytes wad = WadBuilder().Level("MAP01", room).Lump("EXTRA", {1, 2, 3}).Build();
    ASSERT_EQ(LumpCountOf(wad), 12u);
    EXPECT_EQ(0, std::memcmp(wad.data(), "PWAD", 4));
    size_t dir = static_cast<size_t>(DirectoryOffsetOf(wad));
    // Twelve 16-byte entries, 192 bytes, run exactly to the end of the file, so nothing follows
    // the directory.
    EXPECT_EQ(wad.size(), dir + 12 * 16);
    WadDirEntry first;
    std::memcpy(&first, wad.data() + dir, 16);
    // The marker is empty, yet its offset points just past the 12-byte header, where lump data
    // starts.
    EXPECT_EQ(first.offset, 12);
    EXPECT_EQ(first.size, 0u);
    EXPECT_EQ(room.lineDefs.size(), 4u);
    EXPECT_EQ(room.vertices.size(), 4u);
}

TEST(Fixture, Sha256MatchesTheStandardVectors) {
    // Empty, one block, a tail that forces a second padding block, many blocks.
    struct Row {
        std::string text;
        const char* digest;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The 56-byte text needs 9 more bytes of padding, 65 in all, hence a second block. A failure
    // shows the length, which tells the rows apart.
    for (const Row& r : rows) EXPECT_EQ(Sha256Hex(r.text.data(), r.text.size()), r.digest) << r.text.size();
}
