#include "zodaziz_CrossoverLanes.h"


namespace dara::plugins::zodaziz
{

namespace
{
    // Stage 0 holds low-pass 1 and high-pass 1, stage 1 low-pass 2 and high-pass 2.
    constexpr Crossover::FilterIndex lowFilters[] = { Crossover::lowPass1, Crossover::lowPass2 };
    constexpr Crossover::FilterIndex highFilters[] = { Crossover::highPass1, Crossover::highPass2 };

    __m128 lanes (float low, float high) noexcept
    {
        return _mm_setr_ps (low, low, high, high);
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
    for (auto& stage : stages)
        stage.ic1 = stage.ic2 = _mm_setzero_ps();
}

bool CrossoverLanes::hasFiniteStates() const noexcept
{
    // x - x is 0 for every finite x, NaN for an infinity or a NaN.
    const __m128 zero = _mm_setzero_ps();
    __m128 finite = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (const auto& stage : stages)
        for (const __m128 state : { stage.ic1, stage.ic2 })
            finite = _mm_and_ps (finite, _mm_cmpeq_ps (_mm_sub_ps (state, state), zero));
    return _mm_movemask_ps (finite) == 0xf;
}

bool CrossoverLanes::isAtRest() const noexcept
{
    const __m128 zero = _mm_setzero_ps();
    __m128 allZero = _mm_castsi128_ps (_mm_set1_epi32 (-1));
    for (const auto& stage : stages)
        allZero = _mm_and_ps (allZero, _mm_and_ps (_mm_cmpeq_ps (stage.ic1, zero), _mm_cmpeq_ps (stage.ic2, zero)));
    return _mm_movemask_ps (allZero) == 0xf;
}

} // namespace dara::plugins::zodaziz
