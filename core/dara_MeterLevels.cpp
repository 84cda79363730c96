/*
 * Measures each chunk's peak and RMS on at most two channels and raises the shared fields to them.
 * A chunk louder than full scale sets the clip flag.
 */
#include "dara_MeterLevels.h"

#include "dara_OneWayAtomic.h"

#include "simd/dara_SumOfSquares.h"

#include <cmath>

namespace dara::core
{

namespace
{
    /** The chunk's RMS as juce::AudioBuffer::getRMSLevel has it. */
    float rmsOf (const juce::AudioBuffer<float>& chunk, int channel, int samples) noexcept
    {
        // A buffer flagged as cleared is all zeros, so its RMS is 0 without summing.
        if (samples <= 0 || chunk.hasBeenCleared())
            return 0.0f;
        return (float) std::sqrt (simd::sumOfSquares (chunk.getReadPointer (channel), samples) / samples);
    }
}

void MeterLevels::measure (const juce::AudioBuffer<float>& chunk) noexcept
{
    // Channels beyond the second are not measured.
    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int samples = chunk.getNumSamples();
    for (int c = 0; c < channels; ++c)
    {
        const float chunkPeak = chunk.getMagnitude (c, 0, samples);
        raiseTo (peak[(std::size_t) c], chunkPeak);
        raiseTo (rms[(std::size_t) c], rmsOf (chunk, c, samples));
        // Exactly 1.0 does not count as clipped; only a peak above it does.
        if (chunkPeak > 1.0f)
            clipped.store (true);
    }
}

} // namespace dara::core
