// The archive chain: search order, the shared result slot, removal.
#include <gtest/gtest.h>

#include <memory>

#include "tests/fixtures/files.h"
#include "wad/chain.h"

using namespace fixture;

namespace {

// Hands back a bare pointer. The tests free only an archive they have taken out of a chain; one
// still held when a test ends is left to the chain.
WadArchive* Open(const TempDir& dir, const std::string& file, const Bytes& wad) {
    WriteFile(dir.File(file), wad);
    auto* a = new WadArchive(dir.File(file).c_str());
    EXPECT_TRUE(a->IsValid());
    return a;
}

} // namespace

TEST(WadChain, EmptyChainFindsNothing) {
    WadChain chain;
    EXPECT_EQ(chain.FindLump("E1M1"), nullptr);
    chain.Clear();
    EXPECT_FALSE(chain.Contains(nullptr));
}

TEST(WadChain, NewestArchiveWinsWithItsLowestEntry) {
    TempDir dir;
    WadChain chain;
    WadArchive* older = Open(dir, "OLD.WAD", WadBuilder().Marker("E1M1").Lump("ONLYOLD", {1}).Build());
    // X takes entry 0, so the doubled E1M1 sits at entries 1 and 2, and the search must return
    // entry 1, the lower one.
    WadArchive* newer = Open(dir, "NEW.WAD", WadBuilder().Lump("X", {}).Marker("E1M1").Marker("E1M1").Build());
    chain.AddArchive(older);
    chain.AddArchive(newer);
    EXPECT_TRUE(chain.Contains(older));
    EXPECT_TRUE(chain.Contains(newer));

    const LumpLocation* found = chain.FindLump("E1M1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->archive, newer);
    EXPECT_EQ(found->entry, &newer->Directory()[1]);

    // A failed search leaves the shared slot as the last success left it.
    EXPECT_EQ(chain.FindLump("NOWHERE"), nullptr);
    EXPECT_EQ(found->archive, newer);
    EXPECT_EQ(found->entry, &newer->Directory()[1]);

    found = chain.FindLump("ONLYOLD");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->archive, older);
}

TEST(WadChain, RemovedArchiveGoesBackToTheCaller) {
    TempDir dir;
    WadChain chain;
    WadArchive* older = Open(dir, "OLD.WAD", WadBuilder().Marker("E1M1").Build());
    WadArchive* newer = Open(dir, "NEW.WAD", WadBuilder().Marker("E1M1").Build());
    chain.AddArchive(older);
    chain.AddArchive(newer);

    chain.RemoveArchive(newer);
    // Takes over the archive only once the chain has let go of it. Being declared after the chain,
    // it is destroyed first, so the chain must not hold the pointer by then. Until then the
    // address stays good for the Contains and RemoveArchive calls below.
    std::unique_ptr<WadArchive> removed(newer);
    EXPECT_FALSE(chain.Contains(newer));
    EXPECT_TRUE(chain.Contains(older));
    const LumpLocation* found = chain.FindLump("E1M1");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->archive, older);
    EXPECT_NE(removed->FindEntry("E1M1"), nullptr);

    // Removing what the chain does not hold changes nothing.
    chain.RemoveArchive(newer);
    EXPECT_TRUE(chain.Contains(older));
    // From here on the test uses older only as an address to compare and never reads through it.
    chain.Clear();
    EXPECT_FALSE(chain.Contains(older));
    EXPECT_EQ(chain.FindLump("E1M1"), nullptr);
    chain.RemoveArchive(newer);
}
