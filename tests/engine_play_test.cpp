// Rebuilt levels played in a real limit-removing engine (dsda-doom), headless, through tests/play_in_engine.sh.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace fixture;

namespace {

struct Played {
    int status = -1; // 0 played through, 77 skipped, else an engine fault
    std::string output;
};

Played PlayInEngine(const std::string& wad, int map) {
    std::string command = std::string("bash '") + QUORBIT_ENGINE_SCRIPT + "' '" + wad + "' " + std::to_string(map) + " 2>&1";
    Played played;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return played;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) played.output.append(chunk, n);
    int status = pclose(pipe);
    played.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return played;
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

TEST(EnginePlay, BigSyntheticLevelsPlay) {
    TempDir dir;
    WriteFile(dir.File("STRIPS.WAD"), WadBuilder().Level("MAP01", MakeStrips(4000)).Build());
    RebuildAndPlay(dir, "STRIPS.WAD", {}, 1);
}

TEST(EnginePlay, RealLevelRebuiltPlays) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    TempDir dir;
    WriteFile(dir.File("FREEDOOM2.WAD"), ReadFile(shared));
    RebuildAndPlay(dir, "FREEDOOM2.WAD", {}, 12);
}
