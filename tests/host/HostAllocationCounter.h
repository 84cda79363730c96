#pragma once

#include <cstddef>

namespace dara::test
{

/** Counts heap allocations made on the calling thread, by the host and by the loaded module
    alike, while an instance lives. Only where the module's allocator can be watched from the
    host (a Linux module shares the process's C library); elsewhere isAvailable() is false. */
class HostAllocationCounter
{
public:
    HostAllocationCounter();
    ~HostAllocationCounter();

    static bool isAvailable();
    std::size_t count() const;

    HostAllocationCounter (const HostAllocationCounter&) = delete;
    HostAllocationCounter& operator= (const HostAllocationCounter&) = delete;
};

} // namespace dara::test
