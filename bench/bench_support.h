// Shared pieces of the benchmarks: the real WAD, child runs of the program with their peak memory.
#pragma once

#include <string>
#include <vector>

namespace quorbit {
class Level;
class NodeBuilder;
} // namespace quorbit

namespace bench {

using quorbit::Level;
using quorbit::NodeBuilder;

// The shared freedoom2.wad, or an empty string when it is absent.
std::string Freedoom2();

struct ChildRun {
    int status = -1;
    double seconds = 0; // wall time from fork to exit
    long peakKiB = 0;   // as /usr/bin/time reports it; else the child's ru_maxrss, an upper bound
};

// Runs the built program with `args` in `dir`, its output thrown away.
// Leaves nothing behind in `dir`.
ChildRun RunProgram(const std::vector<std::string>& args, const std::string& dir);

// A timed build: builds the level's nodes and takes the exported lumps, as an
// update would. Returns the seg count.
int BuildAndExport(NodeBuilder& builder, Level& level);

} // namespace bench
