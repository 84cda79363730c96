/*
 * Computes the trapezoidal filter's coefficients and runs each channel's pair of integrator states
 * through them. Every setter recomputes all coefficients at once, so the shared a1 to a3, m0 to m2
 * and k always match the latest settings and rate. prepare also resizes and zeroes the per-channel
 * states. processSample derives band-pass and low-pass from the two states and mixes them with the
 * input by m0, m1 and m2.
 */
#include "zodaziz_StateVariableFilter.h"

#include <cmath>
#include <cstddef>

namespace dara::plugins::zodaziz
{

namespace
{
    constexpr double pi = 3.14159265358979323846;
}

void StateVariableFilter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;
    // A negative or zero count leaves no states, and then every channel passes through unchanged.
    channelStates.assign ((std::size_t) (numChannels > 0 ? numChannels : 0), ChannelState {});
    updateCoefficients();
}

void StateVariableFilter::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    updateCoefficients();
}

void StateVariableFilter::setSettings (const Settings& newSettings)
{
    settings = newSettings;
    updateCoefficients();
}

void StateVariableFilter::resetStates() noexcept
{
    for (auto& state : channelStates)
        state = {};
}

void StateVariableFilter::updateCoefficients()
{
    // For example, gainDb 6 gives A = 10^(6/40) ≈ 1.41, and A * A ≈ 2.0 is the full linear gain
    // used by the bell and shelf mixes.
    const float gainFactor = std::pow (10.0f, settings.gainDb / 40.0f); // A: the square root of the linear gain
    // Prewarping in double: near Nyquist the tangent is steep and float would bend the cutoff.
    float g = (float) std::tan (pi * (double) settings.cutoff / sampleRate);
    k = 1.0f / settings.q;

    switch (settings.type)
    {
        case lowPass:   m0 = 0.0f; m1 = 0.0f;      m2 = 1.0f;  break;
        case highPass:  m0 = 1.0f; m1 = -k;        m2 = -1.0f; break;
        case bandPass:  m0 = 0.0f; m1 = 1.0f;      m2 = 0.0f;  break;
        case notch:     m0 = 1.0f; m1 = -k;        m2 = 0.0f;  break;
        case allPass:   m0 = 1.0f; m1 = -2.0f * k; m2 = 0.0f;  break;
        case bell:
            // The bell replaces the damping with 1 / (q * A), and its band-pass weight (A*A - 1) *
            // k is built from that new k.
            k = 1.0f / (settings.q * gainFactor);
            m0 = 1.0f; m1 = (gainFactor * gainFactor - 1.0f) * k; m2 = 0.0f;
            break;
        case lowShelf:
            // The shelves move the prewarped g by the square root of A, which shifts the shelf's
            // midpoint relative to the cutoff.
            g /= std::sqrt (gainFactor);
            m0 = 1.0f; m1 = (gainFactor - 1.0f) * k; m2 = gainFactor * gainFactor - 1.0f;
            break;
        case highShelf:
            g *= std::sqrt (gainFactor);
            m0 = gainFactor * gainFactor; m1 = (1.0f - gainFactor) * k * gainFactor; m2 = 1.0f - gainFactor * gainFactor;
            break;
        default: break; // an unknown type keeps the previous mix
    }

    // Worked example: a cutoff of a quarter of the sample rate gives g = tan(pi/4) = 1; with the
    // default k of 1.414, a1 = 1 / (1 + 2.414) ≈ 0.293.
    a1 = 1.0f / (1.0f + g * (g + k));
    a2 = a1 * g;
    a3 = a2 * g;
}

float StateVariableFilter::processSample (int channel, float x) noexcept
{
    if (channel < 0 || (std::size_t) channel >= channelStates.size())
        return x;

    auto& s = channelStates[(std::size_t) channel];
    const float t = x - s.ic2;
    const float bp = a1 * s.ic1 + a2 * t;
    const float lp = s.ic2 + a2 * s.ic1 + a3 * t;
    // Each state becomes twice its new output minus its old value. Both outputs above already read
    // the old ic1 and ic2, so these updates must come after them.
    s.ic1 = 2.0f * bp - s.ic1;
    s.ic2 = 2.0f * lp - s.ic2;
    return m0 * x + m1 * bp + m2 * lp;
}

bool StateVariableFilter::hasFiniteStates() const noexcept
{
    for (const auto& s : channelStates)
        if (! std::isfinite (s.ic1) || ! std::isfinite (s.ic2))
            return false;
    return true;
}

} // namespace dara::plugins::zodaziz
