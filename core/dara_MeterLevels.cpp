#include "dara_MeterLevels.h"

#include "dara_OneWayAtomic.h"

#include <emmintrin.h>

#include <cmath>

namespace dara::core
{

namespace
{
    /** The chunk's RMS as juce::AudioBuffer::getRMSLevel has it (squares in float, summed
        in double), with four running sums instead of one: a single sum waits for each
        addition before the next, and the order of double additions moves the float result
        by far less than its own rounding. */
    float rmsOf (const juce::AudioBuffer<float>& chunk, int channel, int samples) noexcept
    {
        if (samples <= 0 || chunk.hasBeenCleared())
            return 0.0f;

        const float* data = chunk.getReadPointer (channel);
        __m128d lowPairs = _mm_setzero_pd(), highPairs = _mm_setzero_pd();
        int i = 0;
        for (; i + 4 <= samples; i += 4)
        {
            const __m128 x = _mm_loadu_ps (data + i);
            const __m128 squares = _mm_mul_ps (x, x);
            lowPairs = _mm_add_pd (lowPairs, _mm_cvtps_pd (squares));
            highPairs = _mm_add_pd (highPairs, _mm_cvtps_pd (_mm_movehl_ps (squares, squares)));
        }
        alignas (16) double sums[4];
        _mm_store_pd (sums, lowPairs);
        _mm_store_pd (sums + 2, highPairs);
        double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
        for (; i < samples; ++i)
            sum += data[i] * data[i];
        return (float) std::sqrt (sum / samples);
    }
}

void MeterLevels::measure (const juce::AudioBuffer<float>& chunk) noexcept
{
    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int samples = chunk.getNumSamples();
    for (int c = 0; c < channels; ++c)
    {
        const float chunkPeak = chunk.getMagnitude (c, 0, samples);
        raiseTo (peak[(std::size_t) c], chunkPeak);
        raiseTo (rms[(std::size_t) c], rmsOf (chunk, c, samples));
        if (chunkPeak > 1.0f)
            clipped.store (true);
    }
}

} // namespace dara::core
