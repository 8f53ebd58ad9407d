// The fuzz targets' entry functions and the promises they check.
#include "tests/fuzz/fuzz_entries.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "driver/run.h"
#include "formats/node_formats.h"
#include "formats/vanilla_nodes.h"
#include "level/level_check.h"
#include "level/polyobjects.h"
#include "level/text_map.h"
#include "nodes/node_builder.h"
#include "platform/console.h"
#include "tests/fixtures/bsp_check.h"
#include "tests/fixtures/builder_access.h"
#include "tests/fixtures/extended_check.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/gl_check.h"
#include "tests/fixtures/leaf_sectors.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/rewrite_check.h"
#include "tests/fixtures/text_map_writer.h"
#include "wad/archive.h"
#include "wad/chain.h"

using namespace quorbit;

namespace fuzz {

namespace {

using fixture::Bytes;

int reportFd = 2;

[[noreturn]] void Broken(const std::string& promise) {
    std::string text = "\nbroken promise: " + promise + "\n";
    (void)!::write(reportFd, text.data(), text.size());
    std::abort();
}

void Require(bool holds, const std::string& promise) {
    if (!holds) Broken(promise);
}

// One folder per process, removed at exit.
const std::string& ScratchDir() {
    static const fixture::TempDir dir;
    return dir.Path();
}

uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Bytes [0,2) LINEDEFS length, [2,4) SIDEDEFS length, [4,6) sector count;
// then LINEDEFS, SIDEDEFS, and the rest is VERTEXES. Lengths are cut to what
// the input holds; the sector count to a size that keeps each case quick.
// References outside their lumps are folded into them (a valid one stays as
// it is), so that most mutations reach the builder rather than the level
// check, which the whole-program target covers.
constexpr size_t kBuilderHeader = 6;
constexpr uint16_t kMaxFuzzSectors = 1024;

uint16_t Fold(uint16_t index, size_t count) {
    if (count == 0 || index < count) return index;
    return static_cast<uint16_t>(index % std::min<size_t>(count, 65535));
}

template <typename Record>
void EachRecord(Bytes& lump, void (*change)(Record&, const fixture::LevelLumps&), const fixture::LevelLumps& lumps) {
    for (size_t at = 0; at + sizeof(Record) <= lump.size(); at += sizeof(Record)) {
        Record r;
        std::memcpy(&r, lump.data() + at, sizeof r);
        change(r, lumps);
        std::memcpy(lump.data() + at, &r, sizeof r);
    }
}

void FoldReferences(fixture::LevelLumps& lumps) {
    EachRecord<WadLineDef>(
        lumps.lineDefs,
        [](WadLineDef& line, const fixture::LevelLumps& l) {
            size_t vertices = l.vertexes.size() / sizeof(WadVertex), sides = l.sideDefs.size() / sizeof(WadSideDef);
            line.start = Fold(line.start, vertices);
            line.end = Fold(line.end, vertices);
            line.rightSide = Fold(line.rightSide, sides);
            if (line.leftSide != kNoSideDef) line.leftSide = Fold(line.leftSide, sides);
        },
        lumps);
    EachRecord<WadSideDef>(
        lumps.sideDefs,
        [](WadSideDef& side, const fixture::LevelLumps& l) {
            side.sector = Fold(side.sector, l.sectors.size() / sizeof(WadSector));
        },
        lumps);
}

fixture::LevelLumps SplitBuilderInput(const uint8_t* data, size_t size) {
    fixture::LevelLumps lumps;
    if (size < kBuilderHeader) return lumps;
    size_t lineBytes = Read16(data), sideBytes = Read16(data + 2);
    uint16_t sectors = std::min(Read16(data + 4), kMaxFuzzSectors);
    const uint8_t* p = data + kBuilderHeader;
    size_t left = size - kBuilderHeader;
    auto take = [&](size_t n) {
        n = std::min(n, left);
        Bytes out(p, p + n);
        p += n;
        left -= n;
        return out;
    };
    lumps.lineDefs = take(lineBytes);
    lumps.sideDefs = take(sideBytes);
    lumps.vertexes = take(left);
    lumps.sectors = Bytes(size_t{sectors} * sizeof(WadSector), 0);
    // Four floor heights by sector number: unlike sectors, so the leaf rules and the survey's mending build are reached.
    for (size_t i = 0; i < sectors; ++i) lumps.sectors[i * sizeof(WadSector)] = static_cast<uint8_t>(i % 4 * 16);
    FoldReferences(lumps);
    return lumps;
}

// How one build of a level came out: why it was not built, or its lumps.
struct BuildOutcome {
    std::string refused;
    bool vanilla = false;
    Bytes vertexes, segs, subsectors, nodes;
};

bool SameOutcome(const BuildOutcome& a, const BuildOutcome& b) {
    return a.refused == b.refused && a.vanilla == b.vanilla && a.vertexes == b.vertexes && a.segs == b.segs &&
           a.subsectors == b.subsectors && a.nodes == b.nodes;
}

Bytes BytesOf(const LumpBuffer& lump, size_t size) { return size ? Bytes(lump.get(), lump.get() + size) : Bytes{}; }

template <typename Record>
std::vector<Record> RecordsOf(const Bytes& bytes) {
    std::vector<Record> records(bytes.size() / sizeof(Record));
    if (!records.empty()) std::memcpy(records.data(), bytes.data(), records.size() * sizeof(Record));
    return records;
}

// Builds the level (the check passed) by a builder of its own and takes the
// lumps the level update would get: the vanilla four, or the extended NODES.
BuildOutcome BuildOnce(Level& level, uint64_t sideTableLimit, bool farBlocks, bool mendAlways = false,
                       int32_t witnessFromSegs = kWitnessFromSegs) {
    BuildOutcome out;
    NodeBuilder builder;
    NodeBuilderAccess access(builder);
    access.SetSideTableLimit(sideTableLimit);
    access.SetFarBlocks(farBlocks);
    access.SetMendLeaves(mendAlways);
    access.SetWitnessFromSegs(witnessFromSegs);
    access.SetCheckCarried(true);
    try {
        builder.BuildNodes(level);
    } catch (const BuildRefused& refused) {
        out.refused = std::string("refused: ") + refused.what();
        return out;
    } catch (const BuildFatal& fatal) {
        out.refused = std::string("fatal: ") + fatal.what();
        return out;
    }
    Require(access.CarriedWrong() == 0, "every count carried to a child is that child's count");
    Require(access.ChildGathersWrong() == 0, "a child gathered from its parent's layout is gathered as afresh");
    BuiltTree tree = builder.TakeTree();
    out.vanilla = FitsVanilla(tree);
    RebuiltLumps lumps = WriteNodeLumps(std::move(tree));
    out.vertexes = BytesOf(lumps.vertexes, sizeof(WadVertex) * static_cast<size_t>(lumps.vertexCount));
    if (out.vanilla) {
        out.segs = BytesOf(lumps.segs, sizeof(WadSeg) * static_cast<size_t>(lumps.segCount));
        out.subsectors = BytesOf(lumps.subsectors, sizeof(WadSubsector) * static_cast<size_t>(lumps.subsectorCount));
        out.nodes = BytesOf(lumps.nodes, sizeof(WadNode) * static_cast<size_t>(lumps.nodeCount));
    } else {
        out.nodes = BytesOf(lumps.nodes, lumps.nodesSize);
    }
    return out;
}

// GL nodes from the same tree, read back on their own: every loop closed
// (and convex, but where the tree's leaf is not), partners mutual, every
// side covered, the tree whole.
void RequireSoundGlNodes(const fixture::LevelLumps& lumps) {
    std::unique_ptr<Level> level = fixture::LevelFromLumps(lumps);
    NodeBuilder builder;
    builder.BuildNodes(*level);
    RebuiltLumps gl = TakeRebuiltLumps(builder, {.glNodes = true});
    Require(gl.glLumps.size() == 4, "GL nodes are written in their own lumps");
    Bytes vertexes = BytesOf(gl.vertexes, sizeof(WadVertex) * static_cast<size_t>(gl.vertexCount));
    fixture::GlRead read;
    std::string fault = fixture::ReadGlLumps(vertexes, gl.glLumps[0].bytes, gl.glLumps[1].bytes, gl.glLumps[2].bytes,
                                             gl.glLumps[3].bytes, &read);
    Require(fault.empty(), "the GL lumps read back: " + fault);
    std::vector<uint32_t> excused;
    fault = fixture::FirstGlFault(*level, read, &excused);
    Require(fault.empty(), "the GL nodes hold together: " + fault);
}

// The first node child whose box does not hold every loop vertex below it
// ("" when none): the boxes are whole units outward of the exact loops, but
// where the 16-bit range cuts them.
std::string FirstBoxFault(const fixture::GlRead& gl) {
    struct Extent {
        double left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
    };
    std::vector<Extent> leaves(gl.subsectors.size()), nodes(gl.nodes.size());
    for (size_t i = 0; i < gl.subsectors.size(); ++i)
        for (uint32_t k = 0; k < gl.subsectors[i].second; ++k) {
            auto [x, y] = gl.vertices[gl.segs[gl.subsectors[i].first + k].start];
            Extent& e = leaves[i];
            e = {std::min(e.left, x), std::max(e.right, x), std::min(e.bottom, y), std::max(e.top, y)};
        }
    auto within = [](double v, int16_t low, int16_t high) {
        return (v >= low || low == INT16_MIN) && (v <= high || high == INT16_MAX);
    };
    // Children come before their parents.
    for (size_t i = 0; i < gl.nodes.size(); ++i) {
        const fixture::GlRead::Node& n = gl.nodes[i];
        for (int side = 0; side < 2; ++side) {
            uint32_t child = n.child[side];
            if (n.leaf[side] ? child >= leaves.size() : child >= i)
                return "node " + std::to_string(i) + " names no child";
            const Extent& e = n.leaf[side] ? leaves[child] : nodes[child];
            const int16_t* box = n.box[side];
            if (e.left <= e.right && !(within(e.left, box[2], box[3]) && within(e.right, box[2], box[3]) &&
                                       within(e.bottom, box[1], box[0]) && within(e.top, box[1], box[0])))
                return "node " + std::to_string(i) + "'s box on side " + std::to_string(side) +
                       " does not hold the loops below it";
            Extent& u = nodes[i];
            u = {std::min(u.left, e.left), std::max(u.right, e.right), std::min(u.bottom, e.bottom),
                 std::max(u.top, e.top)};
        }
    }
    return "";
}

// Larger maps only slow each case down; the builder target covers size.
constexpr size_t kMaxTextBuildVertices = 2000;
constexpr size_t kMaxTextBuildLineDefs = 2000;

// The text as a one-level file, loaded, checked, built and written as the
// run would: the ZNODES read back on their own, and every real seg's ends
// on its linedef's exact line (within half a unit: the rounded grid's
// split points are moved onto it).
void RequireSoundTextBuild(const std::vector<char>& text, const TextMap& map) {
    if (map.vertices.size() > kMaxTextBuildVertices || map.lineDefs.size() > kMaxTextBuildLineDefs) return;
    // Removed on every way out: a long run leaves no file per case behind.
    struct Removed {
        std::string path;
        ~Removed() { std::filesystem::remove(path); }
    } file{ScratchDir() + "/T.WAD"};
    const std::string& path = file.path;
    fixture::WadBuilder wad;
    fixture::TextLevel(wad, "MAP01", std::string(text.begin(), text.end()));
    fixture::WriteFile(path, wad.Build());
    {
        WadChain chain;
        chain.AddArchive(new WadArchive(path.c_str()));
        Level level("MAP01", chain);
        Require(level.archive && level.textFormat, "the text level is found as one");
        if (!CheckLevel(level).empty()) return;
        Require(level.textVertices.size() == map.vertices.size(), "the level keeps TEXTMAP's vertices");
        NodeBuilder builder;
        try {
            builder.BuildNodes(level, SurveyPolyobjects(level).containers);
        } catch (const BuildRefused&) {
            return;
        } catch (const BuildFatal&) {
            return;
        }
        RebuiltLumps lumps = WriteNodeLumps(builder.TakeTree(), {}, nullptr, &level);
        Require(lumps.glFormat && std::strcmp(lumps.glFormat, "XGL3") == 0, "a text level gets XGL3 nodes");
        std::vector<std::pair<double, double>> exact;
        for (const TextVertex& v : map.vertices) exact.push_back({v.fixedX / kFixedUnit, v.fixedY / kFixedUnit});
        fixture::GlRead gl;
        std::string fault = fixture::ReadZdoomGl(exact, lumps.textNodes, &gl);
        Require(fault.empty(), "the ZNODES read back: " + fault);
        fault = FirstBoxFault(gl);
        Require(fault.empty(), "the ZNODES' boxes hold their loops: " + fault);
        for (size_t i = 0; i < gl.segs.size(); ++i) {
            const fixture::GlRead::Seg& s = gl.segs[i];
            if (s.linedef == fixture::GlRead::kNone) continue;
            Require(s.linedef < map.lineDefs.size(), "a seg names a linedef of the map");
            const TextLineDef& line = map.lineDefs[s.linedef];
            auto [ax, ay] = exact[line.v1];
            auto [bx, by] = exact[line.v2];
            double dx = bx - ax, dy = by - ay, length = std::hypot(dx, dy);
            if (length == 0) continue;
            for (uint32_t v : {s.start, s.end}) {
                auto [x, y] = gl.vertices[v];
                double off = std::fabs((x - ax) * dy - (y - ay) * dx) / length;
                Require(off <= 0.5, "seg " + std::to_string(i) + " lies on linedef " + std::to_string(s.linedef) +
                                        "'s exact line, not " + std::to_string(off) + " off it");
            }
        }
    }
}

} // namespace

void PrepareFuzzing() {
    // No terminal: the progress line draws nothing.
    AttachConsole(-1);
}

void EndFuzzing() { AttachConsole(1); }

void ReportBrokenPromisesTo(int fd) { reportFd = fd; }

void RunArchiveCase(const uint8_t* data, size_t size) {
    const std::string& dir = ScratchDir();
    const std::string path = dir + "/F.WAD";
    const Bytes original(data, data + size);
    fixture::WriteFile(path, original);

    std::string argument = path;
    char program[] = "quorbit";
    char quiet[] = "/q";
    char* argv[] = {program, quiet, argument.data(), nullptr};
    // 255: nothing could be written (a fatal build fault among the causes).
    bool nothingWritten = RunQuorbit(3, argv) == 255;

    Require(fixture::ListDir(dir) == std::vector<std::string>{"F.WAD"}, "no temporary file is left");
    Bytes after = fixture::ReadFile(path);
    if (after != original) {
        Require(!nothingWritten, "a run that ends with status 255 (a fatal build error, say) saves nothing");
        std::string fault = fixture::RewriteFault(original, after);
        Require(fault.empty(), "a changed file is a sound rewrite: " + fault);
    }
    std::filesystem::remove(path);
}

void RunBuilderCase(const uint8_t* data, size_t size) {
    const fixture::LevelLumps lumps = SplitBuilderInput(data, size);
    std::unique_ptr<Level> level = fixture::LevelFromLumps(lumps);
    if (!CheckLevel(*level).empty()) return;
    // As the level's size asks (these levels are small enough for a table);
    // with every side code found from the sector boxes, the large seg sets
    // counted a far block at a time; and the same with every sector group
    // counted on its own. The three must come out the same, to the byte.
    BuildOutcome built = BuildOnce(*level, kSideTableCodes, true);
    BuildOutcome found = BuildOnce(*fixture::LevelFromLumps(lumps), 0, true);
    BuildOutcome unblocked = BuildOnce(*fixture::LevelFromLumps(lumps), 0, false);
    Require(SameOutcome(built, found), "side codes from the boxes build what the table builds");
    Require(SameOutcome(found, unblocked), "counting far blocks at once builds what counting each group builds");
    // Fuzzed sets are small: the split witnesses are taken to every one.
    BuildOutcome witnessed = BuildOnce(*fixture::LevelFromLumps(lumps), kSideTableCodes, true, false, 0);
    Require(SameOutcome(built, witnessed), "giving up candidates by their split segs builds what counting builds");
    if (!built.refused.empty()) return;
    // A level the vanilla records cannot hold is written in extended form,
    // so that is the form whose structure must hold.
    if (!built.vanilla) {
        std::string fault = fixture::FirstExtendedFault(*level, built.vertexes, built.nodes, false);
        Require(fault.empty(), "the extended lumps hold together: " + fault);
        return;
    }
    fixture::BuiltLumps records{RecordsOf<WadVertex>(built.vertexes), RecordsOf<WadSeg>(built.segs),
                                RecordsOf<WadSubsector>(built.subsectors), RecordsOf<WadNode>(built.nodes)};
    std::string fault = fixture::FirstBspFault(*level, records, false);
    Require(fault.empty(), "the built lumps hold together: " + fault);
    for (const fixture::LeafFault& leaf : fixture::FaultyLeaves(*level, fixture::TreeOf(records)))
        Require(leaf.kind != fixture::LeafFault::MixedSectors,
                "no leaf holds segs of unlike sectors: " + leaf.Describe());
    RequireSoundGlNodes(lumps);

    // The mending rules on any geometry, whether or not the survey asks for
    // them: a tree that holds together as well.
    auto again = fixture::LevelFromLumps(lumps);
    BuildOutcome mended = BuildOnce(*again, kSideTableCodes, true, true);
    if (!mended.refused.empty() || !mended.vanilla) return;
    fixture::BuiltLumps mendedRecords{RecordsOf<WadVertex>(mended.vertexes), RecordsOf<WadSeg>(mended.segs),
                                      RecordsOf<WadSubsector>(mended.subsectors), RecordsOf<WadNode>(mended.nodes)};
    fault = fixture::FirstBspFault(*again, mendedRecords, false);
    Require(fault.empty(), "the mending build's lumps hold together: " + fault);
}

void RunTextMapCase(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past the end is caught.
    std::vector<char> text(data, data + size);
    // The general reader alone, which the quick reading of common statements
    // must match: the same records, or the same refusal word for word.
    TextMap general;
    std::string generalRefusal;
    try {
        general = ReadTextMapGenerally("MAP01", text.data(), text.size());
    } catch (const TextMapRefused& refused) {
        generalRefusal = refused.what();
    }
    TextMap map;
    try {
        map = ReadTextMap("MAP01", text.data(), text.size());
        Require(generalRefusal.empty(), "the general reader refuses what the quick one reads: " + generalRefusal);
        std::string difference = fixture::FirstTextMapDifference(general, map);
        for (size_t i = 0; difference.empty() && i < map.things.size(); ++i)
            if (std::memcmp(&map.things[i].x, &general.things[i].x, sizeof(double)) ||
                std::memcmp(&map.things[i].y, &general.things[i].y, sizeof(double)))
                difference = "thing " + std::to_string(i) + ": x or y differs";
        Require(difference.empty(), "the quick reading differs from the general one: " + difference);
    } catch (const TextMapRefused& refused) {
        Require(generalRefusal == refused.what(),
                std::string("the readers refuse differently: ") + refused.what() + " / " + generalRefusal);
        size_t lines = 1 + static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        Require(refused.line >= 1 && refused.line <= lines, "a refusal names a line of the text");
        Require(refused.column >= 1 && refused.column <= size + 1, "a refusal names a column within its line");
        Require(std::string(refused.what()).rfind("MAP01: TEXTMAP line ", 0) == 0, "a refusal names the level");
        return;
    }
    for (const TextLineDef& line : map.lineDefs) {
        Require(line.v1 < map.vertices.size() && line.v2 < map.vertices.size(), "linedefs name vertices of the map");
        Require(line.sideFront < map.sideDefs.size(), "every linedef has a front sidedef of the map");
        Require(line.sideBack == kNoTextSide || line.sideBack < map.sideDefs.size(),
                "a back sidedef is none or one of the map");
    }
    for (const TextSideDef& side : map.sideDefs) Require(side.sector < map.sectors.size(), "sidedefs name sectors");
    for (const TextVertex& v : map.vertices)
        Require(std::fabs(v.fixedX / kFixedUnit - v.x) <= 0.5 / kFixedUnit &&
                    std::fabs(v.fixedY / kFixedUnit - v.y) <= 0.5 / kFixedUnit,
                "fixed-point vertices are the nearest to the exact ones");
    for (bool unusual : {false, true}) {
        fixture::TextMapStyle style;
        style.unusual = unusual;
        std::string again = fixture::TextMapText(map, style);
        std::string difference;
        try {
            difference = fixture::FirstTextMapDifference(map, ReadTextMap("MAP01", again.data(), again.size()));
        } catch (const TextMapRefused& refused) {
            difference = refused.what();
        }
        Require(difference.empty(), "a map read and printed reads back the same: " + difference);
    }
    RequireSoundTextBuild(text, map);
}

Bytes BuilderInput(const fixture::LevelLumps& lumps) {
    auto put16 = [](Bytes& out, size_t v) {
        v = std::min<size_t>(v, 0xFFFF);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    Bytes out;
    put16(out, lumps.lineDefs.size());
    put16(out, lumps.sideDefs.size());
    put16(out, lumps.sectors.size() / sizeof(WadSector));
    out.insert(out.end(), lumps.lineDefs.begin(), lumps.lineDefs.end());
    out.insert(out.end(), lumps.sideDefs.begin(), lumps.sideDefs.end());
    out.insert(out.end(), lumps.vertexes.begin(), lumps.vertexes.end());
    return out;
}

} // namespace fuzz
