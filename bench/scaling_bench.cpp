// The scaling series: whole builds of synthetic halls of about 1k to 16k linedefs.
#include <benchmark/benchmark.h>

#include "bench/bench_support.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/level_from_sketch.h"
#include "tests/fixtures/synthetic_levels.h"

using namespace quorbit;

namespace {

// Times a whole build and export of one synthetic hall per size, with a new Level made off the
// clock for each pass. The reporter in bench/main.cpp picks out these runs by function name and
// fits time against their linedefs counter, so both names must stay in step with it.
void BM_ScalingHall(benchmark::State& state) {
    fixture::LevelLumps lumps = fixture::MakeLumps(fixture::MakeHallWithLineDefs(static_cast<int>(state.range(0))));
    NodeBuilder builder;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Level> level = fixture::LevelFromLumps(lumps);
        state.ResumeTiming();
        bench::BuildAndExport(builder, *level);
    }
    // Counted from the lump, not taken from the argument, as the hall may only come near the size
    // asked for.
    state.counters["linedefs"] = static_cast<double>(lumps.lineDefs.size() / sizeof(WadLineDef));
    state.counters["segs"] = builder.BuiltSegCount();
}

} // namespace

BENCHMARK(BM_ScalingHall)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
