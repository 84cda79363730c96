#pragma once

#include <cmath>

namespace dara::plugins::zodaziz
{

/** Listen and Bypass fade linearly over 30 ms: short enough to feel immediate, long
    enough not to click. */
inline int rampLengthInSamples (double sampleRate)
{
    return (int) std::floor (0.03 * sampleRate);
}

} // namespace dara::plugins::zodaziz
