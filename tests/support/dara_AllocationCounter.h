#pragma once

#include <cstddef>

namespace dara::test
{

/** Counts heap allocations made on the calling thread while an instance lives. The test
    binary replaces the global allocation functions to feed it. */
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;
};

} // namespace dara::test
