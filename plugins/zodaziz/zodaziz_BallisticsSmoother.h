#pragma once

#include <juce_core/juce_core.h>

#include <emmintrin.h>

namespace dara::plugins::zodaziz
{

/** A one-pole follower with separate attack and release times. Not inverted, it attacks
    while the input rises above it (a level detector); inverted, while the input falls below
    it (a gain in dB, where lower means more reduction). */
class BallisticsSmoother
{
public:
    void setSampleRate (double newSampleRate);
    void setAttackMs (float milliseconds);
    void setReleaseMs (float milliseconds);
    void setInverted (bool shouldBeInverted) noexcept { inverted = shouldBeInverted; }
    void setState (float newState) noexcept { state = newState; }

    float process (float x) noexcept
    {
        const bool attacking = inverted ? x < state : x > state;
        const float c = attacking ? attackCoefficient : releaseCoefficient;
        state = x + c * (state - x);
        return state;
    }

    /** The same step on lane 0 of SSE registers, without a branch: on noise, attack and
        release take turns at random, where a mispredicted branch costs more than the whole
        step. Taken from the smoother before a loop (with its direction, which it must
        match), it keeps the coefficients in registers; the loop keeps the state. */
    template <bool isInverted>
    struct LaneStep
    {
        __m128 release;
        __m128 attackXorRelease; // the bits that turn the release coefficient into the attack one

        __m128 operator() (__m128 x, __m128 previous) const noexcept
        {
            const __m128 attacking = isInverted ? _mm_cmplt_ss (x, previous) : _mm_cmplt_ss (previous, x);
            const __m128 c = _mm_xor_ps (release, _mm_and_ps (attacking, attackXorRelease));
            return _mm_add_ss (x, _mm_mul_ss (c, _mm_sub_ss (previous, x)));
        }
    };

    template <bool isInverted>
    LaneStep<isInverted> laneStep() const noexcept
    {
        jassert (isInverted == inverted);
        const __m128 attack = _mm_set_ss (attackCoefficient);
        const __m128 release = _mm_set_ss (releaseCoefficient);
        return { release, _mm_xor_ps (attack, release) };
    }

    float getState() const noexcept { return state; }
    float getAttackCoefficient() const noexcept { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept { return releaseCoefficient; }

private:
    void updateCoefficients();
    float coefficientFor (float milliseconds) const;

    double sampleRate = 44100.0;
    float attackMs = 10.0f;
    float releaseMs = 100.0f;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float state = 0.0f;
    bool inverted = false;
};

} // namespace dara::plugins::zodaziz
