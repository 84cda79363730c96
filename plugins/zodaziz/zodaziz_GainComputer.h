#pragma once

#include <emmintrin.h>

namespace dara::plugins::zodaziz
{

/** The static curve of a downward compressor with a soft knee: the gain change in dB (zero
    or negative) for a level in dB. */
class GainComputer
{
public:
    void setThreshold (float newThresholdDb) noexcept { thresholdDb = newThresholdDb; }
    void setRatio (float newRatio) noexcept { ratio = newRatio; }
    void setKneeWidth (float newKneeDb) noexcept { kneeDb = newKneeDb; }

    float computeGainDb (float levelDb) const noexcept;

    /** The same curve for four levels at once, with the same operations in the same order,
        so each lane gives exactly what the one-level version gives. Taken from the gain
        computer before a loop, it keeps the settings in registers. */
    struct Lanes
    {
        __m128 thresholdDb, slope, halfKnee, knee, minusKnee, twiceKnee;
        bool hasKnee;

        __m128 computeGainDb (__m128 levelsDb) const noexcept
        {
            const __m128 overshoot = _mm_sub_ps (levelsDb, thresholdDb);
            const __m128 zero = _mm_setzero_ps();
            const __m128 full = _mm_mul_ps (overshoot, slope);

            if (! hasKnee)
                return select (_mm_cmpgt_ps (overshoot, zero), full, zero);

            const __m128 twice = _mm_mul_ps (_mm_set1_ps (2.0f), overshoot);
            const __m128 intoKnee = _mm_add_ps (overshoot, halfKnee);
            const __m128 bent = _mm_div_ps (_mm_mul_ps (_mm_mul_ps (slope, intoKnee), intoKnee), twiceKnee);
            const __m128 aboveKnee = select (_mm_cmpge_ps (twice, knee), full, bent);
            return select (_mm_cmple_ps (twice, minusKnee), zero, aboveKnee);
        }
    };

    Lanes lanes() const noexcept
    {
        return { _mm_set1_ps (thresholdDb), _mm_set1_ps (1.0f / ratio - 1.0f), _mm_set1_ps (kneeDb / 2.0f),
                 _mm_set1_ps (kneeDb), _mm_set1_ps (-kneeDb), _mm_set1_ps (2.0f * kneeDb), kneeDb > 0.0f };
    }

private:
    static __m128 select (__m128 mask, __m128 whereSet, __m128 elsewhere) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, elsewhere));
    }

    float thresholdDb = -18.0f;
    float ratio = 4.0f;
    float kneeDb = 6.0f;
};

} // namespace dara::plugins::zodaziz
