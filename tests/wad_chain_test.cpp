// The archive chain: search order, results of their own, removal.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "tests/fixtures/files.h"
#include "wad/chain.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Returns a bare pointer because the chain takes the archive over in AddArchive. A caller that
// gets it back through RemoveArchive has to free it.
WadArchive* Open(const TempDir& dir, const std::string& file, const Bytes& wad) {
    WriteFile(dir.File(file), wad);
    auto* a = new WadArchive(dir.File(file).c_str());
    EXPECT_TRUE(a->IsValid());
    return a;
}

} // namespace

TEST(WadChain, EmptyChainFindsNothing) {
    WadChain chain;
    EXPECT_FALSE(chain.FindLump("E1M1"));
    // Clearing a chain that holds nothing must be harmless.
    chain.Clear();
    EXPECT_FALSE(chain.Contains(nullptr));
}

TEST(WadChain, NewestArchiveWinsWithItsLowestEntry) {
    TempDir dir;
    WadChain chain;
    WadArchive* older = Open(dir, "OLD.WAD", WadBuilder().Marker("E1M1").Lump("ONLYOLD", {1}).Build());
    // E1M1 stands at 1 and 2 here and at 0 in the older file. The expected answer is entry 1 of
    // the newer archive: archive order decides first, then the lowest position.
    WadArchive* newer = Open(dir, "NEW.WAD", WadBuilder().Lump("X", {}).Marker("E1M1").Marker("E1M1").Build());
    chain.AddArchive(older);
    chain.AddArchive(newer);
    EXPECT_TRUE(chain.Contains(older));
    EXPECT_TRUE(chain.Contains(newer));

    std::optional<LumpLocation> found = chain.FindLump("E1M1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->archive, newer);
    EXPECT_EQ(found->entry, &newer->Directory()[1]);

    // Each search's result is its own: later ones, found or not, leave it.
    EXPECT_FALSE(chain.FindLump("NOWHERE"));
    // The newer archive has no such lump, so the search goes on to the older one.
    std::optional<LumpLocation> old = chain.FindLump("ONLYOLD");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->archive, older);
    EXPECT_EQ(found->archive, newer);
    EXPECT_EQ(found->entry, &newer->Directory()[1]);
}

TEST(WadChain, RemovedArchiveGoesBackToTheCaller) {
    TempDir dir;
    WadChain chain;
    WadArchive* older = Open(dir, "OLD.WAD", WadBuilder().Marker("E1M1").Build());
    WadArchive* newer = Open(dir, "NEW.WAD", WadBuilder().Marker("E1M1").Build());
    chain.AddArchive(older);
    chain.AddArchive(newer);

    chain.RemoveArchive(newer);
    // Removal hands ownership back, so the test holds the archive from here on. It must stay alive
    // for the searches and repeated removals below.
    std::unique_ptr<WadArchive> removed(newer);
    EXPECT_FALSE(chain.Contains(newer));
    EXPECT_TRUE(chain.Contains(older));
    std::optional<LumpLocation> found = chain.FindLump("E1M1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->archive, older);
    // The removed archive still works by itself; removal does not close it.
    EXPECT_NE(removed->FindEntry("E1M1"), nullptr);

    // Removing what the chain does not hold changes nothing.
    chain.RemoveArchive(newer);
    EXPECT_TRUE(chain.Contains(older));
    chain.Clear();
    EXPECT_FALSE(chain.Contains(older));
    EXPECT_FALSE(chain.FindLump("E1M1"));
    // Removing from a cleared chain must be harmless too.
    chain.RemoveArchive(newer);
}
