// Runs the benchmarks and, after the scaling series, prints its fitted growth exponent.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The console report, plus a least-squares fit of log(time) against
// log(linedefs) over the scaling series: time grows as linedefs^exponent.
class ScalingReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so saved reports stay plain text.
    ScalingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            if (run.run_name.function_name != "BM_ScalingHall") continue;
            auto lines = run.counters.find("linedefs");
            if (lines == run.counters.end()) continue;
            xs.push_back(std::log(lines->second.value));
            ys.push_back(std::log(run.GetAdjustedRealTime()));
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (xs.size() < 2) return;
        double n = static_cast<double>(xs.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (size_t i = 0; i < xs.size(); ++i) {
            sx += xs[i];
            sy += ys[i];
            sxx += xs[i] * xs[i];
            sxy += xs[i] * ys[i];
        }
        double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        std::printf("Scaling series: time grows as linedefs^%.2f (%zu sizes)\n", slope, xs.size());
    }

private:
    std::vector<double> xs, ys;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ScalingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
