#pragma once

#include <juce_core/juce_core.h>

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

    bool isInverted() const noexcept { return inverted; }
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
