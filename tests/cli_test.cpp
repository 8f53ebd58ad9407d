// Runs of the built program on small WAD files: what it prints, where, and
// its exit status. Build times vary, so their fields are normalised.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/command_line.h"
#include "driver/report.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/hostile_wads.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Tests here put WAD bytes into a fresh temporary directory, start the program with that directory
// and compare its complete output, error text and exit status. ExpectRun is the shared way to do
// that; the run under a file-size limit and the runs on a real level check their results by hand.
// RoomLine and SavedRoomLine give the result line expected for a SquareRoom before and after a
// save, and DamagedRoom is that room with one linedef pointing at a vertex it does not have. Where
// a test runs the program twice, order matters: a run without /t rewrites the file the next one
// reads.
LevelLumps DamagedRoom() {
    LevelSketch room = SquareRoom();
    room.lineDefs[1].end = 99;
    return MakeLumps(room);
}

// The result line of the fixture room, as it reads after normalising.
std::string RoomLine(const std::string& level) {
    return "  " + level + ": NODES -    0/0    (  0%)    SEGS -    4/0    (  0%) <t>\n";
}

// The same room once saved: its stored SEGS now hold the 4 segs.
std::string SavedRoomLine(const std::string& level) {
    return "  " + level + ": NODES -    0/0    (  0%)    SEGS -    4/4    (100%) <t>\n";
}

// The three results of a run. The expected `out` is written as it reads after normalising, with
// <t> in place of a build time, while `err` is compared as printed.
struct Expected {
    std::string out;
    std::string err; // after the banner
    int status;
};

// Compares whole strings, so a surplus line fails as surely as a missing one. The banner is
// expected on the error stream of every run that comes through here, even one that ends in the
// usage text. EXPECT rather than ASSERT lets one failing run report all three differences.
void ExpectRun(const TempDir& dir, const std::vector<std::string>& args, const Expected& want) {
    RunResult run = RunQuorbit(args, dir.Path());
    EXPECT_EQ(NormaliseRunOutput(run.out), want.out);
    EXPECT_EQ(run.err, BannerText() + want.err);
    EXPECT_EQ(run.status, want.status);
}

} // namespace

TEST(Cli, UsageForNoFileOrTooManyArguments) {
    TempDir dir;
    // These leave no file, no file and three positionals. "/t" and "/Q" are taken as switches, but
    // the "/q" after "f" counts as a positional, so the last list is one too many.
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/t", "/Q"}, {"f", "e1m1", "/q"}}) {
        // The sizes 0, 2 and 3 differ, so the number alone tells which list failed.
        SCOPED_TRACE(args.size());
        ExpectRun(dir, args, {"", std::string(kUsageText) + kUsageHint, 2});
    }
}

