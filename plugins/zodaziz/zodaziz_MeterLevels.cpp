/*
 * Raises the stored peak and RMS of the first two channels to each chunk's values, and sets the
 * clip flag on any peak above 1.
 */
#include "zodaziz_MeterLevels.h"

#include "zodaziz_OneWayAtomic.h"

namespace dara::plugins::zodaziz
{

void MeterLevels::measure (const juce::AudioBuffer<float>& chunk) noexcept
{
    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int samples = chunk.getNumSamples();
    for (int c = 0; c < channels; ++c)
    {
        const float chunkPeak = chunk.getMagnitude (c, 0, samples);
        raiseTo (peak[(std::size_t) c], chunkPeak);
        raiseTo (rms[(std::size_t) c], chunk.getRMSLevel (c, 0, samples));
        // A peak of exactly 1.0 is not flagged.
        if (chunkPeak > 1.0f)
            clipped.store (true);
    }
}

} // namespace dara::plugins::zodaziz
