// How the process's heap gives memory back to the system, and what it says when it has none to give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorbit {

// Large blocks are mapped on their own and returned as soon as they are
// freed, instead of staying in a worker thread's heap for its next level;
// and the threads share two heaps, so what one frees another reuses.
// Call once, before any thread starts.
void ReturnLargeBlocksAtOnce();
// For a run that builds one level at a time: blocks of up to a few MiB stay
// on the heap once freed, for the next level's tables of their size, which
// would otherwise be mapped and faulted in afresh for every level; larger
// ones still go at once. The same two heaps. Call once, before any thread
// starts.
void KeepLargeBlocksForTheNextLevel();

// The size of the last allocation that failed, on this thread if it had one,
// else on any; 0 when none failed since ForgetRefusedAllocation (a bad_alloc
// thrown by other code than the allocator).
size_t RefusedAllocationBytes();
void ForgetRefusedAllocation();

// "12 MiB", "340 KiB" or "80 bytes", rounded up, into `text`; written
// without allocating, so it may be used while memory is short.
void FormatByteCount(size_t bytes, char* text, size_t room);

// Test hook: allocations are counted from now over all threads, and those
// numbered [first, first + count) fail as if memory had run out (the first
// allocation after the call is number 1). FailAllocations(0, 0) only counts.
void FailAllocations(uint64_t first, uint64_t count);
// Allocations counted since the last FailAllocations; 0 when not counting.
uint64_t AllocationsCounted();
// Stops counting and failing.
void StopFailingAllocations();

} // namespace quorbit
