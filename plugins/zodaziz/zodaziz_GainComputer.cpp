#include "zodaziz_GainComputer.h"

namespace dara::plugins::zodaziz
{

float GainComputer::computeGainDb (float levelDb) const noexcept
{
    const float overshoot = levelDb - thresholdDb;
    const float slope = 1.0f / ratio - 1.0f;

    if (kneeDb <= 0.0f)
        return overshoot > 0.0f ? overshoot * slope : 0.0f;

    if (2.0f * overshoot <= -kneeDb)
        return 0.0f;
    if (2.0f * overshoot >= kneeDb)
        return overshoot * slope;

    // Inside the knee the curve bends quadratically from no change into the full slope.
    const float intoKnee = overshoot + kneeDb / 2.0f;
    return slope * intoKnee * intoKnee / (2.0f * kneeDb);
}

} // namespace dara::plugins::zodaziz