// The name as typed, then the line saying why the file cannot be used.
TEST(Cli, UnusableFileIsNamedAsTypedWithTheReason) {
    TempDir dir;
    // The signature is lower case and nothing else is needed for the refusal: the match is by
    // exact letters.
    WriteFile(dir.File("BAD.WAD"), WadBuilder().Marker("E1M1").Build("iwad"));
    WriteFile(dir.File("short.wad"), {'P', 'W'});
    // The two bytes after "PK" are not printable, so the message has to show them as \x03\x04.
    WriteFile(dir.File("zip"), {'P', 'K', 3, 4, 0, 0});
    // This directory is met under the name as typed, FOLDER.WAD below under the name formed from
    // "folder"; both ways must notice that it is no file.
    std::filesystem::create_directory(dir.File("maps"));
    std::filesystem::create_directory(dir.File("FOLDER.WAD"));
    // The reason names the file that was found, not the argument: "bad" leads to BAD.WAD and
    // "short" to short.wad. With nothing found, "nosuch" lists both names tried, but "doom2.Wad"
    // lists one, as its formed name differs from it in letter case alone. The long name has 252
    // characters, and ".WAD" would make it 256, one past the limit.
    struct Case {
        std::string name, reason;
    } cases[] = {
        {"nosuch", "no such file: nosuch, nor NOSUCH.WAD in any letter case"},
        {"doom2.Wad", "no such file: DOOM2.WAD in any letter case"},
        {"bad", "BAD.WAD: not a WAD file: it starts with \"iwad\", not \"IWAD\" or \"PWAD\""},
        {"short", "short.wad: not a WAD file: it holds only 2 bytes"},
        {"zip", "zip: not a WAD file: it starts with \"PK\\x03\\x04\", not \"IWAD\" or \"PWAD\""},
        {"maps", "maps: is a directory"},
        {"folder", "FOLDER.WAD: is a directory"},
        {std::string(252, 'a'), std::string(252, 'a') + ": the name is longer than 255 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing goes to standard output, not even the "Working on" line, since that appears once
        // a WAD has been opened.
        ExpectRun(dir, {c.name}, {"", c.name + " is not a valid WAD file\n" + c.reason + "\n", 255});
    }
}

// A file by the very name typed is opened, whatever its name; only when there
// is none is the name upper-cased and given ".WAD".
TEST(Cli, NameAsTypedIsOpenedFirst) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Build();
    // "mymap" has a rival in MYMAP.WAD, so opening the wrong one would show. "two" stands alone,
    // so that the argument "two.wad" proves the extension is never dropped to find a file.
    for (const char* name : {"mymap", "level.pwad", "MYMAP.WAD", "two"}) WriteFile(dir.File(name), original);
    std::filesystem::create_directory(dir.File("sub"));
    WriteFile(dir.File("sub/x.wad"), original);
    // "Working on" shows the name upper-cased; the other lines the file's path.
    struct Case {
        std::string argument, shown, file;
    } cases[] = {
        {"mymap", "MYMAP", "mymap"},
        {"level.pwad", "LEVEL.PWAD", "level.pwad"},
        {"sub/x.wad", "SUB/X.WAD", "sub/x.wad"},
        {"two.wad", "TWO.WAD", ""}, // nothing by that name, and no TWO.WAD either
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        // An empty `file` marks the case in which nothing may be opened.
        if (c.file.empty()) {
            ExpectRun(dir, {c.argument},
                      {"", c.argument + " is not a valid WAD file\nno such file: TWO.WAD in any letter case\n", 255});
            continue;
        }
        ExpectRun(dir, {c.argument},
                  {"Working on: " + c.shown + "\n\n" + RoomLine("MAP01") + "\nSaving to " + c.file +
                       "...\n\n1 Level processed in <t> - 1 Level needed updating.\n",
                   "", 0});
        // No /t is given, so the opened file must have been rewritten; the checks after the loop
        // show that the files passed over were not.
        EXPECT_NE(ReadFile(dir.File(c.file)), original);
    }
    EXPECT_EQ(ReadFile(dir.File("MYMAP.WAD")), original);
    EXPECT_EQ(ReadFile(dir.File("two")), original);
    // The saves must leave nothing new in the directory, such as a temporary file.
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"MYMAP.WAD", "level.pwad", "mymap", "sub", "two"}));
}

TEST(Cli, FileWithoutLevels) {
    TempDir dir;
    // Names close to those of levels but outside their range: episode 0, map 0 and a map number of
    // three digits. None may be listed as a level, and the message then repeats the argument as
    // typed, "t", not T.WAD.
    WriteFile(dir.File("T.WAD"), WadBuilder().Lump("E0M1", {}).Lump("MAP00", {}).Lump("MAP100", {}).Build());
    ExpectRun(dir, {"/t", "t"}, {"Working on: T.WAD\n\n", "Unable to find any valid levels in t\n", 255});
}

TEST(Cli, RequestedLevelNotFoundEndsWithoutSaving) {
    TempDir dir;
    Bytes wad = WadBuilder().Level("E1M1", SquareRoom()).Build();
    WriteFile(dir.File("T.WAD"), wad);
    // The name is looked up whole and reported in upper case. "/t" follows the file name and is
    // therefore a level name, not the switch; "map01extra" is not cut down to MAP01; and "things"
    // names a lump inside the level, which does not make it a level.
    struct Case {
        std::string level, reported;
    } cases[] = {{"e1m5", "E1M5"}, {"/t", "/T"}, {"map01extra", "MAP01EXTRA"}, {"things", "THINGS"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ExpectRun(dir, {"t", c.level}, {"Working on: T.WAD\n\n", c.reported + " was not found in T.WAD\n", 1});
    }
    // None of these runs was in test mode, so the unchanged bytes show that no save took place.
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
}

// Ultimate DOOM's fourth episode and the maps past 32 are levels like any
// other, whole-file and requested alike.
TEST(Cli, FourthEpisodeAndMapsPast32AreLevels) {
    TempDir dir;
    // MAP33 is stored first, yet E4M1 is expected first in the output: the order of the directory
    // does not count.
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("MAP33", SquareRoom()).Level("E4M1", SquareRoom()).Build());
    ExpectRun(dir, {"/t", "t"},
              {"Working on: T.WAD\n\n" + RoomLine("E4M1") + RoomLine("MAP33") +
                   "\n2 Levels processed in <t> - 2 Levels need updating.\n",
               "", 0});
    for (const char* level : {"e4m1", "MAP33"}) {
        SCOPED_TRACE(level);
        // The summary keeps "need" for one level as for two; the text is compared to the letter,
        // so a change of wording must be made here too.
        ExpectRun(dir, {"/t", "t", level},
                  {"Working on: T.WAD\n\n" + RoomLine(UpperCaseAscii(level)) +
                       "\n1 Level processed in <t> - 1 Level need updating.\n",
                   "", 0});
    }
}

