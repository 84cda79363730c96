#pragma once

#include "zodaziz_BallisticsSmoother.h"
#include "zodaziz_GainComputer.h"

#include <simd/dara_Float4.h>

namespace dara::plugins::zodaziz
{

/** The gain computer's curve for four levels at once, with the same operations in the same
    order, so each lane gives exactly what GainComputer::computeGainDb gives. Made from the
    gain computer before a loop, it keeps the settings in registers. */
struct GainCurveLanes
{
    using Float4 = simd::Float4;

    Float4 thresholdDb, slope, halfKnee, knee, minusKnee, twiceKnee;
    bool hasKnee;

    explicit GainCurveLanes (const GainComputer& computer) noexcept
        : thresholdDb (Float4::fill (computer.getThresholdDb())),
          slope (Float4::fill (1.0f / computer.getRatio() - 1.0f)),
          halfKnee (Float4::fill (computer.getKneeWidth() / 2.0f)),
          knee (Float4::fill (computer.getKneeWidth())),
          minusKnee (Float4::fill (-computer.getKneeWidth())),
          twiceKnee (Float4::fill (2.0f * computer.getKneeWidth())),
          hasKnee (computer.getKneeWidth() > 0.0f)
    {
    }

    Float4 computeGainDb (Float4 levelsDb) const noexcept
    {
        const Float4 overshoot = levelsDb - thresholdDb;
        const Float4 zero = Float4::zero();
        const Float4 full = overshoot * slope;

        if (! hasKnee)
            return simd::select (simd::greaterThan (overshoot, zero), full, zero);

        const Float4 twice = Float4::fill (2.0f) * overshoot;
        const Float4 intoKnee = overshoot + halfKnee;
        const Float4 bent = ((slope * intoKnee) * intoKnee) / twiceKnee;
        const Float4 aboveKnee = simd::select (simd::greaterOrEqual (twice, knee), full, bent);
        return simd::select (simd::lessOrEqual (twice, minusKnee), zero, aboveKnee);
    }
};

/** BallisticsSmoother::process on lane 0, without a branch: on noise, attack and release
    take turns at random, where a mispredicted branch costs more than the whole step. Made
    from the smoother before a loop (with its direction, which it must match), it keeps the
    coefficients in registers; the loop keeps the state. */
template <bool isInverted>
struct BallisticsLaneStep
{
    using Float4 = simd::Float4;

    Float4 release;
    Float4 attackXorRelease; // the bits that turn the release coefficient into the attack one

    explicit BallisticsLaneStep (const BallisticsSmoother& smoother) noexcept
        : release (Float4::first (smoother.getReleaseCoefficient())),
          attackXorRelease (Float4::first (smoother.getAttackCoefficient()) ^ release)
    {
        jassert (isInverted == smoother.isInverted());
    }

    Float4 operator() (Float4 x, Float4 previous) const noexcept
    {
        const Float4 attacking = isInverted ? simd::firstLessThan (x, previous) : simd::firstLessThan (previous, x);
        const Float4 c = release ^ (attacking & attackXorRelease);
        return simd::addFirst (x, simd::multiplyFirst (c, simd::subtractFirst (previous, x)));
    }
};

} // namespace dara::plugins::zodaziz
