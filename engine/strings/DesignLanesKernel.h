// The lane kernels of engine/strings/DesignLanes.h, written once over the lane
// records and compiled per instruction set (DesignLanes.cpp for SSE2,
// DesignLanesAvx2.cpp and DesignLanesAvx512.cpp). Everything here has
// internal linkage, so a wider copy can never stand in for the baseline one.
#pragma once

#include "engine/strings/DesignLanes.h"
#include "engine/strings/DesignMath.h"
#include "engine/strings/DesignMathLanes.h"

#include <algorithm>

namespace corvane
{
namespace
{
template <typename Lanes>
void atan2sIn (const double* y, const double* x, double* angles, int count)
{
    for (int i = 0; i < count; i += Lanes::width)
        Lanes::store (angles + i, quickAtan2In<Lanes> (Lanes::load (y + i), Lanes::load (x + i)));
}

// Each lane is what the two-lane phase of one section computed for its pole:
// the angle, and the bound on its move (the sines' and cosines' bound and the
// roundings of the arguments, over their nearest distance from the origin,
// plus the angle's own bound and the rounding of the library's sum).
template <typename Lanes>
void poleAnglesIn (double w0, const DispersionTable& table, double* angles, double* moves)
{
    using V = typename Lanes::V;
    constexpr int poles = 2 * maxDispersionSections;
    const int count = std::clamp (table.count, 0, maxDispersionSections);
    alignas (designLaneAlign) double arguments[poles], radii[poles];
    for (int k = 0; k < maxDispersionSections; ++k)
    {
        const double theta = k < count ? table.angle[k] : 0.0;
        const double r = k < count ? static_cast<double> (table.radius[k]) : 0.0;
        arguments[2 * k] = w0 - theta;
        arguments[2 * k + 1] = w0 + theta;
        radii[2 * k] = r;
        radii[2 * k + 1] = r;
    }
    const V one = Lanes::set (1.0), zero = Lanes::set (0.0), gap = Lanes::set (2.3e-16);
    const V angleBound = Lanes::set (atanBound + 2.3e-16), shrink = Lanes::set (1.0 - 1.0e-15);
    for (int i = 0; i < 2 * count; i += Lanes::width)
    {
        V sines, cosines;
        quickSinCosIn<Lanes> (Lanes::load (arguments + i), sines, cosines);
        const V r = Lanes::load (radii + i);
        const V y = Lanes::mul (r, sines);
        const V x = Lanes::sub (one, Lanes::mul (r, cosines));
        const V phi = quickAtan2In<Lanes> (y, x);
        const V sineMove = Lanes::add (Lanes::mul (Lanes::mul (Lanes::set (2.0), r), Lanes::set (sinCosBound)),
                                       Lanes::mul (gap, r));
        const V argumentMove = Lanes::add (sineMove, Lanes::mul (gap, Lanes::add (Lanes::abs (y), Lanes::abs (x))));
        const V distance = Lanes::sub (Lanes::mul (Lanes::sqrt (Lanes::add (Lanes::mul (x, x), Lanes::mul (y, y))), shrink),
                                       argumentMove);
        // max (0, distance), whose NaN stays NaN, and so does the bound
        const V nearest = Lanes::select (Lanes::above (zero, distance), zero, distance);
        Lanes::store (angles + i, phi);
        Lanes::store (moves + i, Lanes::add (Lanes::div (argumentMove, nearest), Lanes::mul (angleBound, Lanes::abs (phi))));
    }
}

template <typename Lanes>
void feedbacksIn (const DispersionTable& table, double* a1, double* bounds)
{
    using V = typename Lanes::V;
    const int count = std::clamp (table.count, 0, maxDispersionSections);
    alignas (designLaneAlign) double angles[maxDispersionSections], radii[maxDispersionSections];
    for (int k = 0; k < maxDispersionSections; ++k)
    {
        angles[k] = k < count ? static_cast<double> (table.angle[k]) : 0.0;
        radii[k] = k < count ? static_cast<double> (table.radius[k]) : 0.0;
    }
    for (int i = 0; i < count; i += Lanes::width)
    {
        V sines, cosines;
        quickSinCosIn<Lanes> (Lanes::load (angles + i), sines, cosines);
        const V r = Lanes::load (radii + i);
        Lanes::store (a1 + i, Lanes::mul (Lanes::mul (Lanes::set (-2.0), r), cosines));
        Lanes::store (bounds + i, Lanes::mul (Lanes::set (2.0 * (sinCosBound + 1.0e-15)), r));
    }
}

} // namespace
} // namespace corvane
