#include "HostAllocationCounter.h"

#if defined(__linux__)

// The host program exports its own malloc family, so the loaded module's calls land here as
// well. Each forwards to the C library's allocator, so memory from either side may be freed
// by the other.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
}

namespace
{
    thread_local bool counting = false;
    thread_local std::size_t allocations = 0;

    void note()
    {
        if (counting)
            ++allocations;
    }
}

extern "C"
{
    void* malloc (std::size_t size)
    {
        note();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        note();
        return __libc_realloc (p, size);
    }
}

namespace dara::test
{
bool HostAllocationCounter::isAvailable() { return true; }
HostAllocationCounter::HostAllocationCounter() { allocations = 0; counting = true; }
HostAllocationCounter::~HostAllocationCounter() { counting = false; }
std::size_t HostAllocationCounter::count() const { return allocations; }
} // namespace dara::test

#else

// A Windows module carries its own C run-time: its allocations cannot be seen from here.
namespace dara::test
{
bool HostAllocationCounter::isAvailable() { return false; }
HostAllocationCounter::HostAllocationCounter() = default;
HostAllocationCounter::~HostAllocationCounter() = default;
std::size_t HostAllocationCounter::count() const { return 0; }
} // namespace dara::test

#endif