TEST(Cli, DamagedLevelsAreSkipped) {
    TempDir dir;
    // The BEHAVIOR lump after MAP01 marks that level as Hexen format. Its THINGS lump still holds
    // one 10-byte Doom record, which cannot be divided into 20-byte ones, so an otherwise good
    // room is refused.
    WriteFile(dir.File("T.WAD"), WadBuilder()
                                     .Level("E1M1", SquareRoom())
                                     .Level("E1M2", DamagedRoom())
                                     .Level("MAP01", SquareRoom())
                                     .Lump("BEHAVIOR", {0, 0, 0, 0})
                                     .Build());
    // One sound level is enough for the run to go on and print its summary, in which the damaged
    // ones are not counted. The status is still 1, so a script can tell that something was
    // skipped.
    ExpectRun(dir, {"/t", "t"},
              {"Working on: T.WAD\n\n" + RoomLine("E1M1") + "\n1 Level processed in <t> - 1 Level need updating.\n",
               "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "MAP01: the level's THINGS lump holds 10 bytes, no whole number of the Hexen format's 20-byte "
               "records\n",
               1});
}

TEST(Cli, FileOfDamagedLevelsOnly) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("E1M1", DamagedRoom()).Level("E1M2", DamagedRoom()).Build());
    // With no level left the status is 255 instead of the 1 given when some are skipped, and the
    // closing line comes after the report on each damaged level.
    ExpectRun(dir, {"t"},
              {"Working on: T.WAD\n\n",
               "E1M1: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "Unable to find any valid levels in t\n",
               255});
    // A requested damaged level is reported and nothing else happens.
    ExpectRun(dir, {"t", "e1m2"},
              {"Working on: T.WAD\n\n", "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n", 1});
}

TEST(Cli, EveryStandardLevelNameInOrderWithoutACap) {
    TempDir dir;
    WadBuilder wad;
    std::vector<std::string> names;
    // Episodes come before maps in the expected order: 9 x 9 = 81 names from E1M1 to E9M9, then 99
    // from MAP01 to MAP99, which makes the 180 of the summary.
    for (int e = 1; e <= 9; ++e)
        for (int m = 1; m <= 9; ++m) names.push_back(EpisodeName(e, m));
    for (int m = 1; m <= 99; ++m) names.push_back(MapName(m));
    // Directory order is reversed: the finder's order decides.
    for (auto it = names.rbegin(); it != names.rend(); ++it) wad.Level(*it, SquareRoom());
    WriteFile(dir.File("ALL.WAD"), wad.Build());

    std::string out = "Working on: ALL.WAD\n\n";
    for (const std::string& name : names) out += RoomLine(name);
    out += "\n180 Levels processed in <t> - 180 Levels need updating.\n";
    // Upper-case "/T" is taken like "/t", and "/q" leaves the expected text as it would be without
    // it.
    ExpectRun(dir, {"/T", "/q", "all.wad"}, {out, "", 0});
}

TEST(Cli, RunSavesThenASecondRunFindsNothingToUpdate) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP02", SquareRoom()).Level("E1M1", SquareRoom()).Build();
    WriteFile(dir.File("T.WAD"), original);

    // The three runs build on each other. This one only reports, the next one saves, and the last
    // one reads what was saved, so they cannot be reordered.
    ExpectRun(dir, {"/t", "t"},
              {"Working on: T.WAD\n\n" + RoomLine("E1M1") + RoomLine("MAP02") +
                   "\n2 Levels processed in <t> - 2 Levels need updating.\n",
               "", 0});
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), original); // test mode leaves the file alone

    ExpectRun(dir, {"t"},
              {"Working on: T.WAD\n\n" + RoomLine("E1M1") + RoomLine("MAP02") +
                   "\nSaving to T.WAD...\n\n2 Levels processed in <t> - 2 Levels needed updating.\n",
               "", 0});
    EXPECT_NE(ReadFile(dir.File("T.WAD")), original);

    // The stored lumps now equal the rebuilt ones, so the line shows 4/4 and no level counts as
    // updated. The file is nevertheless announced as saved, since that does not depend on the
    // count.
    ExpectRun(dir, {"t", "map02"},
              {"Working on: T.WAD\n\n" + SavedRoomLine("MAP02") +
                   "\nSaving to T.WAD...\n\n1 Level processed in <t> - No Levels needed updating.\n",
               "", 0});
}

