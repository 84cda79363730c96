#pragma once

#include <atomic>

namespace dara::core
{

/** The gain reduction in dB (0 = none, negative = reduction), shared with the gain-reduction
    meter. The audio thread only lowers both fields; the meter takes grDb with exchange (0)
    at every tick and sets maxGrDb back to 0 when the user resets it. */
struct GainReductionFeed
{
    std::atomic<float> grDb { 0.0f };
    std::atomic<float> maxGrDb { 0.0f };

    void lowerTo (float gainDb) noexcept;
};

} // namespace dara::core
