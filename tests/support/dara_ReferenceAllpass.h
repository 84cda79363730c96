#pragma once

#include <cmath>

namespace dara::test
{

/** The allpass that a fourth-order Linkwitz-Riley crossover sums to,
    (s^2 - sqrt2 s + 1) / (s^2 + sqrt2 s + 1) at the split frequency, made digital with the
    prewarped bilinear transform and run in double precision: an independent reference for
    what a de-esser outputs while it reduces nothing. */
class ReferenceAllpass
{
public:
    ReferenceAllpass (double split, double sampleRate)
    {
        const double k = std::tan (3.14159265358979323846 * split / sampleRate);
        const double r = std::sqrt (2.0) * k;
        const double a0 = 1.0 + r + k * k;
        b0 = (1.0 - r + k * k) / a0;
        b1 = (2.0 * k * k - 2.0) / a0;
    }

    double process (double x)
    {
        // An allpass biquad mirrors its coefficients: b2 = 1, a1 = b1, a2 = b0.
        const double y = b0 * x + b1 * x1 + x2 - b1 * y1 - b0 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

private:
    double b0, b1;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

} // namespace dara::test