// Names that differ only in letter case: the file named is the one rebuilt.
TEST(Cli, OfNamesDifferingInCaseTheOneTypedIsRewritten) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Build();
    // Two separate files are needed here, so the test relies on a file system that tells letter
    // case apart.
    for (const char* name : {"MyWad.wad", "mywad.wad"}) WriteFile(dir.File(name), original);
    ExpectRun(dir, {"mywad.wad"},
              {"Working on: MYWAD.WAD\n\n" + RoomLine("MAP01") +
                   "\nSaving to mywad.wad...\n\n1 Level processed in <t> - 1 Level needed updating.\n",
               "", 0});
    EXPECT_NE(ReadFile(dir.File("mywad.wad")), original);
    EXPECT_EQ(ReadFile(dir.File("MyWad.wad")), original);
}

// The new file would pass the file-size limit: the write fails, the save
// says so, and the old file stays, with no temporary file beside it.
TEST(Cli, SaveBeyondTheFileSizeLimitLeavesTheFileAsItWas) {
    TempDir dir;
    // The filler alone is 100000 bytes, well over the limit of 65536 used below, so the new file
    // cannot be completed however small the level's lumps are.
    Bytes original = WadBuilder().Level("MAP01", SquareRoom()).Lump("FILLER", Bytes(100000, 1)).Build();
    WriteFile(dir.File("T.WAD"), original);
    RunResult run = RunQuorbitWithFileLimit({"t"}, dir.Path(), 65536);
    // The summary still follows the error and still counts the level: it tells what was built, not
    // what reached the disk.
    EXPECT_EQ(
        NormaliseRunOutput(run.out),
        "Working on: T.WAD\n\n" + RoomLine("MAP01") +
            "\nSaving to T.WAD...\n Error saving file!\n\n1 Level processed in <t> - 1 Level needed updating.\n");
    // "File too large" is the system's own text for this error, so the wording depends on the C
    // library.
    EXPECT_EQ(run.err,
              BannerText() + "T.WAD: writing the new file failed: File too large; the file is left as it was\n");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), original);
    EXPECT_EQ(ListDir(dir.Path()), std::vector<std::string>{"T.WAD"});
}

TEST(Cli, LevelTheBuilderRefusesIsLeftAsItWas) {
    LevelSketch wide = LevelTheBuilderRefuses();
    TempDir dir;
    Bytes original = WadBuilder().Level("E1M1", wide).Level("E1M2", SquareRoom()).Build();
    WriteFile(dir.File("T.WAD"), original);
    // The name is printed before the level is built, so the refused one leaves "  E1M1: " with
    // nothing behind it. E1M2 is still built and saved, and the refusal shows in the status, 1,
    // and in the count of one level.
    ExpectRun(dir, {"t"},
              {"Working on: T.WAD\n\n  E1M1: \n" + RoomLine("E1M2") +
                   "\nSaving to T.WAD...\n\n1 Level processed in <t> - 1 Level needed updating.\n",
               "E1M1: the sectors' boxes nest in more than the 16777216 pairs the builder takes\n", 1});

    // Only E1M2's lumps changed: E1M1's entries keep their bytes.
    OpenedWad before(original), after(ReadFile(dir.File("T.WAD")));
    for (const char* lump : {"LINEDEFS", "VERTEXES", "SEGS", "NODES"}) {
        uint32_t oldSize = 0, newSize = 0;
        LumpBuffer oldBytes = before.Archive().ReadNamedLump(lump, &oldSize);
        LumpBuffer newBytes = after.Archive().ReadNamedLump(lump, &newSize);
        // Both ranges are copied with their sizes, so a lump that grew or shrank fails as well as
        // one with other bytes.
        EXPECT_EQ(Bytes(newBytes.get(), newBytes.get() + newSize), Bytes(oldBytes.get(), oldBytes.get() + oldSize))
            << lump;
    }
}

TEST(Cli, RealLevelRebuiltOnceIsSettled) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    TempDir dir;
    std::filesystem::copy_file(shared, dir.File("FREEDOOM2.WAD"));
    // The copy takes over the permissions of its source, and a read-only shared file would give a
    // copy the program may not be able to rewrite.
    std::filesystem::permissions(dir.File("FREEDOOM2.WAD"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    // Saves the rebuilt level, which the second run depends on. The output is searched for fixed
    // pieces because the built counts and the time are not pinned down here.
    RunResult first = RunQuorbit({"freedoom2", "map01"}, dir.Path());
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, BannerText());
    EXPECT_NE(first.out.find("  MAP01: NODES - "), std::string::npos);
    EXPECT_NE(first.out.find("/552  ("), std::string::npos); // the stored NODES count
    EXPECT_NE(first.out.find("\n1 Level processed in "), std::string::npos);

    // Test mode builds the level again and compares it with what the first run stored. Finding
    // nothing to update means that a rebuild from its own result gives the same lumps.
    RunResult second = RunQuorbit({"/t", "freedoom2", "map01"}, dir.Path());
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, BannerText());
    EXPECT_NE(second.out.find(" - No Levels need updating.\n"), std::string::npos);
}
