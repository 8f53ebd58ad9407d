// How the process's heap gives memory back to the system.
#include "platform/heap.h"

#include <cstdlib> // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void ReturnLargeBlocksAtOnce() {
#if defined(__GLIBC__)
    // A fixed threshold: the C library would otherwise raise it to the size
    // of each large block freed, and keep the next level's tables on the
    // thread's heap, where a freed one stays resident.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}
