/*
 * Tunes four state variable filters to one split frequency: low-pass 1 and 2, then high-pass 1 and
 * 2, all Butterworth sections. prepare must run before setFrequency, since each filter's upper
 * clamp uses the sample rate it was prepared with.
 */
#include "zodaziz_Crossover.h"

namespace dara::plugins::zodaziz
{

namespace
{
    // 1/sqrt(2), the Q of a second-order Butterworth section.
    constexpr float butterworthQ = 0.70710677f;
    constexpr float lowestCutoff = 5.0f;
    // Keeps the prewarped cutoff clear of Nyquist, where tan() runs off to infinity.
    constexpr double highestCutoffRatio = 0.49;
}

void Crossover::prepare (double sampleRate)
{
    for (auto& filter : filters)
        filter.prepare (sampleRate, 2);
    setFrequency (1000.0f);
}

float Crossover::cutoffFor (float frequency, double sampleRate) noexcept
{
    const auto highest = (float) (highestCutoffRatio * sampleRate);
    // At 48 kHz the upper limit is 0.49 * 48000 = 23520 Hz, so 30000 gives 23520 and 2 gives 5.
    return frequency < lowestCutoff ? lowestCutoff : (frequency < highest ? frequency : highest);
}

void Crossover::setFrequency (float frequency)
{
    // In the order of FilterIndex, so types[i] matches filters[i].
    const int types[] = { StateVariableFilter::lowPass, StateVariableFilter::lowPass,
                          StateVariableFilter::highPass, StateVariableFilter::highPass };

    for (std::size_t i = 0; i < filters.size(); ++i)
    {
        auto& filter = filters[i];
        filter.setSettings ({ types[i], cutoffFor (frequency, filter.getSampleRate()), butterworthQ, 0.0f });
    }
}

void Crossover::resetStates() noexcept
{
    for (auto& filter : filters)
        filter.resetStates();
}

bool Crossover::hasFiniteStates() const noexcept
{
    // Returns false as soon as any one filter holds a non-finite state.
    for (const auto& filter : filters)
        if (! filter.hasFiniteStates())
            return false;
    return true;
}

} // namespace dara::plugins::zodaziz
