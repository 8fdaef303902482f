/*
 * Replaces malloc, calloc, realloc and the aligned allocators with versions that count a call when
 * counting is on and the caller is the watched thread, then hand it to glibc's own entry points.
 * The constructor zeroes the count and records its thread before it turns counting on, and the
 * destructor turns counting off. In the sanitizer build the replacements are left out and
 * available() reports false.
 */
#include "tests/support/AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <pthread.h>

namespace
{
std::atomic<bool> counting { false };
std::atomic<pthread_t> watchedThread {};
std::atomic<long> allocations { 0 };

inline void noteAllocation()
{
    if (counting.load (std::memory_order_relaxed) && pthread_equal (watchedThread.load(), pthread_self()))
        allocations.fetch_add (1, std::memory_order_relaxed);
}
}

#if ! DRAVIK_SANITIZE
// glibc's own entry points: the replacements below count, then hand over.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* ptr, size_t size)
{
    noteAllocation();
    return __libc_realloc (ptr, size);
}

void* memalign (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    noteAllocation();
    // With 64-bit pointers, 24 is a multiple of 8 but 24 & 23 is 16, so it returns EINVAL; the
    // call has already been counted even then.
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif

AllocationCounter::AllocationCounter()
{
    allocations = 0;
    watchedThread = pthread_self();
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = false;
}

long AllocationCounter::count() const
{
    return allocations.load();
}

bool AllocationCounter::available()
{
#if DRAVIK_SANITIZE
    return false;
#else
    return true;
#endif
}
