#pragma once

#include <array>
#include <emmintrin.h>

namespace dara::plugins::zodaziz::decibelLanes
{

namespace detail
{
    /** 1 / k!, the series of e^u. */
    constexpr std::array<double, 12> expTerms()
    {
        std::array<double, 12> terms {};
        double term = 1.0;
        for (std::size_t k = 0; k < terms.size(); ++k)
        {
            terms[k] = term;
            term /= (double) (k + 1);
        }
        return terms;
    }

    /** 2^t for |t| <= 0.5: e^u with u = t ln 2, |u| <= 0.347; the series stops at u^11,
        leaving a relative error below 1e-14. */
    inline __m128d exp2Near0 (__m128d t) noexcept
    {
        const __m128d u = _mm_mul_pd (t, _mm_set1_pd (0.69314718055994530942));
        constexpr auto terms = expTerms();
        __m128d sum = _mm_set1_pd (terms.back());
        for (std::size_t k = terms.size() - 1; k-- > 0;)
            sum = _mm_add_pd (_mm_mul_pd (sum, u), _mm_set1_pd (terms[k]));
        return sum;
    }

    /** 2^n as a double, for integers n of at most 1022 in magnitude (low two lanes of n). */
    inline __m128d powerOfTwo (__m128i n) noexcept
    {
        const __m128i biased = _mm_add_epi32 (n, _mm_set1_epi32 (1023));
        return _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (biased, _mm_setzero_si128()), 52));
    }

    inline __m128 combine (__m128 low, __m128 high) noexcept
    {
        return _mm_movelh_ps (low, high);
    }
}

/** 10^y for four values at once, for y in [-300, 300] (the range of a float and far beyond).
    Worked in double precision with one rounding to float at the end, the result is the
    correctly rounded float in all but a few cases in a hundred thousand (the double lies
    within about 1e-14 of the exact value), and otherwise one step away from it, as
    std::pow in float may also be. */
inline __m128 pow10 (__m128 y) noexcept
{
    constexpr double log2Of10 = 3.32192809488736234787;
    const auto half = [] (__m128 ys) {
        const __m128d t = _mm_mul_pd (_mm_cvtps_pd (ys), _mm_set1_pd (log2Of10));
        const __m128d clamped = _mm_min_pd (_mm_max_pd (t, _mm_set1_pd (-1000.0)), _mm_set1_pd (1000.0));
        const __m128i n = _mm_cvtpd_epi32 (clamped); // nearest, so the rest is within +-0.5
        const __m128d rest = _mm_sub_pd (clamped, _mm_cvtepi32_pd (n));
        return _mm_cvtpd_ps (_mm_mul_pd (detail::exp2Near0 (rest), detail::powerOfTwo (n)));
    };
    return detail::combine (half (y), half (_mm_movehl_ps (y, y)));
}

} // namespace dara::plugins::zodaziz::decibelLanes
