#pragma once

#include "dara_Float4.h"

#include <array>
#include <cstddef>

namespace dara::simd
{

namespace detail
{
    constexpr double ln10 = 2.30258509299404568402;

    /** (ln 10)^k / k!, the series of 10^r = e^(r ln 10) in powers of r. */
    constexpr std::array<float, 8> pow10Terms()
    {
        std::array<float, 8> terms {};
        double term = 1.0;
        for (std::size_t k = 0; k < terms.size(); ++k)
        {
            terms[k] = (float) term;
            term *= ln10 / (double) (k + 1);
        }
        return terms;
    }

    /** 10^r for |r| <= log10 (2) / 2 = 0.1506, where the series stopped at r^7 leaves a
        relative error of 5e-9 (the next term, (0.1506 ln 10)^8 / 8!), a tenth of a float's
        step; evaluated in float, the result is within about one step of 10^r. */
    inline Float4 pow10Near0 (Float4 r) noexcept
    {
        constexpr auto terms = pow10Terms();
        Float4 sum = Float4::fill (terms.back());
        for (std::size_t k = terms.size() - 1; k-- > 0;)
            sum = sum * r + Float4::fill (terms[k]);
        return sum;
    }
}

/** 10^y for four values at once, within about two steps of a float of the exact value (the
    library's std::pow in float is within one): y = k log10 (2) + r, 10^y = 2^k 10^r, with
    log10 (2) split into a part whose product with k is exact and a small rest, so r comes
    out with an error of about 1e-8. y is first limited to [-37, 37], which keeps 2^k a
    normal float; a NaN comes out as 10^-37. */
inline Float4 pow10 (Float4 y) noexcept
{
    constexpr float log2Of10 = 3.32192809f;
    constexpr float log10Of2High = 0.301025390625f; // 12 significant bits: k times it is exact
    constexpr float log10Of2Low = 4.6050389811980e-6f;

    const Float4 limited = min (max (y, Float4::fill (-37.0f)), Float4::fill (37.0f));
    // The nearest integer to y log2 (10), by truncating a positive value: whatever rounding
    // mode the host left behind.
    constexpr int offset = 128;
    const Float4 shifted = limited * Float4::fill (log2Of10) + Float4::fill ((float) offset + 0.5f);
    const simde__m128i k = simde_mm_sub_epi32 (simde_mm_cvttps_epi32 (shifted.v), simde_mm_set1_epi32 (offset));
    const Float4 kf { simde_mm_cvtepi32_ps (k) };
    const Float4 r = (limited - kf * Float4::fill (log10Of2High)) - kf * Float4::fill (log10Of2Low);
    const simde__m128i powerOfTwoBits = simde_mm_slli_epi32 (k, 23);
    return { simde_mm_castsi128_ps (simde_mm_add_epi32 (simde_mm_castps_si128 (detail::pow10Near0 (r).v), powerOfTwoBits)) };
}

} // namespace dara::simd
