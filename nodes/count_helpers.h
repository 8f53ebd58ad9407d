// Threads that count the candidates of one large seg set beside the builder's own thread.
#pragma once

#include <pthread.h>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <vector>

// Cores the run would leave idle, lent to the partition choice of a large
// set: each candidate's counts are independent of the others', so they may
// be found side by side, and the choice is then made from them in list order
// as before. Shared by the builders of one run; one set at a time uses them,
// and a builder that finds them busy counts on its own.
class CountHelpers {
public:
    // Up to `threads` threads, started when a set first asks for them, with
    // small stacks and the handled signals blocked.
    explicit CountHelpers(int threads);
    ~CountHelpers();
    CountHelpers(const CountHelpers&) = delete;
    CountHelpers& operator=(const CountHelpers&) = delete;

    // Runs task(i) for every i below n, on the helpers and the calling thread,
    // and returns when all are done; a task's exception is rethrown here.
    // False, having run nothing, when another set has the helpers.
    bool ForEach(size_t n, const std::function<void(size_t)>& task);
    int Threads() const { return wanted; }

private:
    static void* Start(void* helpers);
    void Work();
    void RunTasks();

    std::mutex inUse; // held by the set the helpers count for
    std::mutex mutex;
    std::condition_variable work, done;
    const int wanted;
    bool started = false;
    std::vector<pthread_t> threads;
    const std::function<void(size_t)>* task = nullptr;
    size_t count = 0;
    std::atomic<size_t> next{0};
    size_t generation = 0;
    size_t busy = 0; // helpers still on the current generation
    bool closing = false;
    std::exception_ptr failure;
};
