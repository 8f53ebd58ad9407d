// The TEXTMAP reader: a 20 MB text map read in memory, and a level read from
// a file in text form beside the same level's binary lumps and its build.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "level/level.h"
#include "level/text_map.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/synthetic_levels.h"
#include "tests/fixtures/text_map_writer.h"
#include "wad/chain.h"

using namespace quorbit;

namespace {

// Copies of `tile` side by side, `step` units apart, until the text holds
// `bytes`: one map larger than binary lumps can index.
TextMap Tiled(const TextMap& tile, double step, size_t bytes, const fixture::TextMapStyle& style) {
    TextMap map;
    map.nameSpace = tile.nameSpace;
    size_t tileBytes = fixture::TextMapText(tile, style).size();
    // Rounded up, so the text does not fall short: a tile of 300,000 bytes needs 70 copies for
    // 20,971,520 bytes. The grid is then the smallest square that holds them, here 9 by 9, its
    // last places left empty.
    int copies = static_cast<int>((bytes + tileBytes - 1) / tileBytes);
    int across = 1;
    while (across * across < copies) ++across;
    for (int k = 0; k < copies; ++k) {
        // The division is on integers and gives the row. With 9 across and a step of 5,376, copy
        // 10 is in column 1 of row 1, so both offsets are 5,376 - 32,000 = -26,624.
        double dx = (k % across) * step - 32000, dy = (k / across) * step - 32000;
        // The bases are taken before this copy adds anything. The tile's indices count from 0, so
        // adding a base makes them point at this copy's own entries.
        auto vertexBase = static_cast<uint32_t>(map.vertices.size());
        auto sideBase = static_cast<uint32_t>(map.sideDefs.size());
        auto sectorBase = static_cast<uint32_t>(map.sectors.size());
        for (TextVertex v : tile.vertices) {
            v.x += dx;
            v.y += dy;
            // The fixed-point pair is worked out again from the moved position; the copied values
            // would still place the vertex in the original tile.
            v.fixedX = static_cast<int32_t>(std::nearbyint(v.x * kFixedUnit));
            v.fixedY = static_cast<int32_t>(std::nearbyint(v.y * kFixedUnit));
            map.vertices.push_back(v);
        }
        for (TextLineDef l : tile.lineDefs) {
            l.v1 += vertexBase;
            l.v2 += vertexBase;
            l.sideFront += sideBase;
            // The mark for a missing back side is not an index, and shifting it would make a
            // one-sided line refer to some side.
            if (l.sideBack != kNoTextSide) l.sideBack += sideBase;
            map.lineDefs.push_back(l);
        }
        for (TextSideDef s : tile.sideDefs) map.sideDefs.push_back({s.sector + sectorBase});
        map.sectors.insert(map.sectors.end(), tile.sectors.begin(), tile.sectors.end());
        for (TextThing t : tile.things) map.things.push_back({t.x + dx, t.y + dy, t.type, t.angle});
    }
    return map;
}

// The text is composed once before the loop, so the clock sees only the parse from memory and the
// release of its result.
void BM_ReadTextMap20MB(benchmark::State& state) {
    fixture::TextMapStyle style{"zdoom", true, false};
    fixture::BinaryLevel hall{fixture::MakeLumps(fixture::MakeHall(40, 11)), false};
    // The copies are 40 * 128 + 256 = 5,376 units apart, and the target is 20 * 1,048,576 =
    // 20,971,520 bytes.
    TextMap map = Tiled(fixture::ExpectedTextMap(hall, style), 40 * 128 + 256, 20u << 20, style);
    const std::string text = fixture::TextMapText(map, style);
    size_t lineDefs = 0;
    for (auto _ : state) {
        TextMap read = ReadTextMap("MAP01", text.data(), text.size());
        lineDefs = read.lineDefs.size();
        benchmark::DoNotOptimize(read.vertices.data());
    }
    // The library wants the bytes of all passes together and turns them into a rate.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
    state.counters["linedefs"] = static_cast<double>(lineDefs);
}

// MAP01 in binary lumps and MAP02 the same level as TEXTMAP, in one file
// (in the page cache after the first read).
class SameLevelTwoWays {
public:
    // The order matters: the file has to be complete on disk before the archive is opened on it.
    // Both levels come from the same lumps, so one linedef count serves for the two.
    SameLevelTwoWays() : file(dir.File("TWOWAYS.WAD")) {
        fixture::BinaryLevel level{fixture::MakeLumps(fixture::MakeHallWithLineDefs(60000, 5)), false};
        fixture::WadBuilder wad;
        wad.Level("MAP01", level.lumps);
        textBytes = fixture::TextMapOf(level, {"doom", false, false}).size();
        fixture::TextLevel(wad, "MAP02", fixture::TextMapOf(level, {"doom", false, false}));
        fixture::WriteFile(file, wad.Build());
        chain.AddArchive(new WadArchive(file.c_str()));
        lineDefs = level.lumps.lineDefs.size() / sizeof(WadLineDef);
    }
    const WadChain& Chain() const { return chain; }
    size_t textBytes = 0, lineDefs = 0;

private:
    // Members are set up in the order declared and destroyed in reverse: `file` needs `dir` for
    // its path, and the chain is gone before the folder is.
    fixture::TempDir dir;
    std::string file;
    WadChain chain;
};

// Built on first use and then shared by the three benchmarks below, so a run that filters them out
// does not pay for the large file.
SameLevelTwoWays& TwoWays() {
    static SameLevelTwoWays files;
    return files;
}

// The clock is never paused, so both making the Level and destroying it count.
void BM_LoadBinaryLevel(benchmark::State& state) {
    SameLevelTwoWays& files = TwoWays();
    for (auto _ : state) {
        Level level("MAP01", files.Chain());
        benchmark::DoNotOptimize(level.lineDefCount);
    }
    state.counters["linedefs"] = static_cast<double>(files.lineDefs);
}

// Each pass covers the whole way from the directory to the parsed map: finding the marker, reading
// the lump and parsing its text.
void BM_LoadTextLevel(benchmark::State& state) {
    SameLevelTwoWays& files = TwoWays();
    for (auto _ : state) {
        // Used without a test, which relies on SameLevelTwoWays having written MAP02.
        std::optional<LumpLocation> marker = files.Chain().FindLump("MAP02");
        uint32_t size = 0;
        LumpBuffer text = marker->archive->ReadNamedLump("TEXTMAP", &size, marker->entry);
        TextMap map = ReadTextMap("MAP02", reinterpret_cast<const char*>(text.get()), size);
        benchmark::DoNotOptimize(map.lineDefs.data());
    }
    state.counters["linedefs"] = static_cast<double>(files.lineDefs);
    state.counters["MB"] = static_cast<double>(files.textBytes) / (1 << 20);
}

// The same level's build, for scale: what reading it as text adds to a run.
void BM_BuildSameLevel(benchmark::State& state) {
    SameLevelTwoWays& files = TwoWays();
    NodeBuilder builder;
    for (auto _ : state) {
        state.PauseTiming();
        // A new Level for each build, made off the clock; only the build and the export are timed.
        Level level("MAP01", files.Chain());
        state.ResumeTiming();
        bench::BuildAndExport(builder, level);
    }
    state.counters["linedefs"] = static_cast<double>(files.lineDefs);
}

} // namespace

BENCHMARK(BM_ReadTextMap20MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBinaryLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTextLevel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildSameLevel)->Unit(benchmark::kMillisecond);
