// Quick sine, cosine and arc tangent for the string design, two at a time,
// each with a stated bound on its distance from the C library's result.
// A retune may take them only where that bound cannot change what the
// design hands over: a float rounded from a value known to within the
// bound, or an integer floored from one. Where it could (a value close to a
// rounding edge), the design falls back to the library, so the designs stay
// exactly the library's. Plain polynomials after a short range reduction,
// without the library's special cases (the callers' arguments are finite
// and small), in SSE2 lanes and free of branches.
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <limits>

namespace corvane
{
// The bounds are several times the largest differences seen against the
// library over tens of millions of arguments (1.1e-16 and 4.4e-16),
// which in turn lie within the truncation and rounding the polynomials allow.

/** Bound on |quickSin - std::sin| and |quickCos - std::cos| for |x| <= 4. */
constexpr double sinCosBound = 5.0e-16;

/** Bound on |quickAtan2 - std::atan2| relative to the result, for x > 0. */
constexpr double atanBound = 1.5e-15;

/** sin x and cos x in both lanes for |x| <= 4: a reduction by pi/2 (in two parts) and Taylor polynomials on |r| <= pi/4. */
inline void quickSinCos (__m128d x, __m128d& s, __m128d& c)
{
    const __m128d twoOverPi = _mm_set1_pd (0.63661977236758134);
    const __m128d pio2High = _mm_set1_pd (1.57079632673412561417e+00); // pi/2 to 33 bits: n * pio2High is exact for small n
    const __m128d pio2Low = _mm_set1_pd (6.07710050650619224932e-11);  // pi/2 - pio2High
    const __m128d shifter = _mm_set1_pd (6755399441055744.0);         // 2^52 + 2^51: adding it rounds to an integer
    const __m128d n = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (x, twoOverPi), shifter), shifter);
    const __m128d r = _mm_sub_pd (_mm_sub_pd (x, _mm_mul_pd (n, pio2High)), _mm_mul_pd (n, pio2Low));
    const __m128d r2 = _mm_mul_pd (r, r);
    // Truncation below 1e-19 on |r| <= pi/4.
    constexpr double sinTerms[] = { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                    -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 };
    constexpr double cosTerms[] = { -1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                                    1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0,
                                    -0.5, 1.0 };
    __m128d sinPoly = _mm_set1_pd (sinTerms[0]);
    for (int i = 1; i < 8; ++i)
        sinPoly = _mm_add_pd (_mm_mul_pd (sinPoly, r2), _mm_set1_pd (sinTerms[i]));
    const __m128d sinR = _mm_add_pd (r, _mm_mul_pd (_mm_mul_pd (r, r2), sinPoly));
    __m128d cosR = _mm_set1_pd (cosTerms[0]);
    for (int i = 1; i < 10; ++i)
        cosR = _mm_add_pd (_mm_mul_pd (cosR, r2), _mm_set1_pd (cosTerms[i]));
    // The quadrant n mod 4 (n lies in -3..3): odd quadrants swap sine and cosine, and the signs follow.
    const __m128d zero = _mm_setzero_pd ();
    const __m128d quadrant = _mm_add_pd (n, _mm_and_pd (_mm_cmplt_pd (n, zero), _mm_set1_pd (4.0)));
    const __m128d one = _mm_set1_pd (1.0), two = _mm_set1_pd (2.0), three = _mm_set1_pd (3.0);
    const __m128d odd = _mm_or_pd (_mm_cmpeq_pd (quadrant, one), _mm_cmpeq_pd (quadrant, three));
    const __m128d sinNegative = _mm_cmpge_pd (quadrant, two);
    const __m128d cosNegative = _mm_or_pd (_mm_cmpeq_pd (quadrant, one), _mm_cmpeq_pd (quadrant, two));
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d sinAbs = _mm_or_pd (_mm_and_pd (odd, cosR), _mm_andnot_pd (odd, sinR));
    const __m128d cosAbs = _mm_or_pd (_mm_and_pd (odd, sinR), _mm_andnot_pd (odd, cosR));
    s = _mm_xor_pd (sinAbs, _mm_and_pd (sinNegative, sign));
    c = _mm_xor_pd (cosAbs, _mm_and_pd (cosNegative, sign));
}

