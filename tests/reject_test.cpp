// When a level's REJECT gives way to a zero-filled one, and its size.
#include <gtest/gtest.h>

#include <vector>

#include "level/reject.h"

using namespace quorbit;

// Puts PlanReject through levels with a missing, short or sufficient REJECT, and checks whether
// one is to be built, its size and the note for the user. The size is one bit for each pair of
// sectors, rounded up to whole bytes: 5 sectors need 25 bits, so 4 bytes, and a stored 4 are
// enough.
TEST(Reject, MissingOrShortTablesAreReplacedBySizedZeros) {
    const uint8_t stored[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char* what;
        const uint8_t* bytes;
        uint32_t storedSize, sectors;
        bool build;
        uint32_t size;
        const char* note;
    } cases[] = {
        {"none, one sector", nullptr, 0, 1, true, 1,
         "REJECT made of 1 zero byte for 1 sector, so every sector may see every other (the level had none)"},
        {"none, 5 sectors: 25 bits", nullptr, 0, 5, true, 4, nullptr},
        {"none, 8 sectors: 64 bits", nullptr, 0, 8, true, 8, nullptr},
        {"none, 32768 sectors", nullptr, 0, 32768, true, 134217728, nullptr},
        {"empty, 3 sectors", stored, 0, 3, true, 2,
         "REJECT made of 2 zero bytes for 3 sectors, so every sector may see every other (the stored one held only "
         "0 bytes)"},
        {"one byte short", stored, 3, 6, true, 5, nullptr},
        {"exactly enough", stored, 4, 5, false, 0, ""},
        {"more than enough", stored, 4, 2, false, 0, ""},
        {"no sectors, none stored", nullptr, 0, 0, true, 0, nullptr},
        {"no sectors, an empty one stored", stored, 0, 0, false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RejectPlan plan = PlanReject(c.bytes != nullptr, c.storedSize, c.sectors);
        EXPECT_EQ(plan.build, c.build);
        EXPECT_EQ(plan.size, c.size);
        // A null note leaves the wording unchecked, while "" demands that there be none.
        if (c.note) {
            EXPECT_EQ(plan.note, c.note);
        }
        EXPECT_EQ(plan.note.find('\n'), std::string::npos);
    }
    EXPECT_EQ(RejectBytes(3), 2u);
    // 65535 squared is 4294836225 bits, which still fits in 32 unsigned bits but not in 31.
    EXPECT_EQ(RejectBytes(65535), 536854529u);
}
