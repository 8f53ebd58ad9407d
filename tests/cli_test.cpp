// Runs of the built program on small WAD files: what it prints, where, and
// its exit status. Build times vary, so their fields are normalised.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/report.h"
#include "tests/fixtures/files.h"

using namespace fixture;

namespace {

// Time fields become "<t>"; the rate line, which may be absent, is dropped.
std::string Normalise(const std::string& out) {
    static const std::regex levelTime(" +[0-9]+\\.[0-9]{3} secs?$");
    static const std::regex totalTime("processed in [^-]+ - ");
    static const std::regex rate("^(WOW! Whole bunches of levels/sec!|[0-9.]+ levels/sec|[0-9.]+ secs/level)$");
    std::istringstream lines(out);
    std::string line, result;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, rate)) continue;
        line = std::regex_replace(line, levelTime, " <t>");
        line = std::regex_replace(line, totalTime, "processed in <t> - ");
        result += line + "\n";
    }
    if (!out.empty() && out.back() != '\n') result.pop_back();
    return result;
}

LevelSketch Room() {
    LevelSketch room;
    room.Box(0, 0, 64, 64);
    return room;
}

LevelLumps DamagedRoom() {
    LevelSketch room = Room();
    room.lineDefs[1].end = 99;
    return MakeLumps(room);
}

// The result line of the fixture room, as it reads after normalising.
std::string RoomLine(const std::string& level) {
    return "  " + level + ": NODES -    0/0    (  0%)    SEGS -    0/0    (  0%) <t>\n";
}

struct Expected {
    std::string out;
    std::string err; // after the banner
    int status;
};

void ExpectRun(const TempDir& dir, const std::vector<std::string>& args, const Expected& want) {
    RunResult run = RunQuorbit(args, dir.Path());
    EXPECT_EQ(Normalise(run.out), want.out);
    EXPECT_EQ(run.err, BannerText() + want.err);
    EXPECT_EQ(run.status, want.status);
}

} // namespace

TEST(Cli, UsageForNoFileOrTooManyArguments) {
    TempDir dir;
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"/t", "/Q"}, {"f", "e1m1", "/q"}}) {
        SCOPED_TRACE(args.size());
        ExpectRun(dir, args, {"", kUsageText, 0});
    }
}

TEST(Cli, UnusableFileIsNamedAsTyped) {
    TempDir dir;
    WriteFile(dir.File("BAD.WAD"), WadBuilder().Marker("E1M1").Build("iwad"));
    for (const std::string& name : std::vector<std::string>{"nosuch", "doom2.Wad", "bad", std::string(252, 'a')}) {
        SCOPED_TRACE(name);
        ExpectRun(dir, {name}, {"", name + " is not a valid WAD file\n", 255});
    }
}

TEST(Cli, FileWithoutLevels) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Lump("E4M1", {}).Lump("MAP33", {}).Build());
    ExpectRun(dir, {"/t", "t"}, {"Working on: T.WAD\n\n", "Unable to find any valid levels in t\n", 255});
}

TEST(Cli, RequestedLevelNotFoundEndsWithoutSaving) {
    TempDir dir;
    Bytes wad = WadBuilder().Level("E1M1", Room()).Build();
    WriteFile(dir.File("T.WAD"), wad);
    struct Case {
        std::string level, reported;
    } cases[] = {{"e1m5", "E1M5"}, {"/t", "/T"}, {"map01extra", "MAP01EXTRA"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        ExpectRun(dir, {"t", c.level}, {"Working on: T.WAD\n\n", c.reported + " was not found in T.WAD\n", 0});
    }
    EXPECT_EQ(ReadFile(dir.File("T.WAD")), wad);
}

TEST(Cli, DamagedLevelsAreSkipped) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder()
                                     .Level("E1M1", Room())
                                     .Level("E1M2", DamagedRoom())
                                     .Level("MAP01", Room())
                                     .Lump("BEHAVIOR", {0, 0, 0, 0})
                                     .Build());
    ExpectRun(dir, {"/t", "t"},
              {"Working on: T.WAD\n\n" + RoomLine("E1M1") +
                   "\n1 Level processed in <t> - 1 Level need updating.\n",
               "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "MAP01: Hexen-format levels are not supported\n",
               0});
}

TEST(Cli, FileOfDamagedLevelsOnly) {
    TempDir dir;
    WriteFile(dir.File("T.WAD"), WadBuilder().Level("E1M1", DamagedRoom()).Level("E1M2", DamagedRoom()).Build());
    ExpectRun(dir, {"t"},
              {"Working on: T.WAD\n\n",
               "E1M1: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n"
               "Unable to find any valid levels in t\n",
               255});
    // A requested damaged level is reported and nothing else happens.
    ExpectRun(dir, {"t", "e1m2"},
              {"Working on: T.WAD\n\n", "E1M2: linedef 1 refers to vertex 99, but VERTEXES holds 4\n", 0});
}

TEST(Cli, AtMostFiftyLevelsInOneRun) {
    TempDir dir;
    WadBuilder wad;
    std::vector<std::string> names;
    for (int e = 1; e <= 3; ++e)
        for (int m = 1; m <= 9; ++m) names.push_back("E" + std::to_string(e) + "M" + std::to_string(m));
    for (int m = 1; m <= 32; ++m) names.push_back((m < 10 ? "MAP0" : "MAP") + std::to_string(m));
    // Directory order is reversed: the finder's order decides.
    for (auto it = names.rbegin(); it != names.rend(); ++it) wad.Level(*it, Room());
    WriteFile(dir.File("ALL.WAD"), wad.Build());

    std::string out = "Working on: ALL.WAD\n\n";
    for (size_t i = 0; i < 50; ++i) out += RoomLine(names[i]); // E1M1 .. MAP23
    out += "\n50 Levels processed in <t> - 50 Levels need updating.\n";
    ExpectRun(dir, {"/T", "/q", "all.wad"}, {out, "", 0});
}

TEST(Cli, RunSavesUnlessInTestMode) {
    TempDir dir;
    Bytes original = WadBuilder().Level("MAP02", Room()).Level("E1M1", Room()).Build();
    WriteFile(dir.File("T.WAD"), original);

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
}
