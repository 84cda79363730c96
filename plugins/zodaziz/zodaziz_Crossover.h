#pragma once

#include "zodaziz_StateVariableFilter.h"

#include <array>
#include <cstddef>

namespace dara::plugins::zodaziz
{

/** Splits a signal into two fourth-order Linkwitz-Riley bands: each band is two Butterworth
    sections in series, so the bands are in phase and sum to an allpass (flat magnitude). */
class Crossover
{
public:
    struct Bands
    {
        float low, high;
    };

    enum FilterIndex { lowPass1, lowPass2, highPass1, highPass2 };

    /** Two zeroed channel states per filter; the split starts at 1 kHz. */
    void prepare (double sampleRate);
    /** Clamped to 5 Hz below and to 0.49 times the sample rate above. */
    void setFrequency (float frequency);
    /** The split frequency the filters take for `frequency` at this sample rate. */
    static float cutoffFor (float frequency, double sampleRate) noexcept;
    void resetStates() noexcept;

    Bands process (int channel, float x) noexcept
    {
        const float low = filters[lowPass2].processSample (channel, filters[lowPass1].processSample (channel, x));
        const float high = filters[highPass2].processSample (channel, filters[highPass1].processSample (channel, x));
        return { low, high };
    }

    bool hasFiniteStates() const noexcept;
    const StateVariableFilter& getFilter (FilterIndex index) const noexcept { return filters[static_cast<std::size_t> (index)]; }

private:
    std::array<StateVariableFilter, 4> filters;
};

} // namespace dara::plugins::zodaziz
