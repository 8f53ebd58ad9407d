// Threads that count the candidates of one large seg set beside the builder's own thread.
#include "nodes/count_helpers.h"

#include <algorithm>

#include "platform/cleanup.h"

CountHelpers::CountHelpers(int threadCount) : wanted(threadCount) {}

CountHelpers::~CountHelpers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    work.notify_all();
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
}

void* CountHelpers::Start(void* helpers) {
    static_cast<CountHelpers*>(helpers)->Work();
    return nullptr;
}

// A few candidates at a time: each is counted against the whole set.
void CountHelpers::RunTasks() {
    constexpr size_t kStep = 4;
    for (;;) {
        size_t from = next.fetch_add(kStep, std::memory_order_relaxed);
        if (from >= count) return;
        for (size_t i = from; i < std::min(count, from + kStep); ++i) {
            try {
                (*task)(i);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    }
}

void CountHelpers::Work() {
    size_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        work.wait(lock, [&] { return closing || generation != seen; });
        if (closing) return;
        seen = generation;
        lock.unlock();
        RunTasks();
        lock.lock();
        if (--busy == 0) done.notify_all();
    }
}

bool CountHelpers::ForEach(size_t n, const std::function<void(size_t)>& each) {
    std::unique_lock<std::mutex> owner(inUse, std::try_to_lock);
    if (!owner.owns_lock()) return false;
    if (!started) {
        started = true;
        // The handled signals reach the main thread only, as for the level
        // workers. A count needs little stack; fewer threads do the same work.
        SignalHold hold;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, size_t{256} << 10);
        for (int i = 0; i < wanted; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, Start, this) != 0) break;
            threads.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        task = &each;
        count = n;
        next.store(0, std::memory_order_relaxed);
        failure = nullptr;
        busy = threads.size();
        ++generation;
    }
    work.notify_all();
    RunTasks();
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return busy == 0; });
    task = nullptr;
    if (failure) std::rethrow_exception(failure);
    return true;
}
