#pragma once

// Counts heap allocations (malloc, calloc, realloc, the aligned forms, and so
// operator new) made by the thread that created the counter, while it lives.
// Use it around an audio-thread call to show that the call allocates nothing.
// Only one counter may be alive at a time. In the sanitizer build the
// sanitizer owns the allocator and the counter is not available.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    long count() const;

    static bool available();
};
