// The quick sine, cosine and arc tangent of engine/strings/DesignMath.h, written once
// over the lane records (engine/lanes/DoubleLanes.h and its wider twins) and
// compiled per instruction set. Every lane takes the same operations whatever
// the width, so every width gives the two-lane results bit for bit.
// Everything here has internal linkage, so a wider copy can never stand in
// for the baseline one. Lanes needs, beyond the bisection's operations
// (engine/strings/LossPoleLanes.h), less, atLeast, equal and flip (a with the bits
// set in b flipped).
#pragma once

#include <limits>

namespace corvane
{
namespace
{
/** The polynomial terms[0] x^(n-1) + ... + terms[n-1] in every lane, summed in pairs, then pairs of
    pairs with x^2, x^4 and so on (Estrin's scheme), so that few of its steps wait on one another. */
template <typename Lanes, int n>
inline typename Lanes::V polynomialIn (const double (&terms)[n], typename Lanes::V x)
{
    using V = typename Lanes::V;
    V sums[(n + 1) / 2];
    for (int i = 0; i < n / 2; ++i)
        sums[i] = Lanes::add (Lanes::set (terms[n - 1 - 2 * i]), Lanes::mul (Lanes::set (terms[n - 2 - 2 * i]), x));
    if (n % 2 == 1)
        sums[n / 2] = Lanes::set (terms[0]);
    V power = x;
    for (int count = (n + 1) / 2; count > 1; count = (count + 1) / 2)
    {
        power = Lanes::mul (power, power);
        for (int i = 0; i < count / 2; ++i)
            sums[i] = Lanes::add (sums[2 * i], Lanes::mul (sums[2 * i + 1], power));
        if (count % 2 == 1)
            sums[count / 2] = sums[count - 1];
    }
    return sums[0];
}

/** sin x and cos x in every lane for |x| <= 4: a reduction by pi/2 (in two parts) and Taylor polynomials on |r| <= pi/4. */
template <typename Lanes>
inline void quickSinCosIn (typename Lanes::V x, typename Lanes::V& s, typename Lanes::V& c)
{
    using V = typename Lanes::V;
    const V twoOverPi = Lanes::set (0.63661977236758134);
    const V pio2High = Lanes::set (1.57079632673412561417e+00); // pi/2 to 33 bits: n * pio2High is exact for small n
    const V pio2Low = Lanes::set (6.07710050650619224932e-11);  // pi/2 - pio2High
    const V shifter = Lanes::set (6755399441055744.0);         // 2^52 + 2^51: adding it rounds to an integer
    const V n = Lanes::sub (Lanes::add (Lanes::mul (x, twoOverPi), shifter), shifter);
    const V r = Lanes::sub (Lanes::sub (x, Lanes::mul (n, pio2High)), Lanes::mul (n, pio2Low));
    const V r2 = Lanes::mul (r, r);
    // Truncation below 1e-19 on |r| <= pi/4.
    constexpr double sinTerms[] = { 1.0 / 355687428096000.0, -1.0 / 1307674368000.0, 1.0 / 6227020800.0,
                                    -1.0 / 39916800.0, 1.0 / 362880.0, -1.0 / 5040.0, 1.0 / 120.0, -1.0 / 6.0 };
    constexpr double cosTerms[] = { -1.0 / 6402373705728000.0, 1.0 / 20922789888000.0, -1.0 / 87178291200.0,
                                    1.0 / 479001600.0, -1.0 / 3628800.0, 1.0 / 40320.0, -1.0 / 720.0, 1.0 / 24.0,
                                    -0.5, 1.0 };
    const V sinR = Lanes::add (r, Lanes::mul (Lanes::mul (r, r2), polynomialIn<Lanes> (sinTerms, r2)));
    const V cosR = polynomialIn<Lanes> (cosTerms, r2);
    // The quadrant n mod 4 (n lies in -3..3): odd quadrants swap sine and cosine, and the signs follow.
    const V quadrant = Lanes::add (n, Lanes::both (Lanes::less (n, Lanes::set (0.0)), Lanes::set (4.0)));
    const V one = Lanes::set (1.0), two = Lanes::set (2.0), three = Lanes::set (3.0);
    const V odd = Lanes::either (Lanes::equal (quadrant, one), Lanes::equal (quadrant, three));
    const V sinNegative = Lanes::atLeast (quadrant, two);
    const V cosNegative = Lanes::either (Lanes::equal (quadrant, one), Lanes::equal (quadrant, two));
    const V sign = Lanes::set (-0.0);
    const V sinAbs = Lanes::either (Lanes::both (odd, cosR), Lanes::butNot (sinR, odd));
    const V cosAbs = Lanes::either (Lanes::both (odd, sinR), Lanes::butNot (cosR, odd));
    s = Lanes::flip (sinAbs, Lanes::both (sinNegative, sign));
    c = Lanes::flip (cosAbs, Lanes::both (cosNegative, sign));
}

/** atan2 (y, x) in every lane for x > 0 (NaN otherwise): atan (y / x) brought to |u| <= tan(pi/16) and a Taylor polynomial. */
template <typename Lanes>
inline typename Lanes::V quickAtan2In (typename Lanes::V y, typename Lanes::V x)
{
    using V = typename Lanes::V;
    const V one = Lanes::set (1.0);
    const V sign = Lanes::set (-0.0);
    const V t = Lanes::div (y, x);
    const V a = Lanes::abs (t);
    const V inverted = Lanes::above (a, one);
    const V v = Lanes::either (Lanes::both (inverted, Lanes::div (one, a)), Lanes::butNot (a, inverted));
    // Centres tan(pi/8) and 1 beyond tan(pi/16) and tan(3 pi/16), with their angles.
    const V high = Lanes::above (v, Lanes::set (0.6681786379192989));
    const V middle = Lanes::butNot (Lanes::above (v, Lanes::set (0.198912367379658)), high);
    const V centre = Lanes::either (Lanes::both (high, one), Lanes::both (middle, Lanes::set (0.41421356237309503)));
    const V base = Lanes::either (Lanes::both (high, Lanes::set (0.7853981633974483)),
                                  Lanes::both (middle, Lanes::set (0.39269908169872414)));
    const V u = Lanes::div (Lanes::sub (v, centre), Lanes::add (one, Lanes::mul (v, centre)));
    const V u2 = Lanes::mul (u, u);
    // Truncation below 4e-18 on |u| <= 0.2.
    constexpr double atanTerms[] = { 1.0 / 21.0, -1.0 / 19.0, 1.0 / 17.0, -1.0 / 15.0, 1.0 / 13.0,
                                     -1.0 / 11.0, 1.0 / 9.0, -1.0 / 7.0, 1.0 / 5.0, -1.0 / 3.0 };
    const V poly = polynomialIn<Lanes> (atanTerms, u2);
    const V inner = Lanes::add (base, Lanes::add (u, Lanes::mul (Lanes::mul (u, u2), poly)));
    const V angle = Lanes::either (Lanes::both (inverted, Lanes::sub (Lanes::set (1.5707963267948966), inner)),
                                   Lanes::butNot (inner, inverted));
    const V result = Lanes::flip (angle, Lanes::both (t, sign));
    const V valid = Lanes::above (x, Lanes::set (0.0));
    return Lanes::either (Lanes::both (valid, result), Lanes::butNot (Lanes::set (std::numeric_limits<double>::quiet_NaN()), valid));
}
} // namespace
} // namespace corvane
