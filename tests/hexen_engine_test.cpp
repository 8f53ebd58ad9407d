// Hexen-format levels with polyobjects played in dsda-doom (complevel 21), built by the program and by ZDBSP.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/files.h"
#include "tests/fixtures/hexen_levels.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/opened_wad.h"

using namespace fixture;

namespace {

// Status 0: played through; 77: skipped; else an engine fault.
using Played = ShellRun;

Played Run(const std::string& command) { return RunShell(command); }

// Doom-in-Hexen levels play only at the engine's complevel 21.
Played PlayAtComplevel21(const std::string& wad) {
    return Run(std::string("bash '") + QUORBIT_ENGINE_SCRIPT + "' '" + wad + "' 1 21");
}

bool HaveZdbsp() { return Run("command -v zdbsp").status == 0; }

// Writes the file, builds it with the program (and, beside it, with ZDBSP
// when installed) and plays each build; skips when there is no engine.
void BuildAndPlay(const Bytes& wad) {
    TempDir dir;
    WriteFile(dir.File("HEXEN.WAD"), wad);
    WriteFile(dir.File("PEER.WAD"), wad);
    RunResult run = RunQuorbit({"hexen.wad"}, dir.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    Played ours = PlayAtComplevel21(dir.File("HEXEN.WAD"));
    if (ours.status == 77) GTEST_SKIP() << ours.output;
    EXPECT_EQ(ours.status, 0) << ours.output;
    if (!HaveZdbsp()) return;
    Played built = Run("cd '" + dir.Path() + "' && zdbsp -o PEER.WAD PEER.WAD");
    ASSERT_EQ(built.status, 0) << built.output;
    Played peer = PlayAtComplevel21(dir.File("PEER.WAD"));
    EXPECT_EQ(peer.status, 0) << peer.output;
}

// A point inside a convex sector: the mean of its lines' ends.
WadVertex InsideSector(const LevelLumps& lumps, int sector) {
    auto level = LevelFromLumps(lumps);
    int64_t x = 0, y = 0, n = 0;
    for (uint32_t i = 0; i < level->lineDefCount; ++i) {
        const WadLineDef& line = level->LineDefs()[i];
        for (uint16_t side : {line.rightSide, line.leftSide}) {
            if (side == kNoSideDef || level->SideSectors()[side] != sector) continue;
            for (uint16_t v : {line.start, line.end}) {
                x += level->Vertices()[v].x;
                y += level->Vertices()[v].y;
                ++n;
            }
        }
    }
    return {static_cast<int16_t>(x / n), static_cast<int16_t>(y / n)};
}

} // namespace

TEST(HexenEngine, SyntheticLevelWithPolyobjectsPlays) {
    HexenSketch level;
    int room = level.geometry.Box(0, 0, 1024, 1024);
    level.geometry.Platform(448, 448, 576, 576, room); // where polyobject 1 appears
    // Pillars whose sides run across the doorway's sector.
    level.geometry.Pillar(480, 100, 496, 116, room);
    level.geometry.Pillar(528, 900, 544, 916, room);
    // Two polyobjects drawn in a box of their own: one by its start line,
    // one by explicit lines.
    int box = level.geometry.Box(2000, 0, 2256, 256);
    level.Polyobject(1, 2064, 64, 32, box);
    level.things.back().type = 9300;
    int first = static_cast<int>(level.geometry.lineDefs.size());
    level.geometry.Pillar(2160, 160, 2192, 192, box);
    for (int k = 0; k < 4; ++k) level.Special(first + k, 5, 2, k + 1);
    level.Thing(9300, 2176, 176, 2);
    level.SpawnSpot(1, 512, 512, 9301);
    // Polyobject 2 appears in a nook of its own off the room's west wall.
    level.geometry.Platform(160, 768, 256, 832, room);
    level.SpawnSpot(2, 208, 800, 9302);
    level.Thing(1, 200, 200, 90);
    WadBuilder wad;
    BuildAndPlay(
        HexenLevelWith(wad, "MAP01", MakeHexenLumps(level), {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"})
            .Build());
}

TEST(HexenEngine, RealLevelInHexenFormatWithAPolyobjectPlays) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad not available";
    OpenedWad freedoom(shared);
    LevelLumps doom = GeometryOf(freedoom.Archive(), "MAP01");
    uint32_t size = 0;
    const WadDirEntry* marker = freedoom.Archive().FindEntry("MAP01");
    LumpBuffer things = freedoom.Archive().ReadNamedLump("THINGS", &size, marker);
    doom.things.assign(things.get(), things.get() + size);
    LevelLumps lumps = HexenFromDoom(doom);

    // Sector 79 is one the partition choice would divide if left to itself.
    WadVertex spot = InsideSector(doom, 79);
    int16_t east = 0, south = 32767;
    for (size_t i = 0; i < doom.vertexes.size() / sizeof(WadVertex); ++i) {
        WadVertex v;
        std::memcpy(&v, doom.vertexes.data() + i * sizeof v, sizeof v);
        east = std::max(east, v.x);
        south = std::min(south, v.y);
    }
    // The polyobject's box east of the level: new vertices, sidedefs,
    // sector and linedefs appended to the level's own.
    HexenSketch extra;
    int sectors = static_cast<int>(doom.sectors.size() / sizeof(WadSector));
    extra.geometry.sectorCount = sectors;
    int box = extra.geometry.Box(east + 256, south, east + 512, south + 256);
    extra.Polyobject(1, east + 384, south + 128, 16, box);
    extra.things.back().type = 9300;
    extra.SpawnSpot(1, spot.x, spot.y, 9301);
    LevelLumps added = MakeHexenLumps(extra);

    size_t vertexBase = doom.vertexes.size() / sizeof(WadVertex);
    size_t sideBase = doom.sideDefs.size() / sizeof(WadSideDef);
    std::vector<WadHexenLineDef> lines(added.lineDefs.size() / sizeof(WadHexenLineDef));
    std::memcpy(lines.data(), added.lineDefs.data(), added.lineDefs.size());
    for (WadHexenLineDef& l : lines) {
        l.start = static_cast<uint16_t>(l.start + vertexBase);
        l.end = static_cast<uint16_t>(l.end + vertexBase);
        l.rightSide = static_cast<uint16_t>(l.rightSide + sideBase);
    }
    Bytes moved = ToBytes(lines);
    lumps.lineDefs.insert(lumps.lineDefs.end(), moved.begin(), moved.end());
    lumps.vertexes.insert(lumps.vertexes.end(), added.vertexes.begin(), added.vertexes.end());
    lumps.sideDefs.insert(lumps.sideDefs.end(), added.sideDefs.begin(), added.sideDefs.end());
    lumps.sectors.insert(lumps.sectors.end(), added.sectors.begin() + static_cast<long>(sectors * sizeof(WadSector)),
                         added.sectors.end());
    lumps.things.insert(lumps.things.end(), added.things.begin(), added.things.end());

    WadBuilder wad;
    BuildAndPlay(
        HexenLevelWith(wad, "MAP01", lumps, {"THINGS", "LINEDEFS", "SIDEDEFS", "VERTEXES", "SECTORS"}).Build());
}
