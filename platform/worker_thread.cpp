// A thread on a stack the process maps itself, and gives back when the thread is joined.
#include "platform/worker_thread.h"

#include <sys/mman.h>
#include <unistd.h>

namespace quorbit {

namespace {

// Start maps a stack with a guard page at its low end, gives the rest to pthread_create and passes
// the object itself to Trampoline, which calls the stored task. The object must therefore stay in
// place until Join, which waits for the thread before it unmaps the stack.
size_t DefaultStackSize() {
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    // Below 1 MiB, or 0 when the attributes cannot be had, 8 MiB is used instead.
    return size >= (size_t{1} << 20) ? size : size_t{8} << 20;
}

} // namespace

void* WorkerThread::Trampoline(void* self) {
    auto* worker = static_cast<WorkerThread*>(self);
    worker->run(worker->argument);
    return nullptr;
}

bool WorkerThread::Start(void (*task)(void*), void* taskArgument) {
    if (running) return false;
    // Stored before pthread_create, because the new thread reads both through Trampoline.
    run = task;
    argument = taskArgument;
    long pageSize = ::sysconf(_SC_PAGESIZE);
    size_t page = pageSize > 0 ? static_cast<size_t>(pageSize) : 4096;
    // Rounded up to whole pages: with 4096-byte pages, 10000 becomes 12288.
    size_t size = (DefaultStackSize() + page - 1) / page * page;
    void* at = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (at == MAP_FAILED) return false;
    // Stacks grow down: an overflow meets the guard, not other memory.
    ::mprotect(at, page, PROT_NONE);
    pthread_attr_t attributes;
    bool started = pthread_attr_init(&attributes) == 0;
    if (started) {
        started = pthread_attr_setstack(&attributes, static_cast<char*>(at) + page, size) == 0 &&
                  pthread_create(&thread, &attributes, Trampoline, this) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        ::munmap(at, size + page);
        return false;
    }
    mapping = at;
    mapped = size + page;
    running = true;
    return true;
}

void WorkerThread::Join() {
    if (!running) return;
    pthread_join(thread, nullptr);
    running = false;
    ::munmap(mapping, mapped);
    mapping = nullptr;
    mapped = 0;
}

} // namespace quorbit
