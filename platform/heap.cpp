// How the process's heap gives memory back to the system, and the allocator
// that remembers what it could not give.
#include "platform/heap.h"

#include <atomic>
#include <cstdio>
#include <cstdlib> // defines __GLIBC__ where it applies
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quorbit {

namespace {

thread_local size_t refusedHere = 0;
std::atomic<size_t> refusedAnywhere{0};

std::atomic<bool> counting{false};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> failFirst{0}, failEnd{0};

void* Allocate(size_t n) {
    if (counting.load(std::memory_order_relaxed)) {
        uint64_t number = counted.fetch_add(1, std::memory_order_relaxed) + 1;
        if (number >= failFirst.load(std::memory_order_relaxed) && number < failEnd.load(std::memory_order_relaxed)) {
            refusedHere = n;
            refusedAnywhere.store(n, std::memory_order_relaxed);
            return nullptr;
        }
    }
    void* p = std::malloc(n > 0 ? n : 1);
    if (!p) {
        refusedHere = n;
        refusedAnywhere.store(n, std::memory_order_relaxed);
    }
    return p;
}

void* AllocateOrThrow(size_t n) {
    for (;;) {
        if (void* p = Allocate(n)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

} // namespace

} // namespace quorbit

// The global allocation functions, so that a refusal carries its size to the
// message that reports it, and so that the tests may make any one fail.
void* operator new(size_t n) { return quorbit::AllocateOrThrow(n); }
void* operator new[](size_t n) { return quorbit::AllocateOrThrow(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return quorbit::Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return quorbit::Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace quorbit {

void ReturnLargeBlocksAtOnce() {
#if defined(__GLIBC__)
    // A fixed threshold: the C library would otherwise raise it to the size
    // of each large block freed, and keep the next level's tables on the
    // thread's heap, where a freed one stays resident.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    // Two heaps shared by every thread. A heap of a thread's own keeps what
    // that thread freed (a level's smaller tables, a dropped builder)
    // resident for it alone, and a run that starts as many workers as
    // processors held a fifth of its peak that way. One heap for all kept
    // a little less, but the builds then waited on its lock a thousand
    // times a run, and it showed in the wall time under load.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void KeepLargeBlocksForTheNextLevel() {
#if defined(__GLIBC__)
    // Fixed, like the threshold of a parallel run: a lump of many MiB read
    // whole and freed would otherwise raise it to its size.
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    // What the heap holds past its top is kept for the next level, not cut back.
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_ARENA_MAX, 2);
#endif
}

size_t RefusedAllocationBytes() {
    return refusedHere != 0 ? refusedHere : refusedAnywhere.load(std::memory_order_relaxed);
}

void ForgetRefusedAllocation() {
    refusedHere = 0;
    refusedAnywhere.store(0, std::memory_order_relaxed);
}

void FormatByteCount(size_t bytes, char* text, size_t room) {
    constexpr size_t kKiB = 1024, kMiB = kKiB * 1024;
    if (bytes >= kMiB)
        std::snprintf(text, room, "%zu MiB", bytes / kMiB + (bytes % kMiB != 0));
    else if (bytes >= kKiB)
        std::snprintf(text, room, "%zu KiB", bytes / kKiB + (bytes % kKiB != 0));
    else
        std::snprintf(text, room, "%zu bytes", bytes);
}

void FailAllocations(uint64_t first, uint64_t count) {
    counting.store(false);
    counted.store(0);
    failFirst.store(count > 0 ? first : 0);
    failEnd.store(count > 0 ? (count > UINT64_MAX - first ? UINT64_MAX : first + count) : 0);
    counting.store(true);
}

uint64_t AllocationsCounted() { return counting.load() ? counted.load() : 0; }

void StopFailingAllocations() {
    counting.store(false);
    failFirst.store(0);
    failEnd.store(0);
}

} // namespace quorbit
