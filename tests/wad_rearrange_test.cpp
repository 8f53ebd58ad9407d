// Rearranging a stretch of the archive's directory: entries moved with their
// bytes, new empty ones added, invalid plans refused without a change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/opened_wad.h"
#include "wad/archive.h"

using namespace quorbit;

using namespace fixture;

namespace {

using Place = WadArchive::EntryPlace;

// The number is a position in the whole directory, not in the stretch: with a stretch starting at
// 1, Moved(1) is its first entry.
Place Moved(uint32_t from) { return {from, {}}; }

Place Added(const char* name) {
    Place place{WadArchive::kNewEntry, {}};
    // The name field is zeroed above and the copy brings no NUL, so a shorter name ends in zeros.
    // A name longer than the field must not be passed.
    std::memcpy(place.name, name, std::strlen(name));
    return place;
}

std::vector<std::string> NamesAndBytes(const Bytes& wad) {
    std::vector<std::string> all;
    for (const WadDirEntry& e : DirectoryOf(wad)) {
        Bytes bytes = LumpOf(wad, e);
        // A name of eight characters has no closing NUL, hence strnlen. A lump B holding "bb"
        // becomes "B=bb".
        all.push_back(std::string(e.name, strnlen(e.name, 8)) + "=" + std::string(bytes.begin(), bytes.end()));
    }
    return all;
}

Bytes Sample() { return WadBuilder().Lump("A", {'a'}).Lump("B", {'b', 'b'}).Lump("C", {}).Lump("D", {'d'}).Build(); }

} // namespace

TEST(WadRearrange, EntriesMoveWithStoredAndPendingBytesAndNewOnesAreEmpty) {
    OpenedWad wad(Sample());
    WadArchive& archive = wad.Archive();
    // B's bytes pending, so they must travel with the entry.
    ASSERT_TRUE(archive.ReplaceLump(archive.FindEntry("B"), 3, ToLump({'n', 'e', 'w'})));
    // The stretch is B and C, at 1 and 2. Four places replace the two entries, so the count goes
    // from 4 to 6 and D moves from 3 to 5.
    ASSERT_TRUE(archive.RearrangeEntries(1, 2, {Added("X"), Moved(2), Added("Y"), Moved(1)}));
    EXPECT_EQ(archive.LumpCount(), 6u);
    ASSERT_EQ(archive.Save(), 0);
    EXPECT_EQ(NamesAndBytes(ReadFile(wad.FileName())),
              (std::vector<std::string>{"A=a", "X=", "C=", "Y=", "B=new", "D=d"}));
}

// A plan must name the entries of its stretch once each and keep the stretch inside the directory;
// 3 + 2 runs past four entries. The last case is a valid order but the present one, so it also
// returns false and leaves nothing to save.
TEST(WadRearrange, PlanThatIsNoPermutationChangesNothing) {
    const struct {
        const char* what;
        uint32_t first, count;
        std::vector<Place> places;
    } cases[] = {
        {"an entry left out", 1, 2, {Moved(1)}},
        {"an entry twice", 1, 2, {Moved(1), Moved(1)}},
        {"an entry outside the stretch", 1, 2, {Moved(1), Moved(2), Moved(3)}},
        {"a stretch past the end", 3, 2, {Moved(3), Moved(4)}},
        {"nothing moved", 0, 4, {Moved(0), Moved(1), Moved(2), Moved(3)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh archive for each plan keeps one case from affecting the next.
        OpenedWad wad(Sample());
        EXPECT_FALSE(wad.Archive().RearrangeEntries(c.first, c.count, c.places));
        EXPECT_EQ(wad.Archive().LumpCount(), 4u);
        // Nothing to save: the file is not written.
        Bytes before = ReadFile(wad.FileName());
        ASSERT_EQ(wad.Archive().Save(), 0);
        EXPECT_EQ(ReadFile(wad.FileName()), before);
    }
}

// Only moving entries, no bytes pending, still makes the save write.
TEST(WadRearrange, AMoveAloneIsSaved) {
    OpenedWad wad(Sample());
    // Swapping A and B changes no lump's bytes, so the save has to notice the new order by itself.
    ASSERT_TRUE(wad.Archive().RearrangeEntries(0, 2, {Moved(1), Moved(0)}));
    ASSERT_EQ(wad.Archive().Save(), 0);
    EXPECT_EQ(NamesAndBytes(ReadFile(wad.FileName())), (std::vector<std::string>{"B=bb", "A=a", "C=", "D=d"}));
}
