#pragma once

#include "dara_Float4.h"

namespace dara::simd
{

/** The sum of the samples' squares, each square rounded to float and the sum kept in double,
    as juce::AudioBuffer::getRMSLevel has it; with four running sums instead of one: a single
    sum waits for each addition before the next, and the order of double additions moves a
    float result by far less than its own rounding. */
inline double sumOfSquares (const float* samples, int count) noexcept
{
    simde__m128d lowPairs = simde_mm_setzero_pd(), highPairs = simde_mm_setzero_pd();
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Float4 x = Float4::load (samples + i);
        const Float4 squares = x * x;
        lowPairs = simde_mm_add_pd (lowPairs, simde_mm_cvtps_pd (squares.v));
        highPairs = simde_mm_add_pd (highPairs, simde_mm_cvtps_pd (highPair (squares).v));
    }
    double sums[4];
    simde_mm_storeu_pd (sums, lowPairs);
    simde_mm_storeu_pd (sums + 2, highPairs);
    double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    for (; i < count; ++i)
        sum += samples[i] * samples[i];
    return sum;
}

} // namespace dara::simd
