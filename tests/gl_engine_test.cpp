// GL nodes beside the normal ones, played in the engines here: the player's path as without them, and GL-only files refused as ZDBSP's are.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fixtures/engine_run.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/opened_wad.h"

using namespace fixture;

// No engine here plays from GL nodes alone (dsda-doom reads the normal
// nodes, and stops on ZDoom's GL layouts), so what they can show is that GL
// lumps beside the normal nodes change nothing, and how they refuse a level
// that has none. The GL nodes themselves are judged by tests/fixtures/gl_check.

namespace {

const char* const kLumpNames[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                  "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

// MAP01 of the shipped file as a PWAD of its own.
Bytes ShippedMap01(WadArchive& archive) {
    const WadDirEntry* marker = archive.FindEntry("MAP01");
    LevelLumps lumps;
    Bytes* parts[] = {&lumps.things,   &lumps.lineDefs, &lumps.sideDefs, &lumps.vertexes, &lumps.segs,
                      &lumps.ssectors, &lumps.nodes,    &lumps.sectors,  &lumps.reject,   &lumps.blockmap};
    for (size_t i = 0; i < std::size(kLumpNames); ++i) {
        uint32_t size = 0;
        LumpBuffer bytes = archive.ReadNamedLump(kLumpNames[i], &size, marker);
        *parts[i] = bytes ? Bytes(bytes.get(), bytes.get() + size) : Bytes{};
    }
    return WadBuilder().Level("MAP01", lumps).Build();
}

// A vanilla demo of MAP01: running, turning and strafing into walls.
Bytes WalkDemo() {
    Bytes demo = {109, 2, 1, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0};
    auto add = [&](int count, int8_t forward, int8_t side, uint8_t turn) {
        for (int i = 0; i < count; ++i) {
            demo.push_back(static_cast<uint8_t>(forward));
            demo.push_back(static_cast<uint8_t>(side));
            demo.push_back(turn);
            demo.push_back(0);
        }
    };
    add(70, 50, 0, 0);
    add(16, 0, 0, 8);
    add(90, 50, 0, 0);
    add(40, 0, 40, 0);
    demo.push_back(0x80);
    return demo;
}

// $variable, else the engine on PATH or in the Debian games folder; "" when there is none.
std::string Engine(const char* variable, const char* name) {
    const char* given = std::getenv(variable);
    if (given && *given) return access(given, X_OK) == 0 ? given : "";
    ShellRun found = RunShell(std::string("PATH=\"$PATH:/usr/games\" command -v ") + name);
    std::string path = found.output.substr(0, found.output.find('\n'));
    return found.status == 0 && access(path.c_str(), X_OK) == 0 ? path : "";
}

struct Play {
    int status = -1;
    std::string log;
    Bytes ghost; // dsda-doom's -export_ghost file; empty for other engines
};

// Plays the walk demo on `pwad` with the engine, headless; `prefix` goes
// before the engine (xvfb-run), `extra` after its options.
Play PlayWalk(const TempDir& dir, const std::string& engine, const std::string& pwad, bool dsda,
              const std::string& prefix = "", const std::string& extra = "-nodraw") {
    WriteFile(dir.File("walk.lmp"), WalkDemo());
    std::string ghost = dir.File("ghost");
    std::remove((ghost + ".gst").c_str());
    std::string command = "cd '" + dir.Path() + "' && HOME='" + dir.Path() + "' SDL_AUDIODRIVER=dummy " +
                          (prefix.empty() ? "SDL_VIDEODRIVER=dummy " : "") + "timeout 120 " + prefix + " '" + engine +
                          "' -iwad IWAD.WAD -file '" + pwad + "' -nosound -timedemo walk.lmp " + extra +
                          (dsda ? " -export_ghost '" + ghost + "'" : "") + " 2>&1";
    ShellRun run = RunShell(command);
    Play play{run.status, run.output, {}};
    if (dsda && FileExists(ghost + ".gst")) play.ghost = ReadFile(ghost + ".gst");
    return play;
}

// The line of the log that says how the demo ended or why the level was refused.
std::string Outcome(const std::string& log) {
    for (const char* mark : {"imed ", "P_Load", "not supported", "Segmentation"}) {
        size_t at = log.find(mark);
        if (at == std::string::npos) continue;
        size_t start = log.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = log.substr(start, log.find('\n', at) - start);
        // The realtics and frame rate differ from run to run.
        size_t in = line.find(" in ");
        return in == std::string::npos ? line : line.substr(0, in);
    }
    return "";
}

class GlEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string shared = SharedWad("freedoom2.wad");
        if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
        iwad = std::make_unique<OpenedWad>(shared);
        WriteFile(dir.File("IWAD.WAD"), ReadFile(shared));
        map = ShippedMap01(iwad->Archive());
    }
    // MAP01 rebuilt with the options into `name`.
    std::string Built(const std::string& name, const std::vector<std::string>& options) {
        WriteFile(dir.File(name), map);
        std::vector<std::string> args = options;
        args.push_back(name);
        RunResult run = RunQuorbit(args, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        return dir.File(name);
    }
    TempDir dir;
    std::unique_ptr<OpenedWad> iwad;
    Bytes map;
};

} // namespace

