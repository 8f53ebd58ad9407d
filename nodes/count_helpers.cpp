// Threads that count the candidates of one large seg set beside the builder's own thread.
#include "nodes/count_helpers.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/cleanup.h"
#include "platform/cores.h"

namespace quorbit {

namespace {

// The kernel's count of running threads moves from one moment to the next;
// reading it costs a few microseconds, so it is read this often at most.
constexpr long long kLoadLookEvery = 10'000; // microseconds

long long NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CountHelpers::CountHelpers(int threadCount) : wanted(std::max(0, threadCount)), cores(AvailableCores()) {}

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

// One task at a time from the shared counter, so the last ones end together.
size_t CountHelpers::RunTasks() {
    for (size_t ran = 0;; ++ran) {
        size_t i = next.fetch_add(1, std::memory_order_relaxed);
        if (i >= count) return ran;
        try {
            (*task)(i);
        } catch (...) {
            std::lock_guard<std::mutex> lock(failed);
            if (!failure) failure = std::current_exception();
        }
    }
}

void CountHelpers::Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        work.wait(lock, [&] { return closing || seats > 0; });
        if (closing) return;
        // Each helper seated wakes the next, so the set's own thread pays
        // for one wake-up, not one a helper, and starts counting at once.
        if (--seats > 0) work.notify_one();
        lock.unlock();
        // In before the look at `open`: a set that closes after that look
        // waits for this helper to leave.
        busy.fetch_add(1);
        if (open.load()) helped.fetch_add(RunTasks(), std::memory_order_relaxed);
        busy.fetch_sub(1);
        lock.lock();
    }
}

// Called with `inUse` held, so no helper runs for this run's sets.
int CountHelpers::Seats() {
    int free = wanted - std::max(0, builders.load(std::memory_order_relaxed) - 1);
    if (watchLoad) {
        long long now = NowMicroseconds();
        if (othersSeenAt == 0 || now - othersSeenAt >= kLoadLookEvery) {
            othersSeenAt = now;
            int running = RunningThreads();
            // The kernel's count holds this thread and the other builders.
            othersRunning = running < 0 ? 0 : std::max(0, running - std::max(1, builders.load()));
        }
        free = std::min(free, cores - std::max(1, builders.load()) - othersRunning);
    }
    return std::max(0, free);
}

int CountHelpers::FreeSeats() {
    std::unique_lock<std::mutex> owner(inUse, std::try_to_lock);
    return owner.owns_lock() ? Seats() : 0;
}

bool CountHelpers::ForEach(size_t n, const std::function<void(size_t)>& each) {
    std::unique_lock<std::mutex> owner(inUse, std::try_to_lock);
    if (!owner.owns_lock()) return false;
    const size_t lent = n < 2 ? 0 : std::min(n - 1, static_cast<size_t>(Seats()));
    if (threads.size() < lent) {
        // The handled signals reach the main thread only, as for the level
        // workers. A count needs little stack; fewer threads do the same work.
        SignalHold hold;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        pthread_attr_setstacksize(&attributes, size_t{256} << 10);
        while (threads.size() < lent) {
            pthread_t thread;
            if (pthread_create(&thread, &attributes, Start, this) != 0) break;
            threads.push_back(thread);
        }
        pthread_attr_destroy(&attributes);
    }
    const int seated = static_cast<int>(std::min(lent, threads.size()));
    task = &each;
    count = n;
    next.store(0, std::memory_order_relaxed);
    failure = nullptr;
    open.store(true);
    if (seated > 0) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            seats = seated;
        }
        work.notify_one();
    }
    RunTasks();
    open.store(false);
    if (seated > 0) {
        std::lock_guard<std::mutex> lock(mutex);
        seats = 0;
    }
    // The helpers still inside end their last task, a helper seated for an
    // earlier set among them; waiting on this thread's own processor beats
    // sleeping for a wake-up.
    for (int spins = 0; busy.load() != 0; ++spins)
        if (spins > 1000) std::this_thread::yield();
    task = nullptr;
    if (failure) std::rethrow_exception(failure);
    return true;
}

} // namespace quorbit
