#pragma once

#include <cstddef>
#include <string>

namespace dara::test
{

/** Counts what a real-time thread must not do, on the calling thread, by the host and by the
    loaded module alike, while an instance lives: heap allocations, writes to a file
    descriptor (posting a message to the event loop is one) and mutex locks, keeping the
    first few distinct call stacks of the locks so they can be named. Only where the module's
    C library calls can be watched from the host (a Linux module shares the process's C
    library); elsewhere isAvailable() is false. */
class HostAllocationCounter
{
public:
    HostAllocationCounter();
    ~HostAllocationCounter();

    static bool isAvailable();
    std::size_t count() const;
    std::size_t writes() const;
    std::size_t locks() const;

    /** The distinct call stacks that locked, each with its count, one frame per line. */
    std::string describeLocks() const;

    HostAllocationCounter (const HostAllocationCounter&) = delete;
    HostAllocationCounter& operator= (const HostAllocationCounter&) = delete;
};

} // namespace dara::test
