// Threads that count the candidates of one large seg set beside the builder's own thread.
#pragma once

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

namespace quorbit {

// Processors the run would leave idle, lent to the partition choice of a
// large set: each candidate's counts are independent of the others', so they
// may be found side by side, and the choice is then made from them in list
// order as before. Shared by the builders of one run; one set at a time uses
// them, and a builder that finds them busy counts on its own. Only as many
// are lent as processors are free: those of the run that no other builder
// holds, and, when the machine's load is watched, that no other process runs on.
class CountHelpers {
public:
    // Up to `threads` threads beside the caller's, started when a set first
    // seats them, with small stacks and the handled signals blocked.
    explicit CountHelpers(int threads);
    ~CountHelpers();
    CountHelpers(const CountHelpers&) = delete;
    CountHelpers& operator=(const CountHelpers&) = delete;

    // Runs task(i) for every i below n, on the calling thread and the helpers
    // seated for it, each taking the next i from a shared counter, and returns
    // when all are done; a task's exception is rethrown here. Helpers are
    // seated only while tasks are left, so a short run may end on the caller
    // alone. False, having run nothing, when another set has the helpers.
    bool ForEach(size_t n, const std::function<void(size_t)>& task);
    // How many helpers a set would be lent now; 0 when another set has them.
    int FreeSeats();
    int Threads() const { return wanted; }

    // A builder of the run took a level, or is done with it. The first
    // builder is the caller of ForEach; each one more holds a processor the
    // helpers would otherwise have.
    void BuilderStarted() { builders.fetch_add(1, std::memory_order_relaxed); }
    void BuilderDone() { builders.fetch_sub(1, std::memory_order_relaxed); }
    // Also leaves out the processors other processes are running on, as the
    // kernel counts them, looked at every few milliseconds.
    void WatchMachineLoad(bool on) { watchLoad = on; }
    // A large set is lent helpers once its own thread has counted it this
    // many nanoseconds (nodes/selection.cpp says why); 0 lends to every one.
    void SetLendAfter(int64_t nanoseconds) { lendAfter = nanoseconds; }
    int64_t LendAfter() const { return lendAfter; }
    // Tasks the helpers ran, not the callers: whether a test's sets were lent to.
    size_t HelpedTasks() const { return helped.load(std::memory_order_relaxed); }

private:
    static void* Start(void* helpers);
    void Work();
    // How many tasks this thread ran.
    size_t RunTasks();
    int Seats();

    std::mutex inUse; // held by the set the helpers count for
    std::mutex mutex; // over seats and closing, for the helpers' sleep
    std::condition_variable work;
    const int wanted;
    const int cores; // the processors this process may run on
    std::vector<pthread_t> threads;
    // Set before the set opens, read only while it is.
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> open{false};
    std::atomic<int> busy{0}; // helpers inside the open set's tasks
    int seats = 0;            // helpers the open set may still seat
    bool closing = false;
    std::mutex failed;
    std::exception_ptr failure;
    std::atomic<int> builders{0};
    std::atomic<size_t> helped{0};
    bool watchLoad = false;
    int64_t lendAfter = 500'000;
    // Processors the other processes ran on when last looked at, and when.
    int othersRunning = 0;
    long long othersSeenAt = 0;
};

} // namespace quorbit
