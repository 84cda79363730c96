#include "zodaziz_BallisticsSmoother.h"

#include <cmath>

namespace dara::plugins::zodaziz
{

void BallisticsSmoother::setSampleRate (double newSampleRate)
{
    sampleRate = newSampleRate;
    updateCoefficients();
}

void BallisticsSmoother::setAttackMs (float milliseconds)
{
    attackMs = milliseconds;
    updateCoefficients();
}

void BallisticsSmoother::setReleaseMs (float milliseconds)
{
    releaseMs = milliseconds;
    updateCoefficients();
}

void BallisticsSmoother::updateCoefficients()
{
    attackCoefficient = coefficientFor (attackMs);
    releaseCoefficient = coefficientFor (releaseMs);
}

float BallisticsSmoother::coefficientFor (float milliseconds) const
{
    // A time of 0 (or no rate) means no smoothing: the state jumps to the input.
    if (milliseconds <= 0.0f || sampleRate <= 0.0)
        return 0.0f;
    // In double: for long times at high rates the coefficient sits a hair below 1.
    return (float) std::exp (-1.0 / ((double) milliseconds * 0.001 * sampleRate));
}

} // namespace dara::plugins::zodaziz
