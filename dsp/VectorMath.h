#pragma once

// Vector forms of the functions the "Charger" evaluates on every oversampled
// sample, for SSE2 (every x86-64 processor). Where SSE2 is missing,
// PLEXION_VECTOR_MATH is 0 and callers use the C library's functions.

#if defined(__SSE2__)
#define PLEXION_VECTOR_MATH 1
#include <emmintrin.h>

#include <iterator>

// e^x - 1 for two doubles. x = k ln 2 + r with |r| <= ln 2 / 2; e^r - 1 by
// its Taylor series to r^11 (the rest is below 1e-14 of the result, also
// near 0); then
// e^x - 1 = 2^k (e^r - 1) + (2^k - 1). x is held in [-40, 700]: below, the
// result is -1 in double precision; above, the result is only ever divided
// into, where its size no longer shows.
inline __m128d expm1Pair (__m128d x) noexcept
{
    x = _mm_min_pd (_mm_max_pd (x, _mm_set1_pd (-40.0)), _mm_set1_pd (700.0));
    const __m128d shift = _mm_set1_pd (6755399441055744.0); // 1.5 * 2^52: adding it rounds to a whole number
    const __m128d t = _mm_add_pd (_mm_mul_pd (x, _mm_set1_pd (1.4426950408889634)), shift);
    const __m128d k = _mm_sub_pd (t, shift);
    // ln 2 in two parts, the first exact when multiplied by k.
    __m128d r = _mm_sub_pd (x, _mm_mul_pd (k, _mm_set1_pd (6.93147180369123816490e-01)));
    r = _mm_sub_pd (r, _mm_mul_pd (k, _mm_set1_pd (1.90821492927058770002e-10)));

    static constexpr double inverseFactorials[] = {1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                                                   1.0 / 720.0,      1.0 / 120.0,     1.0 / 24.0,     1.0 / 6.0,     1.0 / 2.0};
    __m128d p = _mm_set1_pd (inverseFactorials[0]);
    for (size_t i = 1; i < std::size (inverseFactorials); ++i)
        p = _mm_add_pd (_mm_mul_pd (p, r), _mm_set1_pd (inverseFactorials[i]));
    const __m128d em1 = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r), p));

    // 2^k from the whole number left in t's low bits.
    const __m128i kBits = _mm_sub_epi64 (_mm_castpd_si128 (t), _mm_castpd_si128 (shift));
    const __m128d twoK = _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (kBits, _mm_set1_epi64x (1023)), 52));
    return _mm_add_pd (_mm_mul_pd (twoK, em1), _mm_sub_pd (twoK, _mm_set1_pd (1.0)));
}

// r^-s for four ratios r in [0, 1] (0 gives 0) and one exponent s >= 0, as
// 2^(-s log2 r). log2 r = e + ln(m) / ln 2 with r = m 2^e, m in [0.707, 1.414),
// ln m = 2 atanh(t), t = (m - 1) / (m + 1), by its series to t^9; 2^y = 2^k 2^f
// with f in [-0.5, 0.5] by the series of e^(f ln 2) to the 7th power. Both
// series stop below 1e-8 of their result.
inline __m128 inversePowerQuad (__m128 r, float s) noexcept
{
    const __m128i bits = _mm_castps_si128 (r);
    // Exponent and mantissa, the mantissa folded into [sqrt(1/2), sqrt(2)).
    __m128i exponent = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
    const __m128 high = _mm_cmpge_ps (m, _mm_set1_ps (1.41421356f));
    m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
    exponent = _mm_add_epi32 (exponent, _mm_and_si128 (_mm_castps_si128 (high), _mm_set1_epi32 (1)));

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
    const __m128 t2 = _mm_mul_ps (t, t);
    __m128 series = _mm_set1_ps (1.0f / 9.0f);
    for (const float c : {1.0f / 7.0f, 1.0f / 5.0f, 1.0f / 3.0f, 1.0f})
        series = _mm_add_ps (_mm_mul_ps (series, t2), _mm_set1_ps (c));
    const __m128 log2r =
        _mm_add_ps (_mm_cvtepi32_ps (exponent), _mm_mul_ps (_mm_mul_ps (t, series), _mm_set1_ps (2.0f * 1.44269504f)));

    const __m128 y = _mm_mul_ps (_mm_set1_ps (-s), log2r);
    const __m128i k = _mm_cvtps_epi32 (y); // rounded to the nearest whole number
    const __m128 f = _mm_mul_ps (_mm_sub_ps (y, _mm_cvtepi32_ps (k)), _mm_set1_ps (0.693147181f));
    __m128 e = _mm_set1_ps (1.0f / 5040.0f);
    for (const float c : {1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
        e = _mm_add_ps (_mm_mul_ps (e, f), _mm_set1_ps (c));
    const __m128 twoK = _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (k, _mm_set1_epi32 (127)), 23));
    const __m128 result = _mm_mul_ps (e, twoK);
    return _mm_andnot_ps (_mm_cmpeq_ps (r, _mm_setzero_ps()), result);
}
#else
#define PLEXION_VECTOR_MATH 0
#endif
