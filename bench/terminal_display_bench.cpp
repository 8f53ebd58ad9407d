// The build time the program reports for freedoom2.wad on a terminal, where
// the progress display draws, against the same run redirected to a pipe.
#include <benchmark/benchmark.h>

#include <regex>
#include <string>

#include "bench/bench_support.h"
#include "tests/fixtures/files.h"
#include "tests/fixtures/pseudo_terminal.h"

namespace {

// The summary's "N Levels processed in S.mmm seconds", in seconds; -1 when absent.
double ReportedSeconds(const std::string& out) {
    std::smatch match;
    // Exactly three decimals are required, because the second group is read as thousandths:
    // "processed in 1.045 seconds" gives 1 + 45 / 1000.0 = 1.045.
    if (!std::regex_search(out, match, std::regex(R"(processed in (\d+)\.(\d{3}) seconds)"))) return -1;
    return std::stoi(match[1]) + std::stoi(match[2]) / 1000.0;
}

void ReportedBuildTime(benchmark::State& state, bool terminal) {
    std::string source = bench::Freedoom2();
    if (source.empty()) {
        state.SkipWithError("freedoom2.wad is not available");
        return;
    }
    fixture::Bytes wad = fixture::ReadFile(source);
    double bytes = 0;
    for (auto _ : state) {
        // A new folder and copy for each run. Both ways pass -t, so they differ in where the
        // output goes and not in the work asked for.
        fixture::TempDir dir;
        fixture::WriteFile(dir.File("FREEDOOM2.WAD"), wad);
        std::string out;
        if (terminal)
            out = fixture::RunQuorbitInTerminal({"-t", "FREEDOOM2.WAD"}, dir.Path(), 80, 60).output;
        else
            out = fixture::RunQuorbit({"-t", "FREEDOOM2.WAD"}, dir.Path()).out;
        double seconds = ReportedSeconds(out);
        // Zero is a valid time; a negative one means the summary was not found, and there is
        // nothing to record.
        if (seconds < 0) {
            state.SkipWithError("no summary in the output");
            return;
        }
        // The program's own figure becomes the iteration time, which leaves out process start, the
        // file copy and the reading of the output.
        state.SetIterationTime(seconds);
        bytes = static_cast<double>(out.size());
    }
    // Size of the last run's output, to set the amount drawn beside the time.
    state.counters["output_bytes"] = bytes;
}

void BM_ReportedBuildTimeOnTerminal(benchmark::State& state) { ReportedBuildTime(state, true); }
void BM_ReportedBuildTimeRedirected(benchmark::State& state) { ReportedBuildTime(state, false); }

} // namespace

// One iteration per repetition, so the library reports each of the nine runs and their mean,
// median and deviation.
BENCHMARK(BM_ReportedBuildTimeOnTerminal)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportedBuildTimeRedirected)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(9)
    ->Unit(benchmark::kMillisecond);
