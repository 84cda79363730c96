#pragma once

#include "zodaziz_Crossover.h"

#include <emmintrin.h>

namespace dara::plugins::zodaziz
{

/** The crossover's eight filter recurrences in two SSE2 registers, one per stage, lanes
    ordered [low left, low right, high left, high right]. Each lane does exactly the
    operations of StateVariableFilter::processSample in the same order, so the bands come
    out bit for bit as from Crossover::process; only the eight independent recurrences run
    side by side instead of one after the other. The coefficients are copied from a
    Crossover, which stays the one place they are computed. */
class CrossoverLanes
{
public:
    void copyCoefficients (const Crossover& crossover) noexcept;
    void resetStates() noexcept;
    bool hasFiniteStates() const noexcept;
    /** True when every state is exactly 0 (either sign), so silence in gives silence out. */
    bool isAtRest() const noexcept;

    /** Splits n frames and hands each frame's bands to perFrame (i, bands). A mono chunk
        runs the left input through the right lanes too, for free in the same registers,
        but keeps the right channel's states as they were. */
    template <bool stereo, typename PerFrame>
    void split (const float* left, const float* right, int n, PerFrame&& perFrame) noexcept
    {
        auto first = stages[0];
        auto second = stages[1];
        for (int i = 0; i < n; ++i)
        {
            const __m128 input = stereo ? _mm_setr_ps (left[i], right[i], left[i], right[i]) : _mm_set1_ps (left[i]);
            perFrame (i, second.step (first.step (input)));
        }
        keepStates<stereo> (first, stages[0]);
        keepStates<stereo> (second, stages[1]);
    }

private:
    struct Stage
    {
        __m128 a1, a2, a3, m0, m1, m2;
        __m128 ic1, ic2;

        __m128 step (__m128 x) noexcept
        {
            const __m128 t = _mm_sub_ps (x, ic2);
            const __m128 bp = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, t));
            const __m128 lp = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, t));
            const __m128 two = _mm_set1_ps (2.0f);
            ic1 = _mm_sub_ps (_mm_mul_ps (two, bp), ic1);
            ic2 = _mm_sub_ps (_mm_mul_ps (two, lp), ic2);
            return _mm_add_ps (_mm_add_ps (_mm_mul_ps (m0, x), _mm_mul_ps (m1, bp)), _mm_mul_ps (m2, lp));
        }
    };

    template <bool stereo>
    static void keepStates (const Stage& from, Stage& to) noexcept
    {
        if (stereo)
        {
            to.ic1 = from.ic1;
            to.ic2 = from.ic2;
            return;
        }
        // Lanes 0 and 2 are the left channel's; the right channel's states stay untouched.
        const __m128 left = _mm_castsi128_ps (_mm_setr_epi32 (-1, 0, -1, 0));
        to.ic1 = _mm_or_ps (_mm_and_ps (left, from.ic1), _mm_andnot_ps (left, to.ic1));
        to.ic2 = _mm_or_ps (_mm_and_ps (left, from.ic2), _mm_andnot_ps (left, to.ic2));
    }

    Stage stages[2] {};
};

} // namespace dara::plugins::zodaziz
