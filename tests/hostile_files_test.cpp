// Runs of the program on the hostile corpus: for each damaged file the exact
// messages, the exit status and what became of the file's bytes.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "driver/report.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/rewrite_check.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

using namespace fixture;

namespace {

const std::string kWorking = "Working on: T.WAD\n\n";
const std::string kInvalid = "t is not a valid WAD file\n";
const std::string kNoLevels = "Unable to find any valid levels in t\n";

// A level's result line as it reads once normalised; the corpus's levels
// never had SEGS or NODES of their own.
std::string Built(const std::string& level, int nodes, int segs) {
    return NormaliseRunOutput("  " + level + ": " + FormatResultLine(nodes, 0, segs, 0, 0));
}

// The same for a level beyond the vanilla limits; the note on it goes to
// standard error.
std::string BuiltExtended(const std::string& level, int nodes, int segs) {
    return NormaliseRunOutput("  " + level + ": " + FormatResultLine(nodes, 0, segs, 0, 0, "XNOD"));
}

// What the file's save and the summary print.
std::string Saved(int levels, const std::string& saveError = "") {
    std::string plural = levels > 1 ? "s" : "";
    return "\nSaving to T.WAD...\n" + saveError + "\n" + std::to_string(levels) + " Level" + plural +
           " processed in <t> - " + std::to_string(levels) + " Level" + plural + " needed updating.\n";
}

const std::string kSaveError = " Error saving file!\n";

// The lumps the rebuild of the 64-unit room changes: it had no segs.
std::vector<std::string> RoomRebuilt(const std::string& level) { return {level + "/SEGS", level + "/SSECTORS"}; }

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Outcome {
    std::string err; // after the banner
    std::string out; // normalised
    int status;
    std::vector<std::string> changed; // lumps whose bytes differ afterwards; none: the file is as it was
};

std::map<std::string, Outcome> Expected() {
    const std::string builderRefused = "  MAP01: \n";
    return {
        {"empty", {kInvalid + "T.WAD: not a WAD file: it is empty\n", "", 255, {}}},
        {"header-only", {kNoLevels, kWorking, 255, {}}},
        {"lower-case-magic",
         {kInvalid + "T.WAD: not a WAD file: it starts with \"pwad\", not \"IWAD\" or \"PWAD\"\n", "", 255, {}}},
        {"lump-count-past-file",
         {kInvalid + "T.WAD: the directory (268435456 entries at offset 486) lies outside the file of 838 bytes\n",
          "",
          255,
          {}}},
        {"directory-offset-negative",
         {kInvalid + "T.WAD: the directory (22 entries at offset -16) lies outside the file of 838 bytes\n",
          "",
          255,
          {}}},
        {"directory-offset-past-end",
         {kInvalid + "T.WAD: the directory (22 entries at offset 4934) lies outside the file of 838 bytes\n",
          "",
          255,
          {}}},
        {"lump-past-end",
         {"T.WAD: lump THINGS (entry 1) passes the end of the file; the file is left as it was\n",
          kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2, kSaveError),
          255,
          {}}},
        {"blockmap-past-end",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(Join(RoomRebuilt("MAP01"), {"MAP01/BLOCKMAP"}), RoomRebuilt("MAP02"))}},
        {"linedefs-past-end",
         {"MAP01: the level's LINEDEFS lump passes the end of the file\n"
          "T.WAD: lump LINEDEFS (entry 2) passes the end of the file; the file is left as it was\n",
          kWorking + Built("MAP02", 0, 4) + Saved(1, kSaveError),
          255,
          {}}},
        {"empty-lump-far-past-end",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        // THINGS keeps the 20 bytes it named, header included, at its new place.
        {"entry-overlapping-header",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        {"hundred-thousand-entries", {"", kWorking + Built("MAP01", 0, 4) + Saved(1), 0, RoomRebuilt("MAP01")}},
        {"markers-without-lumps",
         {"MAP01: the level has no LINEDEFS lump\nMAP02: the level has no LINEDEFS lump\n" + kNoLevels,
          kWorking,
          255,
          {}}},
        {"marker-before-a-level",
         {"MAP01: the level has no LINEDEFS lump of its own\n", kWorking + Built("MAP02", 0, 4) + Saved(1), 1,
          RoomRebuilt("MAP02")}},
        {"level-never-built",
         {"MAP01: REJECT made of 1 zero byte for 1 sector, so every sector may see every other (the level had "
          "none)\n",
          kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/SEGS (new)", "MAP01/SSECTORS (new)", "MAP01/NODES (new)", "MAP01/REJECT (new)",
                "MAP01/BLOCKMAP (new)"},
               RoomRebuilt("MAP02"))}},
        {"lumps-out-of-order", {"", kWorking + Built("MAP01", 0, 4) + Saved(1), 0, RoomRebuilt("MAP01")}},
        {"linedef-missing-vertex",
         {"MAP01: linedef 1 refers to vertex 99, but VERTEXES holds 4\n", kWorking + Built("MAP02", 0, 4) + Saved(1),
          1, RoomRebuilt("MAP02")}},
        {"linedef-missing-sidedef",
         {"MAP01: linedef 3 refers to sidedef 4, but SIDEDEFS holds 4\n", kWorking + Built("MAP02", 0, 4) + Saved(1),
          1, RoomRebuilt("MAP02")}},
        {"sidedef-missing-sector",
         {"MAP01: sidedef 2 refers to sector 1, but SECTORS holds 1\n", kWorking + Built("MAP02", 0, 4) + Saved(1), 1,
          RoomRebuilt("MAP02")}},
        // Points have no side: they stay in the room's one subsector.
        {"zero-length-linedef",
         {"", kWorking + Built("MAP01", 0, 6) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        {"duplicate-vertices",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        {"overlapping-colinear-linedefs",
         {"", kWorking + Built("MAP01", 0, 6) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        // A fatal end of the builder, as ever: the run stops, MAP01's rebuild
        // is not saved either.
        {"crossing-lines",
         {"\nError: maximum number of vertices exceeded.", kWorking + Built("MAP01", 0, 4) + "  MAP02: ", 255, {}}},
        // A line too long for a vanilla seg offset, but never divided: the
        // vanilla records hold the level.
        {"level-wider-than-a-node",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/SEGS", "MAP01/SSECTORS"}, RoomRebuilt("MAP02"))}},
        // Far apart, but every line short: nothing a node cannot hold.
        {"level-spanning-far",
         {"", kWorking + Built("MAP01", 1, 8) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/SEGS", "MAP01/SSECTORS", "MAP01/NODES"}, RoomRebuilt("MAP02"))}},
        // Extended nodes hold it all in NODES; the empty SEGS and SSECTORS stay empty.
        {"more-than-32767-segs",
         {FormatExtendedNote("MAP01", "XNOD", true),
          kWorking + BuiltExtended("MAP01", 0, 32800) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/NODES"}, RoomRebuilt("MAP02"))}},
        {"level-of-another-name",
         {"MYMAP: REJECT made of 1 zero byte for 1 sector, so every sector may see every other (the level had "
          "none)\n",
          kWorking + Built("E1M1", 0, 4) + Built("MAP02", 0, 4) + Built("MYMAP", 0, 4) + Saved(3), 0,
          Join(Join(RoomRebuilt("MAP02"), {"MYMAP/SEGS (new)", "MYMAP/SSECTORS (new)", "MYMAP/NODES (new)",
                                           "MYMAP/REJECT (new)", "MYMAP/BLOCKMAP (new)"}),
               RoomRebuilt("E1M1"))}},
        {"hexen-level",
         {"", kWorking + Built("MAP01", 0, 4) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join(RoomRebuilt("MAP01"), RoomRebuilt("MAP02"))}},
        {"hexen-with-doom-records",
         {"MAP01: the level's THINGS lump holds 10 bytes, no whole number of the Hexen format's 20-byte records\n",
          kWorking + Built("MAP02", 0, 4) + Saved(1), 1, RoomRebuilt("MAP02")}},
        // Built all the same, and the divided seg named.
        {"hexen-polyobject-sector-divided",
         {"MAP01: warning: polyobject 4's sector 0 could not be kept whole: the front seg of linedef 5 from (256,0) "
          "to (0,0) is divided\n",
          kWorking + Built("MAP01", 5, 19) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/VERTEXES", "MAP01/SEGS", "MAP01/SSECTORS", "MAP01/NODES"}, RoomRebuilt("MAP02"))}},
        {"text-format-level-damaged",
         {"MAP01: TEXTMAP line 2, column 16: expected ';' after the value of 'x'\n",
          kWorking + builderRefused + Built("MAP02", 0, 4) + Saved(1), 1, RoomRebuilt("MAP02")}},
        {"sectors-beyond-any-sidedef",
         {"MAP01: SECTORS holds 70000 sectors, more than the 65536 a sidedef can refer to\n",
          kWorking + Built("MAP02", 0, 4) + Saved(1), 1, RoomRebuilt("MAP02")}},
        // 5000 idle sectors hold each other, and the room holds them all.
        {"sector-boxes-nesting",
         {"MAP01: the sectors' boxes nest in more than the 16777216 pairs the builder takes\n",
          kWorking + builderRefused + Built("MAP02", 0, 4) + Saved(1), 1, RoomRebuilt("MAP02")}},
        // Built: no table of every alias by every sector is kept.
        {"aliases-by-sectors",
         {"MAP01: REJECT made of 33620000 zero bytes for 16400 sectors, so every sector may see every other (the "
          "stored one held only 0 bytes)\n",
          kWorking + Built("MAP01", 8199, 16400) + Built("MAP02", 0, 4) + Saved(2), 0,
          Join({"MAP01/SEGS", "MAP01/SSECTORS", "MAP01/NODES", "MAP01/REJECT"}, RoomRebuilt("MAP02"))}},
    };
}

} // namespace

TEST(HostileFiles, EachEndsAsDecidedAndLosesNothing) {
    std::map<std::string, Outcome> expected = Expected();
    std::vector<HostileWad> corpus = HostileWads();
    ASSERT_EQ(corpus.size(), expected.size());
    for (const HostileWad& wad : corpus) {
        SCOPED_TRACE(wad.name);
        auto want = expected.find(wad.name);
        ASSERT_NE(want, expected.end());
        TempDir dir;
        WriteFile(dir.File("T.WAD"), wad.bytes);
        RunResult run = RunQuorbit({"t"}, dir.Path());
        EXPECT_EQ(run.err, BannerText() + want->second.err);
        EXPECT_EQ(NormaliseRunOutput(run.out), want->second.out);
        EXPECT_EQ(run.status, want->second.status);

        Bytes after = ReadFile(dir.File("T.WAD"));
        if (want->second.changed.empty()) {
            EXPECT_TRUE(after == wad.bytes) << "the file changed";
        } else {
            EXPECT_EQ(RewriteFault(wad.bytes, after), "");
            EXPECT_EQ(ChangedLumps(wad.bytes, after), want->second.changed);
        }
        EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"}) << "a temporary file was left";
    }
}

TEST(HostileFiles, LevelBeyondTheMemoryAtHandIsReportedAndTheRunGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#else
    // Slanted rooms of 30,000 linedefs build in about 18 MB of address space
    // (20 MB linked to the shared libraries), in a process allowed 12 MB in
    // all; a small level builds in 8.
    LevelLumps lumps = MakeLumps(MakeSlantedRooms(36));
    Bytes original = WadBuilder().Level("MAP01", lumps).Level("MAP02", SquareRoom()).Build();
    TempDir dir;
    WriteFile(dir.File("T.WAD"), original);
    RunResult run = RunQuorbitWithin({"t"}, dir.Path(), size_t{12} << 20);
    ASSERT_EQ(run.err.substr(0, BannerText().size()), BannerText());
    EXPECT_TRUE(
        std::regex_match(run.err.substr(BannerText().size()),
                         std::regex("MAP01: not enough memory to build it \\([0-9]+ (bytes|KiB|MiB) asked\\)\n")))
        << run.err;
    EXPECT_EQ(NormaliseRunOutput(run.out), kWorking + "  MAP01: \n" + Built("MAP02", 0, 4) + Saved(1));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ChangedLumps(original, ReadFile(dir.File("T.WAD"))), RoomRebuilt("MAP02"));
#endif
}
