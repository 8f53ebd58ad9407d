// The whole program on a fresh copy of freedoom2.wad: test mode, the in-place run with its save, and that run
// with every BLOCKMAP built (-b).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>

#include "bench/bench_support.h"
#include "tests/fixtures/files.h"

namespace {

void WholeFile(benchmark::State& state, bool save, bool blockmaps = false) {
    std::string source = bench::Freedoom2();
    if (source.empty()) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    fixture::Bytes wad = fixture::ReadFile(source);
    long peakKiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture::TempDir dir;
        fixture::WriteFile(dir.File("FREEDOOM2.WAD"), wad);
        // The copy reaches the disk before the clock starts; the run's own
        // sync then waits only for its own file.
        ::sync();
        std::vector<std::string> args;
        if (!save) args.push_back("/t");
        if (blockmaps) args.push_back("--blockmap");
        args.push_back("FREEDOOM2.WAD");
        state.ResumeTiming();
        bench::ChildRun run = bench::RunProgram(args, dir.Path());
        state.SetIterationTime(run.seconds);
        if (run.status != 0) {
            state.SkipWithError("the run did not end with status 0");
            return;
        }
        peakKiB = std::max(peakKiB, run.peakKiB);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

void BM_WholeFileTestMode(benchmark::State& state) { WholeFile(state, false); }
void BM_WholeFileInPlace(benchmark::State& state) { WholeFile(state, true); }
void BM_WholeFileInPlaceBlockmaps(benchmark::State& state) { WholeFile(state, true, true); }

} // namespace

BENCHMARK(BM_WholeFileTestMode)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFileInPlace)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeFileInPlaceBlockmaps)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
