// Leaves that mix sectors or lie in another sector, as a player meets them in dsda-doom: the height the player
// stands at and the view of the wall or floor drawn with a leaf's sector, against the shipped nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "level/records.h"
#include "tests/fixtures/engine_run.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/opened_wad.h"

using namespace quorbit;

using namespace fixture;

namespace {

// Spots of freedoom2 where a leaf that mixes sectors, or lies in another
// sector, shows in play. The player stands at (x, y) and must stand as high
// as on the shipped nodes. Where the fault is a seg drawn with the leaf's
// sector instead of its own, which the height does not show and which shows
// only from the side the seg faces, the player also looks from (eyeX, eyeY)
// at the middle of `line`, the seg's linedef, and must see what the shipped
// nodes show.
struct Spot {
    const char* level;
    int x, y;
    int eyeX, eyeY, line; // line < 0: the height alone
    const char* what;
};

const Spot kSpots[] = {
    {"MAP15", -327, 1438, -345, 1500, 2659,
     "the back of linedef 2659, facing the sky sector 437, drawn with sector 441: the building's upper wall missing"},
    {"MAP09", -2553, 2348, -2430, 2360, 273,
     "the back of linedef 273, facing the path (sector 25), drawn with sector 51: a red floor strip on the path"},
    {"MAP14", -468, -1927, 0, 0, -1, "a thin leaf of sector 139 lying in sector 141, 64 units deeper"},
    {"MAP01", 836, 1066, 0, 0, -1, "a thin leaf of sector 183 lying in sector 125, 8 units lower"},
};

// Up to this share of the frame may differ in solid patches; seg splits of
// another builder move single pixels only (ZDBSP's nodes: none at all).
constexpr double kSolidShare = 0.001;

const char* const kLumpNames[] = {"THINGS",   "LINEDEFS", "SIDEDEFS", "VERTEXES", "SEGS",
                                  "SSECTORS", "NODES",    "SECTORS",  "REJECT",   "BLOCKMAP"};

template <typename T>
std::vector<T> RecordsOf(const Bytes& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

LevelLumps ShippedLevel(WadArchive& archive, const char* name) {
    const WadDirEntry* marker = archive.FindEntry(name);
    LevelLumps lumps;
    if (!marker) return lumps;
    Bytes* parts[] = {&lumps.things,   &lumps.lineDefs, &lumps.sideDefs, &lumps.vertexes, &lumps.segs,
                      &lumps.ssectors, &lumps.nodes,    &lumps.sectors,  &lumps.reject,   &lumps.blockmap};
    for (size_t i = 0; i < std::size(kLumpNames); ++i) {
        uint32_t size = 0;
        LumpBuffer bytes = archive.ReadNamedLump(kLumpNames[i], &size, marker);
        *parts[i] = bytes ? Bytes(bytes.get(), bytes.get() + size) : Bytes{};
    }
    return lumps;
}

// The level alone in a PWAD, its last player-1 start (the one the engine
// uses) moved to (x, y) and facing east.
Bytes LevelWad(const char* name, LevelLumps lumps, int x, int y) {
    std::vector<WadThing> things = RecordsOf<WadThing>(lumps.things);
    for (size_t i = things.size(); i-- > 0;)
        if (things[i].type == 1) {
            things[i].x = static_cast<int16_t>(x);
            things[i].y = static_cast<int16_t>(y);
            things[i].angle = 0;
            break;
        }
    lumps.things = ToBytes(things);
    return WadBuilder().Level(name, lumps).Build();
}

// The turn, in a demo's 1/256 of a circle, from east to the middle of the line.
uint8_t TurnToward(const LevelLumps& lumps, const Spot& spot) {
    std::vector<WadLineDef> lines = RecordsOf<WadLineDef>(lumps.lineDefs);
    std::vector<WadVertex> vertices = RecordsOf<WadVertex>(lumps.vertexes);
    const WadLineDef& line = lines.at(static_cast<size_t>(spot.line));
    const WadVertex &a = vertices.at(line.start), &b = vertices.at(line.end);
    double angle = std::atan2((a.y + b.y) / 2.0 - spot.eyeY, (a.x + b.x) / 2.0 - spot.eyeX);
    return static_cast<uint8_t>(std::lround(angle / (2 * M_PI) * 256) & 0xFF);
}

// One build of the level with the player at a spot: its height there and,
// for a view, its height and last frame at the eye.
struct Seen {
    bool played = false;
    int z = 0, eyeZ = 0;
    Frame frame;
};

// Which nodes the level is played with.
enum class Nodes { Shipped, Quorbit, Zdbsp };

const char* NameOf(Nodes nodes) {
    return nodes == Nodes::Shipped ? "shipped" : nodes == Nodes::Quorbit ? "quorbit" : "zdbsp";
}

bool HaveZdbsp() { return RunShell("command -v zdbsp").status == 0; }

// Writes the level with the player at (x, y), builds it as asked and plays
// it; the file is rebuilt whole, as a user would (BLOCKMAP and REJECT kept
// by the program, remade by ZDBSP).
bool PlayAt(const std::string& engine, const TempDir& dir, const std::string& iwad, const Spot& spot,
            const LevelLumps& shipped, Nodes nodes, int x, int y, const std::vector<DemoTic>& tics, Frame* frame,
            int* z) {
    const std::string name = std::string(NameOf(nodes)) + ".wad", wad = dir.File(name);
    WriteFile(wad, LevelWad(spot.level, shipped, x, y));
    if (nodes == Nodes::Quorbit) {
        RunResult run = RunQuorbit({name}, dir.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        if (run.status != 0) return false;
    } else if (nodes == Nodes::Zdbsp) {
        ShellRun run = RunShell("cd '" + dir.Path() + "' && zdbsp -o " + name + " " + name);
        EXPECT_EQ(run.status, 0) << run.output;
        if (run.status != 0) return false;
    }
    std::string log;
    int map = std::atoi(spot.level + 3);
    std::vector<GhostTic> ghost = frame ? PlayTicsAndLook(engine, dir.Path(), iwad, wad, map, tics, frame, &log)
                                        : PlayTics(engine, dir.Path(), iwad, wad, map, tics, &log);
    EXPECT_FALSE(ghost.empty()) << NameOf(nodes) << ": " << log;
    if (ghost.empty()) return false;
    EXPECT_EQ(ghost.back().x, x * 65536) << NameOf(nodes) << ": the player moved";
    EXPECT_EQ(ghost.back().y, y * 65536) << NameOf(nodes) << ": the player moved";
    if (frame) {
        EXPECT_FALSE(frame->rgb.empty()) << NameOf(nodes) << ": no frame in the video dump: " << log;
    }
    *z = ghost.back().z / 65536;
    return !frame || !frame->rgb.empty();
}

Seen See(const std::string& engine, const std::string& iwad, const Spot& spot, const LevelLumps& shipped,
         Nodes nodes) {
    TempDir dir;
    Seen seen;
    if (!PlayAt(engine, dir, iwad, spot, shipped, nodes, spot.x, spot.y, std::vector<DemoTic>(8, DemoTic{}), nullptr,
                &seen.z))
        return seen;
    if (spot.line >= 0) {
        // Turn on the first tic, then stand while the weapon comes up.
        std::vector<DemoTic> look(3, DemoTic{});
        look[0].turn = TurnToward(shipped, spot);
        if (!PlayAt(engine, dir, iwad, spot, shipped, nodes, spot.eyeX, spot.eyeY, look, &seen.frame, &seen.eyeZ))
            return seen;
    }
    seen.played = true;
    return seen;
}

// Each spot played on the shipped nodes and on the builder's: the same
// height, and a view that differs in no solid patch. QUORBIT_FRAMES_DIR
// keeps the frames of every view, as PPM files, to look at.
void CheckSpots(Nodes builder) {
    std::string shared = SharedWad("freedoom2.wad");
    if (shared.empty()) GTEST_SKIP() << "freedoom2.wad is not available";
    std::string engine = FindDsdaDoom();
    if (engine.empty()) GTEST_SKIP() << "dsda-doom is not available";
    if (builder == Nodes::Zdbsp && !HaveZdbsp()) GTEST_SKIP() << "zdbsp is not installed";
    OpenedWad iwad(shared);
    ASSERT_TRUE(iwad.Archive().IsValid());
    const char* keep = std::getenv("QUORBIT_FRAMES_DIR");
    for (const Spot& spot : kSpots) {
        SCOPED_TRACE(std::string(spot.level) + " at (" + std::to_string(spot.x) + ", " + std::to_string(spot.y) +
                     "): " + spot.what);
        LevelLumps shipped = ShippedLevel(iwad.Archive(), spot.level);
        ASSERT_FALSE(shipped.lineDefs.empty());
        Seen expected = See(engine, iwad.FileName(), spot, shipped, Nodes::Shipped);
        Seen built = See(engine, iwad.FileName(), spot, shipped, builder);
        if (!expected.played || !built.played) continue;
        EXPECT_EQ(built.z, expected.z) << "the player's height at the spot";
        if (spot.line < 0) continue;
        EXPECT_EQ(built.eyeZ, expected.eyeZ) << "the player's height at the eye";
        FrameDifference difference = CompareFrames(expected.frame, built.frame);
        EXPECT_LE(difference.solid, kSolidShare)
            << "looking from (" << spot.eyeX << ", " << spot.eyeY << ") at linedef " << spot.line << ": "
            << difference.solid * 100 << " % of the view differs in solid patches (" << difference.pixels * 100
            << " % of its pixels)";
        if (keep && *keep) {
            WritePpm(std::string(keep) + "/" + spot.level + "-shipped.ppm", expected.frame);
            WritePpm(std::string(keep) + "/" + spot.level + "-" + NameOf(builder) + ".ppm", built.frame);
        }
    }
}

} // namespace

// The check itself: ZDBSP's nodes show every spot as the shipped ones do,
// so the engine, its video dump and the share allowed tell a faulty leaf
// from another builder's seg splits.
TEST(SectorLeavesInEngine, ZdbspNodesShowTheSpotsAsTheShippedOnes) { CheckSpots(Nodes::Zdbsp); }

// Our nodes at the same spots: every leaf there lies in its own sector.
TEST(SectorLeavesInEngine, RebuiltNodesShowTheSpotsAsTheShippedOnes) { CheckSpots(Nodes::Quorbit); }
