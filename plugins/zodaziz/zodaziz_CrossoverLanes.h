#pragma once

#include "zodaziz_Crossover.h"

#include <simd/dara_Float4.h>

namespace dara::plugins::zodaziz
{

/** The crossover's eight filter recurrences in vector registers. Each lane does exactly the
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
    using Float4 = simd::Float4;

    void copyCoefficients (const Crossover& crossover) noexcept;
    void resetStates() noexcept;
    bool hasFiniteStates() const noexcept;
    /** True when every state is exactly 0 (either sign), so silence in gives silence out. */
    bool isAtRest() const noexcept;

    /** Splits n stereo frames and hands each frame's bands to perFrame (i, bands), lanes
        [low left, low right, high left, high right]. */
    // Both splits are always inlined into their caller: otherwise what perFrame carries
    // from frame to frame (the detector's state) would live in memory, not in a register.
    template <typename PerFrame>
    [[gnu::always_inline]] void splitStereo (const float* left, const float* right, int n, PerFrame&& perFrame) noexcept
    {
        auto first = stages[0];
        auto second = stages[1];
        for (int i = 0; i < n; ++i)
            perFrame (i, second.step (first.step (Float4::of (left[i], right[i], left[i], right[i]))));
        stages[0].takeStates (first);
        stages[1].takeStates (second);
    }

    /** Splits n mono frames and hands each frame's bands to perFrame (i, bands), with the
        low band in lane 2 and the high band in lane 3. The right channel's states stay as
        they were. */
    template <typename PerFrame>
    [[gnu::always_inline]] void splitMono (const float* samples, int n, PerFrame&& perFrame) noexcept
    {
        if (n <= 0)
            return;
        auto pipeline = monoStage;
        pipeline.gatherLeftStates (stages[0], stages[1]);

        // The second stage runs two frames behind the first, so that no step waits for the
        // step just before it to finish. The first two steps feed the first stage only, the
        // last two the second stage only.
        Float4 older = pipeline.stepKeeping (Float4::fill (samples[0]), secondStageLanes());
        Float4 newer = n > 1 ? pipeline.stepKeeping (Float4::fill (samples[1]), secondStageLanes()) : older;
        for (int i = 2; i < n; ++i)
        {
            const Float4 out = pipeline.step (simd::lowPairs (Float4::fill (samples[i]), older));
            perFrame (i - 2, out);
            older = newer;
            newer = out;
        }
        if (n > 1)
            perFrame (n - 2, pipeline.stepKeeping (simd::lowPairs (older, older), firstStageLanes()));
        perFrame (n - 1, pipeline.stepKeeping (simd::lowPairs (newer, newer), firstStageLanes()));

        pipeline.scatterLeftStates (stages[0], stages[1]);
    }

private:
    struct Stage
    {
        Float4 a1, a2, a3, m0, m1, m2;
        Float4 ic1, ic2;

        Float4 step (Float4 x) noexcept
        {
            const Float4 t = x - ic2;
            const Float4 bp = a1 * ic1 + a2 * t;
            const Float4 lp = (ic2 + a2 * ic1) + a3 * t;
            const Float4 two = Float4::fill (2.0f);
            ic1 = two * bp - ic1;
            ic2 = two * lp - ic2;
            return (m0 * x + m1 * bp) + m2 * lp;
        }

        /** A step that leaves the states of the lanes set in keep as they were. */
        Float4 stepKeeping (Float4 x, Float4 keep) noexcept
        {
            const Float4 oldIc1 = ic1, oldIc2 = ic2;
            const Float4 out = step (x);
            ic1 = simd::select (keep, oldIc1, ic1);
            ic2 = simd::select (keep, oldIc2, ic2);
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
    static Float4 leftLanes (Float4 first, Float4 second) noexcept
    {
        return simd::evenLanes (first, second);
    }

    /** The inverse of leftLanes: interleaving with the right lanes [1, 3] puts each left
        value back in lane 0 or 2. */
    static void putLeftLanesBack (Float4 mono, Float4& first, Float4& second) noexcept
    {
        first = simd::interleaveLow (mono, simd::oddLanes (first, first));
        second = simd::interleaveHigh (mono, simd::oddLanes (second, second));
    }

    static Float4 firstStageLanes() noexcept { return Float4::lanes (true, true, false, false); }
    static Float4 secondStageLanes() noexcept { return Float4::lanes (false, false, true, true); }

    Stage stages[2] {};
    Stage monoStage {}; // coefficients only; the states live in stages
};

} // namespace dara::plugins::zodaziz
