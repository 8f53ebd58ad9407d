// The big synthetic levels: slanted rooms (about 30,000 linedefs) and thin strips between long lines (about 16,000).
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

namespace {

// Built and exported in process, as the update would take them.
void BuildBig(benchmark::State& state, const fixture::LevelSketch& sketch) {
    fixture::LevelLumps lumps = fixture::MakeLumps(sketch);
    NodeBuilder builder;
    int segs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Level> level = fixture::LevelFromLumps(lumps);
        state.ResumeTiming();
        segs = bench::BuildAndExport(builder, *level);
    }
    state.counters["linedefs"] = static_cast<double>(sketch.lineDefs.size());
    state.counters["segs"] = segs;
}

void BM_SlantedRooms(benchmark::State& state) {
    BuildBig(state, fixture::MakeSlantedRooms(static_cast<int>(state.range(0))));
}
void BM_Strips(benchmark::State& state) { BuildBig(state, fixture::MakeStrips(static_cast<int>(state.range(0)))); }

} // namespace

// 36 rooms a side: 29,808 linedefs; 3,000 and 4,000 strips: 12,004 and 16,004 linedefs.
BENCHMARK(BM_SlantedRooms)->Arg(36)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strips)->Arg(3000)->Arg(4000)->Unit(benchmark::kMillisecond);
