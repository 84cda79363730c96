#pragma once

#include "zodaziz_Crossover.h"

#include <emmintrin.h>

namespace dara::plugins::zodaziz
{

/** The crossover's eight filter recurrences in SSE2 registers. Each lane does exactly the
    operations of StateVariableFilter::processSample in the same order, so the bands come
    out bit for bit as from Crossover::process; only independent recurrences run side by
    side instead of one after the other. The coefficients are copied from a Crossover, which
    stays the one place they are computed.

    Stereo runs two registers, one per filter stage, lanes [low left, low right, high left,
    high right]. Mono runs the left channel's four filters in one register, lanes [low-pass 1,
    high-pass 1, low-pass 2, high-pass 2]: the second stage works on the frame two before the
    one the first stage works on, so one step per frame does both stages. */
class CrossoverLanes
{
public:
    void copyCoefficients (const Crossover& crossover) noexcept;
    void resetStates() noexcept;
    bool hasFiniteStates() const noexcept;
    /** True when every state is exactly 0 (either sign), so silence in gives silence out. */
    bool isAtRest() const noexcept;

    /** Splits n stereo frames and hands each frame's bands to perFrame (i, bands), lanes
        [low left, low right, high left, high right]. */
    template <typename PerFrame>
    void splitStereo (const float* left, const float* right, int n, PerFrame&& perFrame) noexcept
    {
        auto first = stages[0];
        auto second = stages[1];
        for (int i = 0; i < n; ++i)
            perFrame (i, second.step (first.step (_mm_setr_ps (left[i], right[i], left[i], right[i]))));
        stages[0].takeStates (first);
        stages[1].takeStates (second);
    }

    /** Splits n mono frames and hands each frame's bands to perFrame (i, bands), with the
        low band in lane 2 and the high band in lane 3. The right channel's states stay as
        they were. */
    template <typename PerFrame>
    void splitMono (const float* samples, int n, PerFrame&& perFrame) noexcept
    {
        if (n <= 0)
            return;
        auto pipeline = monoStage;
        pipeline.gatherLeftStates (stages[0], stages[1]);

        // The second stage runs two frames behind the first, so that no step waits for the
        // step just before it to finish. The first two steps feed the first stage only, the
        // last two the second stage only.
        __m128 older = pipeline.stepKeeping (_mm_set1_ps (samples[0]), secondStageLanes());
        __m128 newer = n > 1 ? pipeline.stepKeeping (_mm_set1_ps (samples[1]), secondStageLanes()) : older;
        for (int i = 2; i < n; ++i)
        {
            const __m128 out = pipeline.step (_mm_movelh_ps (_mm_set1_ps (samples[i]), older));
            perFrame (i - 2, out);
            older = newer;
            newer = out;
        }
        if (n > 1)
            perFrame (n - 2, pipeline.stepKeeping (_mm_movelh_ps (older, older), firstStageLanes()));
        perFrame (n - 1, pipeline.stepKeeping (_mm_movelh_ps (newer, newer), firstStageLanes()));

        pipeline.scatterLeftStates (stages[0], stages[1]);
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

        /** A step that leaves the states of the lanes set in keep as they were. */
        __m128 stepKeeping (__m128 x, __m128 keep) noexcept
        {
            const __m128 oldIc1 = ic1, oldIc2 = ic2;
            const __m128 out = step (x);
            ic1 = select (keep, oldIc1, ic1);
            ic2 = select (keep, oldIc2, ic2);
            return out;
        }

        void takeStates (const Stage& other) noexcept
        {
            ic1 = other.ic1;
            ic2 = other.ic2;
        }

        void gatherLeftStates (const Stage& first, const Stage& second) noexcept
        {
            ic1 = leftLanes (first.ic1, second.ic1);
            ic2 = leftLanes (first.ic2, second.ic2);
        }

        void scatterLeftStates (Stage& first, Stage& second) const noexcept
        {
            putLeftLanesBack (ic1, first.ic1, second.ic1);
            putLeftLanesBack (ic2, first.ic2, second.ic2);
        }
    };

    /** The left lanes (0 and 2) of both stereo stages: [first 0, first 2, second 0, second 2]. */
    static __m128 leftLanes (__m128 first, __m128 second) noexcept
    {
        return _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
    }

    /** The inverse of leftLanes: interleaving with the right lanes [1, 3] puts each left
        value back in lane 0 or 2. */
    static void putLeftLanesBack (__m128 mono, __m128& first, __m128& second) noexcept
    {
        first = _mm_unpacklo_ps (mono, _mm_shuffle_ps (first, first, _MM_SHUFFLE (3, 1, 3, 1)));
        second = _mm_unpackhi_ps (mono, _mm_shuffle_ps (second, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    static __m128 select (__m128 mask, __m128 whereSet, __m128 elsewhere) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, elsewhere));
    }

    static __m128 firstStageLanes() noexcept { return _mm_castsi128_ps (_mm_setr_epi32 (-1, -1, 0, 0)); }
    static __m128 secondStageLanes() noexcept { return _mm_castsi128_ps (_mm_setr_epi32 (0, 0, -1, -1)); }

    Stage stages[2] {};
    Stage monoStage {}; // coefficients only; the states live in stages
};

} // namespace dara::plugins::zodaziz
