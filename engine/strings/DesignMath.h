// Quick sine, cosine and arc tangent for the string design, two at a time,
// each with a stated bound on its distance from the C library's result.
// A retune may take them only where that bound cannot change what the
// design hands over: a float rounded from a value known to within the
// bound, or an integer floored from one. Where it could (a value close to a
// rounding edge), the design falls back to the library, so the designs stay
// exactly the library's. Plain polynomials after a short range reduction,
// without the library's special cases (the callers' arguments are finite
// and small), in lanes and free of branches.
#pragma once

#include "engine/strings/DesignMathLanes.h"
#include "engine/lanes/DoubleLanes.h"

#include <emmintrin.h>

#include <cmath>
#include <limits>

// Internal linkage, as the lane kernels the functions call.
namespace corvane
{
namespace
{
// The bounds are several times the largest differences seen against the
// library over tens of millions of arguments (2.2e-16 and 4.4e-16),
// which in turn lie within the truncation and rounding the polynomials allow.

/** Bound on |quickSin - std::sin| and |quickCos - std::cos| for |x| <= 4. */
constexpr double sinCosBound = 7.0e-16;

/** Bound on |quickAtan2 - std::atan2| relative to the result, for x > 0. */
constexpr double atanBound = 1.5e-15;

/** sin x and cos x in both lanes for |x| <= 4 (engine/strings/DesignMathLanes.h). */
inline void quickSinCos (__m128d x, __m128d& s, __m128d& c)
{
    quickSinCosIn<SseDoubles> (x, s, c);
}

/** quickSinCos of one argument. */
inline void quickSinCos (double x, double& s, double& c)
{
    __m128d sines, cosines;
    quickSinCos (_mm_set1_pd (x), sines, cosines);
    s = _mm_cvtsd_f64 (sines);
    c = _mm_cvtsd_f64 (cosines);
}

/** atan2 (y, x) in both lanes for x > 0, NaN otherwise (engine/strings/DesignMathLanes.h). */
inline __m128d quickAtan2 (__m128d y, __m128d x)
{
    return quickAtan2In<SseDoubles> (y, x);
}

/** quickAtan2 of one pair. */
inline double quickAtan2 (double y, double x)
{
    return _mm_cvtsd_f64 (quickAtan2 (_mm_set1_pd (y), _mm_set1_pd (x)));
}

/** True when every double within b of v rounds to the same float (false for NaN). */
inline bool floatSettled (double v, double b)
{
    const double margin = b + std::fabs (v) * 0x1p-52;
    return static_cast<float> (v - margin) == static_cast<float> (v + margin);
}
} // namespace
} // namespace corvane
