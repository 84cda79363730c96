#pragma once

#include <atomic>

namespace dara::core
{

// The audio thread moves a meter field in one direction only, without a lock, so a reader's
// concurrent exchange (0) is never undone by a stale value, only overtaken by a newer one.
// A NaN compares false and never gets in.

inline void raiseTo (std::atomic<float>& field, float value) noexcept
{
    auto current = field.load (std::memory_order_relaxed);
    while (value > current && ! field.compare_exchange_weak (current, value))
    {
    }
}

inline void lowerTo (std::atomic<float>& field, float value) noexcept
{
    auto current = field.load (std::memory_order_relaxed);
    while (value < current && ! field.compare_exchange_weak (current, value))
    {
    }
}

} // namespace dara::core
