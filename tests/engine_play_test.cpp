// Rebuilt levels played in a real limit-removing engine (dsda-doom), headless, through tests/play_in_engine.sh.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

// Status 0: played through; 77: skipped; else an engine fault.
using Played = ShellRun;

Played PlayInEngine(const std::string& wad, int map) {
    return RunShell(std::string("bash '") + QUORBIT_ENGINE_SCRIPT + "' '" + wad + "' " + std::to_string(map));
}

// Rebuilds the file with the program and plays the level.
void RebuildAndPlay(const TempDir& dir, const std::string& name, const std::vector<std::string>& options, int map) {
    std::vector<std::string> args = options;
    args.push_back(name);
    RunResult run = RunQuorbit(args, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    Played played = PlayInEngine(dir.File(name), map);
    if (played.status == 77) GTEST_SKIP() << played.output;
    EXPECT_EQ(played.status, 0) << played.output;
}

} // namespace

// The rooms go beyond the vanilla limits (extended nodes on their own); the strips fit them.
TEST(EnginePlay, BigSyntheticLevelsPlay) {
    TempDir dir;
    WriteFile(dir.File("ROOMS.WAD"), WadBuilder().Level("MAP01", MakeSlantedRooms(36)).Build());
    RebuildAndPlay(dir, "ROOMS.WAD", {}, 1);
    WriteFile(dir.File("STRIPS.WAD"), WadBuilder().Level("MAP01", MakeStrips(4000)).Build());
    RebuildAndPlay(dir, "STRIPS.WAD", {}, 1);
}

TEST(EnginePlay, RealLevelsRebuiltPlayInEveryFormat) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    struct Case {
        std::vector<std::string> args;
        int map;
    } cases[] = {
        {{"FREEDOOM2.WAD"}, 12}, {{"-X", "FREEDOOM2.WAD", "MAP01"}, 1}, {{"-z", "FREEDOOM2.WAD", "MAP12"}, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.map);
        TempDir dir;
        WriteFile(dir.File("FREEDOOM2.WAD"), ReadFile(shared));
        RunResult run = RunQuorbit(c.args, dir.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        Played played = PlayInEngine(dir.File("FREEDOOM2.WAD"), c.map);
        if (played.status == 77) GTEST_SKIP() << played.output;
        EXPECT_EQ(played.status, 0) << played.output;
    }
}