// dsda-doom, software and (under Xvfb, where it runs) OpenGL: the player
// walks the very same path with the GL lumps beside the normal nodes.
TEST_F(GlEngine, DsdaDoomWalksTheSamePathBesideGlNodes) {
    std::string engine = FindDsdaDoom();
    if (engine.empty()) GTEST_SKIP() << "dsda-doom is not available";
    Play plain = PlayWalk(dir, engine, Built("plain.wad", {}), true);
    ASSERT_EQ(plain.status, 0) << plain.log;
    ASSERT_FALSE(plain.ghost.empty()) << plain.log;
    for (std::vector<std::string> options :
         {std::vector<std::string>{"--gl"}, {"--gl", "--gl-v5"}, {"--gl", "--compress-normal"}}) {
        SCOPED_TRACE(options.back());
        Play gl = PlayWalk(dir, engine, Built("gl.wad", options), true);
        EXPECT_EQ(gl.status, 0) << gl.log;
        EXPECT_EQ(gl.ghost, plain.ghost) << "the player's path differs";
    }
    if (RunShell("command -v xvfb-run").status != 0) GTEST_SKIP() << "xvfb-run is not available for -vidmode gl";
    std::string xvfb = "xvfb-run -a -s '-screen 0 640x480x24'";
    std::string window = "-vidmode gl -width 320 -height 200 -window";
    Play glMode = PlayWalk(dir, engine, Built("gl.wad", {"--gl"}), true, xvfb, window);
    if (glMode.status != 0 && glMode.log.find("imed") == std::string::npos)
        GTEST_SKIP() << "dsda-doom -vidmode gl does not run here: " << glMode.log.substr(0, 400);
    EXPECT_EQ(glMode.ghost, plain.ghost) << "the player's path differs in the OpenGL renderer";
}

// chocolate-doom plays the demo through to the same tic with GL lumps beside
// the normal nodes.
TEST_F(GlEngine, ChocolateDoomPlaysBesideGlNodes) {
    std::string engine = Engine("CHOCOLATE_DOOM", "chocolate-doom");
    if (engine.empty()) GTEST_SKIP() << "chocolate-doom is not available";
    Play plain = PlayWalk(dir, engine, Built("plain.wad", {}), false, "", "");
    ASSERT_NE(Outcome(plain.log), "") << plain.log;
    Play gl = PlayWalk(dir, engine, Built("gl.wad", {"--gl"}), false, "", "");
    EXPECT_EQ(gl.status, plain.status) << gl.log;
    EXPECT_EQ(Outcome(gl.log), Outcome(plain.log));
}

// A level with GL nodes only is refused by the engines here just as the
// same level from ZDBSP's --gl-only.
TEST_F(GlEngine, GlOnlyIsRefusedAsZdbspsIs) {
    if (RunShell("command -v zdbsp").status != 0) GTEST_SKIP() << "zdbsp is not installed";
    std::string ours = Built("ours.wad", {"--gl-only"});
    WriteFile(dir.File("unbuilt.wad"), map);
    ShellRun zdbsp = RunShell("cd '" + dir.Path() + "' && zdbsp -x -o theirs.wad unbuilt.wad 2>&1");
    ASSERT_EQ(zdbsp.status, 0) << zdbsp.output;
    std::string theirs = dir.File("theirs.wad");
    struct EngineCase {
        std::string path;
        bool dsda;
    } engines[] = {{FindDsdaDoom(), true}, {Engine("CHOCOLATE_DOOM", "chocolate-doom"), false}};
    int played = 0;
    for (const EngineCase& e : engines) {
        if (e.path.empty()) continue;
        SCOPED_TRACE(e.path);
        ++played;
        Play a = PlayWalk(dir, e.path, ours, e.dsda, "", e.dsda ? "-nodraw" : "");
        Play b = PlayWalk(dir, e.path, theirs, e.dsda, "", e.dsda ? "-nodraw" : "");
        EXPECT_NE(a.status, 0) << a.log;
        EXPECT_EQ(a.status, b.status) << a.log << "\n---\n" << b.log;
        EXPECT_EQ(Outcome(a.log), Outcome(b.log));
    }
    if (played == 0) GTEST_SKIP() << "no engine is available";
}
