// A thread on a stack the process maps itself, and gives back when the thread is joined.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace quorbit {

// The C library keeps the stacks of ended threads for its next ones, so
// under an address-space limit the memory of workers that were ended stays
// taken; these stacks are unmapped at the join. Same size as a default
// thread's, with a guard page below.
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { Join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Runs `run(argument)` on the new thread; false when neither a stack
    // nor a thread could be had.
    bool Start(void (*run)(void*), void* argument);
    // Waits for the thread's end and unmaps its stack; nothing when none runs.
    void Join();

private:
    static void* Trampoline(void* self);

    void (*run)(void*) = nullptr;
    void* argument = nullptr;
    pthread_t thread{};
    bool running = false;
    void* mapping = nullptr;
    size_t mapped = 0;
};

} // namespace quorbit
