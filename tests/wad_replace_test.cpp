// Offering new lump bytes: what is recorded and what is dropped.
#include <gtest/gtest.h>

#include "tests/fixtures/files.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

// An offer is recorded if its size or its bytes differ from what the lump holds now. The return
// value tells the caller which happened.
TEST(WadReplace, RecordsOnlyBytesThatDiffer) {
    const Bytes stored = {10, 20, 30, 40};
    const struct {
        const char* what;
        const char* lump;
        Bytes offered;
        bool recorded;
    } cases[] = {
        {"same size, same bytes", "NODES", stored, false},
        {"same size, one byte different", "NODES", {10, 20, 31, 40}, true},
        {"other size", "NODES", {10, 20, 30}, true},
        {"larger", "NODES", {10, 20, 30, 40, 50}, true},
        {"empty for an empty lump", "MAP01", {}, false},
        {"bytes for an empty lump", "MAP01", {1}, true},
    };
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Marker("MAP01").Lump("NODES", stored).Build());
    const Bytes original = ReadFile(dir.File("T.WAD"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WadArchive a(dir.File("T.WAD").c_str());
        ASSERT_TRUE(a.IsValid());
        const WadDirEntry* e = a.FindEntry(c.lump);
        // ReplaceLump changes the entry in place, so its old values are copied first for the
        // comparison below.
        const WadDirEntry before = *e;
        EXPECT_EQ(a.ReplaceLump(e, static_cast<uint32_t>(c.offered.size()), ToLump(c.offered)), c.recorded);
        if (c.recorded) {
            // An offset of -1 marks an entry whose bytes are held in memory and have no place in
            // the file yet.
            EXPECT_EQ(e->offset, -1);
            EXPECT_EQ(e->size, c.offered.size());
            // Reads see the recorded bytes; the file waits for the save.
            uint32_t size = 0;
            LumpBuffer now = a.ReadLump(e, &size);
            EXPECT_EQ(Bytes(now.get(), now.get() + size), c.offered);
        } else {
            EXPECT_EQ(e->offset, before.offset);
            EXPECT_EQ(e->size, before.size);
        }
        // Recording must not touch the file; that is left to Save.
        EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
    }
}

TEST(WadReplace, RefusesEntriesOfNoOrAnotherArchive) {
    TempDir dir;
    WriteFile(dir.File("A.WAD"), WadBuilder().Lump("NODES", {1}).Build());
    WriteFile(dir.File("B.WAD"), WadBuilder().Lump("NODES", {1}).Build());
    WadArchive a(dir.File("A.WAD").c_str());
    WadArchive b(dir.File("B.WAD").c_str());
    EXPECT_FALSE(a.ReplaceLump(nullptr, 1, ToLump({2})));
    // The entry has the same name and contents as the archive's own, so it can be told apart only
    // by belonging to another directory.
    EXPECT_FALSE(a.ReplaceLump(b.FindEntry("NODES"), 1, ToLump({2})));
    // Offset 12, just after the header, shows that the other archive's entry was not marked as
    // pending.
    EXPECT_EQ(b.FindEntry("NODES")->offset, 12);
    EXPECT_EQ(a.Save(), 0); // nothing was recorded
}

TEST(WadReplace, LaterOfferReplacesEarlierOne) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Lump("NODES", {1, 2}).Build());
    WadArchive a(dir.File("T.WAD").c_str());
    const WadDirEntry* e = a.FindEntry("NODES");
    EXPECT_TRUE(a.ReplaceLump(e, 3, ToLump({7, 8, 9})));
    // Compared with the recorded bytes, not with the file.
    EXPECT_FALSE(a.ReplaceLump(e, 3, ToLump({7, 8, 9})));
    // These are the bytes in the file, but the lump currently holds {7, 8, 9}, so they count as a
    // change. Dropping them as already stored would leave the earlier offer to be saved.
    EXPECT_TRUE(a.ReplaceLump(e, 2, ToLump({1, 2})));
    ASSERT_EQ(a.Save(), 0);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), WadBuilder().Lump("NODES", {1, 2}).Build());
}
