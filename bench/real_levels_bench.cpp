// Every level of freedoom2.wad built in process from lumps already in memory: the builder's share of a whole run,
// and the BLOCKMAPs' share of a run with -b.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "level/blockmap.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/level_from_sketch.h"

using namespace quorbit;

namespace {

// Measures node building and BLOCKMAP building over MAP01 to MAP32. Both benchmarks read
// everything they need from the WAD before the loop, so no file access is timed. The node
// benchmark makes a new Level off the clock for every build, while the BLOCKMAP one goes over the
// same line lists in every pass. Their counters give the total of one pass.
void BM_Freedoom2AllLevels(benchmark::State& state) {
    std::string source = bench::Freedoom2();
    if (source.empty()) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    std::vector<fixture::LevelLumps> levels;
    {
        WadArchive archive(source.c_str());
        for (int map = 1; map <= 32; ++map) {
            char name[9];
            std::snprintf(name, sizeof name, "MAP%02d", map);
            levels.push_back(fixture::GeometryOf(archive, name));
        }
    }
    long segs = 0;
    // One builder for the run, as the program uses it.
    NodeBuilder builder;
    for (auto _ : state) {
        // Started again in each pass; otherwise the counter would grow with the number of passes
        // the library chooses.
        segs = 0;
        for (const fixture::LevelLumps& lumps : levels) {
            state.PauseTiming();
            std::unique_ptr<Level> level = fixture::LevelFromLumps(lumps);
            state.ResumeTiming();
            segs += bench::BuildAndExport(builder, *level);
        }
    }
    state.counters["segs"] = static_cast<double>(segs);
}

// Only BuildBlockmap is inside the loop: loading the levels and drawing out their lines is done
// beforehand, so the clock needs no pausing.
void BM_Freedoom2AllBlockmaps(benchmark::State& state) {
    std::string source = bench::Freedoom2();
    if (source.empty()) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    std::vector<std::vector<BlockmapLine>> levels;
    {
        WadArchive archive(source.c_str());
        for (int map = 1; map <= 32; ++map) {
            // Eight characters, the longest lump name, and the terminator.
            char name[9];
            std::snprintf(name, sizeof name, "MAP%02d", map);
            std::unique_ptr<Level> level = fixture::LevelFromLumps(fixture::GeometryOf(archive, name));
            levels.push_back(BlockmapLinesOf(*level));
        }
    }
    size_t words = 0;
    for (auto _ : state) {
        words = 0;
        // Summing the sizes also puts each result to use, and the total ends up in the counter.
        for (const std::vector<BlockmapLine>& lines : levels) words += BuildBlockmap(lines).words.size();
    }
    state.counters["words"] = static_cast<double>(words);
}

} // namespace

BENCHMARK(BM_Freedoom2AllLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Freedoom2AllBlockmaps)->Unit(benchmark::kMillisecond);