/** quickSinCos of one argument. */
inline void quickSinCos (double x, double& s, double& c)
{
    __m128d sines, cosines;
    quickSinCos (_mm_set1_pd (x), sines, cosines);
    s = _mm_cvtsd_f64 (sines);
    c = _mm_cvtsd_f64 (cosines);
}

/** atan2 (y, x) in both lanes for x > 0 (NaN otherwise): atan (y / x) brought to |u| <= tan(pi/16) and a Taylor polynomial. */
inline __m128d quickAtan2 (__m128d y, __m128d x)
{
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d sign = _mm_set1_pd (-0.0);
    const __m128d t = _mm_div_pd (y, x);
    const __m128d a = _mm_andnot_pd (sign, t);
    const __m128d inverted = _mm_cmpgt_pd (a, one);
    const __m128d v = _mm_or_pd (_mm_and_pd (inverted, _mm_div_pd (one, a)), _mm_andnot_pd (inverted, a));
    // Centres tan(pi/8) and 1 beyond tan(pi/16) and tan(3 pi/16), with their angles.
    const __m128d high = _mm_cmpgt_pd (v, _mm_set1_pd (0.6681786379192989));
    const __m128d middle = _mm_andnot_pd (high, _mm_cmpgt_pd (v, _mm_set1_pd (0.198912367379658)));
    const __m128d centre = _mm_or_pd (_mm_and_pd (high, one), _mm_and_pd (middle, _mm_set1_pd (0.41421356237309503)));
    const __m128d base = _mm_or_pd (_mm_and_pd (high, _mm_set1_pd (0.7853981633974483)),
                                    _mm_and_pd (middle, _mm_set1_pd (0.39269908169872414)));
    const __m128d u = _mm_div_pd (_mm_sub_pd (v, centre), _mm_add_pd (one, _mm_mul_pd (v, centre)));
    const __m128d u2 = _mm_mul_pd (u, u);
    // Truncation below 4e-18 on |u| <= 0.2.
    __m128d poly = _mm_set1_pd (1.0 / 21.0);
    for (int k = 19; k >= 3; k -= 2)
        poly = _mm_add_pd (_mm_mul_pd (poly, u2), _mm_set1_pd ((k % 4 == 1 ? 1.0 : -1.0) / k));
    const __m128d inner = _mm_add_pd (base, _mm_add_pd (u, _mm_mul_pd (_mm_mul_pd (u, u2), poly)));
    const __m128d angle = _mm_or_pd (_mm_and_pd (inverted, _mm_sub_pd (_mm_set1_pd (1.5707963267948966), inner)),
                                     _mm_andnot_pd (inverted, inner));
    const __m128d result = _mm_xor_pd (angle, _mm_and_pd (t, sign));
    const __m128d valid = _mm_cmpgt_pd (x, _mm_setzero_pd ());
    return _mm_or_pd (_mm_and_pd (valid, result), _mm_andnot_pd (valid, _mm_set1_pd (std::numeric_limits<double>::quiet_NaN())));
}

/** quickAtan2 of one pair. */
inline double quickAtan2 (double y, double x)
{
    return _mm_cvtsd_f64 (quickAtan2 (_mm_set1_pd (y), _mm_set1_pd (x)));
}

/** quickAtan2 of count pairs, two at a time. */
inline void quickAtan2 (const double* y, const double* x, double* angles, int count)
{
    int i = 0;
    for (; i + 2 <= count; i += 2)
        _mm_storeu_pd (angles + i, quickAtan2 (_mm_loadu_pd (y + i), _mm_loadu_pd (x + i)));
    if (i < count)
        angles[i] = quickAtan2 (y[i], x[i]);
}

/** True when every double within b of v rounds to the same float (false for NaN). */
inline bool floatSettled (double v, double b)
{
    const double margin = b + std::fabs (v) * 0x1p-52;
    return static_cast<float> (v - margin) == static_cast<float> (v + margin);
}
} // namespace corvane
