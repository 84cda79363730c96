/*
 * Copies a Crossover's coefficients into vector stages and clears or checks their states. In each
 * stereo stage, the low filter's coefficients fill lanes 0-1 and the high filter's fill lanes 2-3.
 * The mono stage takes the left lanes of both stages, so its lanes are low-pass 1, high-pass 1,
 * low-pass 2, high-pass 2. Since these are copies, copyCoefficients must run again after any
 * change to the crossover.
 */
#include "zodaziz_CrossoverLanes.h"

namespace dara::plugins::zodaziz
{

namespace
{
    // Stage 0 holds low-pass 1 and high-pass 1, stage 1 low-pass 2 and high-pass 2.
    constexpr Crossover::FilterIndex lowFilters[] = { Crossover::lowPass1, Crossover::lowPass2 };
    constexpr Crossover::FilterIndex highFilters[] = { Crossover::highPass1, Crossover::highPass2 };

    simd::Float4 lanes (float low, float high) noexcept
    {
        return simd::Float4::of (low, low, high, high);
    }
}

void CrossoverLanes::copyCoefficients (const Crossover& crossover) noexcept
{
    for (int s = 0; s < 2; ++s)
    {
        const auto low = crossover.getFilter (lowFilters[s]).getCoefficients();
        const auto high = crossover.getFilter (highFilters[s]).getCoefficients();
        auto& stage = stages[s];
        stage.a1 = lanes (low.a1, high.a1);
        stage.a2 = lanes (low.a2, high.a2);
        stage.a3 = lanes (low.a3, high.a3);
        stage.m0 = lanes (low.m0, high.m0);
        stage.m1 = lanes (low.m1, high.m1);
        stage.m2 = lanes (low.m2, high.m2);
    }

    // Only coefficients go into monoStage; splitMono loads its states from stages and writes them
    // back there.
    const auto& [first, second] = stages;
    monoStage.a1 = leftLanes (first.a1, second.a1);
    monoStage.a2 = leftLanes (first.a2, second.a2);
    monoStage.a3 = leftLanes (first.a3, second.a3);
    monoStage.m0 = leftLanes (first.m0, second.m0);
    monoStage.m1 = leftLanes (first.m1, second.m1);
    monoStage.m2 = leftLanes (first.m2, second.m2);
}

void CrossoverLanes::resetStates() noexcept
{
    // Only the stereo stages are cleared; each mono split reloads its states from these.
    for (auto& stage : stages)
        stage.ic1 = stage.ic2 = Float4::zero();
}

bool CrossoverLanes::hasFiniteStates() const noexcept
{
    // x - x is 0 for every finite x, NaN for an infinity or a NaN.
    const Float4 zero = Float4::zero();
    // An all-true mask. Each state is ANDed in, so one non-finite value in any lane of either
    // stage makes allSet false.
    Float4 finite = Float4::lanes (true, true, true, true);
    for (const auto& stage : stages)
        for (const Float4 state : { stage.ic1, stage.ic2 })
            finite = finite & simd::equal (state - state, zero);
    return finite.allSet();
}

bool CrossoverLanes::isAtRest() const noexcept
{
    const Float4 zero = Float4::zero();
    Float4 allZero = Float4::lanes (true, true, true, true);
    for (const auto& stage : stages)
        allZero = allZero & (simd::equal (stage.ic1, zero) & simd::equal (stage.ic2, zero));
    return allZero.allSet();
}

} // namespace dara::plugins::zodaziz
