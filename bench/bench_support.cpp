// Child runs for the whole-file benchmarks: wall time, and the peak resident size the time tool reports.
#include "bench/bench_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "formats/node_formats.h"
#include "level/level.h"
#include "nodes/node_builder.h"
#include "tests/fixtures/files.h"

using namespace quorbit;

namespace bench {

std::string Freedoom2() { return fixture::SharedWad("freedoom2.wad"); }

int BuildAndExport(NodeBuilder& builder, Level& level) {
    builder.BuildNodes(level);
    int segs = builder.BuiltSegCount();
    // Vanilla or extended, as the level needs.
    RebuiltLumps lumps = TakeRebuiltLumps(builder);
    benchmark::DoNotOptimize(lumps.nodes.get());
    return segs;
}

namespace {

constexpr const char* kTimeTool = "/usr/bin/time";

} // namespace

ChildRun RunProgram(const std::vector<std::string>& args, const std::string& dir) {
    // A child's peak size counts the parent's pages it shared before the exec,
    // so the peak comes from a small runner in between when there is one.
    bool timeTool = ::access(kTimeTool, X_OK) == 0;
    std::string peakFile = dir + "/.peak";
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        std::vector<std::string> command;
        if (timeTool) command = {kTimeTool, "-f", "%M", "-o", peakFile};
        command.push_back(QUORBIT_BINARY);
        command.insert(command.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : command) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    ChildRun run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peakKiB = usage.ru_maxrss;
    if (timeTool) {
        std::ifstream peak(peakFile);
        peak >> run.peakKiB;
        ::unlink(peakFile.c_str());
    }
    return run;
}

} // namespace bench
