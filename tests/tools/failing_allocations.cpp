// The program with allocations made to fail: `quorbit_failing_allocations
// FIRST COUNT ARGS...` runs quorbit ARGS with allocations numbered FIRST to
// FIRST + COUNT - 1 refused; with COUNT 0 none is, and standard error gets,
// after the run, how many allocations it made.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/run.h"
#include "platform/heap.h"

using namespace quorbit;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: quorbit_failing_allocations FIRST COUNT ARGS...\n", stderr);
        return 2;
    }
    unsigned long long first = std::strtoull(argv[1], nullptr, 10);
    unsigned long long count = std::strtoull(argv[2], nullptr, 10);
    std::vector<char*> args;
    args.push_back(argv[0]);
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    FailAllocations(first, count);
    int status = RunQuorbit(static_cast<int>(args.size()) - 1, args.data());
    uint64_t made = AllocationsCounted();
    StopFailingAllocations();
    if (count == 0) std::fprintf(stderr, "allocations: %llu\n", static_cast<unsigned long long>(made));
    return status;
}
