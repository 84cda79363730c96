#pragma once

#include <array>
#include <emmintrin.h>

namespace dara::plugins::zodaziz::decibelLanes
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
    inline __m128 pow10Near0 (__m128 r) noexcept
    {
        constexpr auto terms = pow10Terms();
        __m128 sum = _mm_set1_ps (terms.back());
        for (std::size_t k = terms.size() - 1; k-- > 0;)
            sum = _mm_add_ps (_mm_mul_ps (sum, r), _mm_set1_ps (terms[k]));
        return sum;
    }
}

/** 10^y for four values at once, within about two steps of a float of the exact value (the
    library's std::pow in float is within one): y = k log10 (2) + r, 10^y = 2^k 10^r, with
    log10 (2) split into a part whose product with k is exact and a small rest, so r comes
    out with an error of about 1e-8. y is first limited to [-37, 37], which keeps 2^k a
    normal float; a NaN comes out as 10^-37. */
inline __m128 pow10 (__m128 y) noexcept
{
    constexpr float log2Of10 = 3.32192809f;
    constexpr float log10Of2High = 0.301025390625f; // 12 significant bits: k times it is exact
    constexpr float log10Of2Low = 4.6050389811980e-6f;

    const __m128 limited = _mm_min_ps (_mm_max_ps (y, _mm_set1_ps (-37.0f)), _mm_set1_ps (37.0f));
    // The nearest integer to y log2 (10), by truncating a positive value: whatever rounding
    // mode the host left behind.
    constexpr int offset = 128;
    const __m128 shifted = _mm_add_ps (_mm_mul_ps (limited, _mm_set1_ps (log2Of10)), _mm_set1_ps ((float) offset + 0.5f));
    const __m128i k = _mm_sub_epi32 (_mm_cvttps_epi32 (shifted), _mm_set1_epi32 (offset));
    const __m128 kf = _mm_cvtepi32_ps (k);
    const __m128 r = _mm_sub_ps (_mm_sub_ps (limited, _mm_mul_ps (kf, _mm_set1_ps (log10Of2High))),
                                 _mm_mul_ps (kf, _mm_set1_ps (log10Of2Low)));
    const __m128i powerOfTwoBits = _mm_slli_epi32 (k, 23);
    return _mm_castsi128_ps (_mm_add_epi32 (_mm_castps_si128 (detail::pow10Near0 (r)), powerOfTwoBits));
}

} // namespace dara::plugins::zodaziz::decibelLanes
