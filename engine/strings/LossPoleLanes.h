// The loss-pole bisection in double-precision lanes, written once over a
// small set of lane operations and compiled per instruction set
// (LossPoleSearch.cpp for SSE2, LossPoleSearchAvx2.cpp for AVX2 and
// LossPoleSearchAvx512.cpp for AVX-512). Everything here has internal
// linkage, so a wider copy can never stand in for the baseline one. Square
// roots, divisions and comparisons in lanes are the very IEEE operations of
// the scalar search, so every lane ends on the scalar pole bit for bit.
#pragma once

#include "engine/strings/StringDesign.h"

#include <algorithm>
#include <limits>

namespace corvane
{
namespace
{
constexpr int poleGroup = 32; // strings bisecting in step
constexpr int poleSteps = 50;
constexpr double poleLow = -0.999;

// Lanes is one of the instruction-set records: V, width, set (one value in
// every lane), load, store, add, sub, mul, sqrt, div, above (lanes where
// a > b, false for NaN), select (a where the mask is set, else b), both,
// either and butNot (masks a and b, a or b, a and not b) and all (true when
// every lane's mask is set).

// The bisection's own test: does the pole q give a ratio above the target?
template <typename Lanes>
typename Lanes::V ratioAbove (typename Lanes::V q, typename Lanes::V target, typename Lanes::V cosW1,
                              typename Lanes::V cosW2)
{
    const auto one = Lanes::set (1.0), two = Lanes::set (2.0);
    const auto twoQ = Lanes::mul (two, q);
    const auto square = Lanes::mul (q, q);
    const auto low = Lanes::sqrt (Lanes::add (Lanes::add (one, Lanes::mul (twoQ, cosW1)), square));
    const auto high = Lanes::sqrt (Lanes::add (Lanes::add (one, Lanes::mul (twoQ, cosW2)), square));
    return Lanes::above (Lanes::div (low, high), target);
}

// Most halvings are decided long before they come near the pole. Squaring
// the ratio turns the target into q^2 + 2 beta q + 1 = 0, whose root in
// (-1, 0) is the pole up to rounding. The test's own rounding (a few units
// in the last place of each sum, square root and quotient) can flip its
// answer only within a sliver of poles around the root: its error over the
// ratio's slope there. `margin` is sixteen times that sliver. A halving whose
// middle lies further than twice the margin from the root can only go one
// way, so it is decided by comparison, once the test itself has said "above"
// at root + margin and "below" at root - margin. Where it does not (targets
// no pole reaches, NaN, or a root off by more than the margin), the lane
// keeps the test at every halving. A register takes the test whenever one
// of its lanes lies near its root, so only the last dozen or so halvings pay
// for square roots and a division, and every lane ends on the pole the plain
// search finds.
template <typename Lanes>
void decisionBounds (typename Lanes::V target, typename Lanes::V cosW1, typename Lanes::V cosW2,
                     typename Lanes::V& lower, typename Lanes::V& upper)
{
    using V = typename Lanes::V;
    const V one = Lanes::set (1.0), two = Lanes::set (2.0);
    const V square = Lanes::mul (target, target);
    const V beta = Lanes::div (Lanes::sub (cosW1, Lanes::mul (square, cosW2)), Lanes::sub (one, square));
    const V root = Lanes::div (Lanes::set (-1.0), Lanes::add (beta, Lanes::sqrt (Lanes::sub (Lanes::mul (beta, beta), one))));

    // The test's sums at the root, its relative error bound, and the ratio's slope
    // d/dq sqrt(a / b) = (cosW1 - cosW2) (1 - q^2) / (ratio b^2).
    const V twoRoot = Lanes::mul (two, root), rootSquare = Lanes::mul (root, root);
    const V a = Lanes::add (Lanes::add (one, Lanes::mul (twoRoot, cosW1)), rootSquare);
    const V b = Lanes::add (Lanes::add (one, Lanes::mul (twoRoot, cosW2)), rootSquare);
    const V ratio = Lanes::div (Lanes::sqrt (a), Lanes::sqrt (b));
    const V smaller = Lanes::select (Lanes::above (a, b), b, a);
    const V unit = Lanes::set (0x1p-53);
    const V error = Lanes::mul (Lanes::mul (unit, ratio),
                                Lanes::add (Lanes::div (Lanes::mul (Lanes::set (12.0), Lanes::add (one, rootSquare)), smaller),
                                            Lanes::set (4.0)));
    const V slope = Lanes::div (Lanes::mul (Lanes::sub (cosW1, cosW2), Lanes::sub (one, rootSquare)),
                                Lanes::mul (ratio, Lanes::mul (b, b)));
    const V m = Lanes::div (Lanes::mul (Lanes::set (16.0), error), slope);
    const V twoM = Lanes::mul (two, m);

    // A margin that is not a small positive number (no slope, NaN) leaves the lane to the test.
    const V sane = Lanes::butNot (Lanes::above (m, Lanes::set (0.0)), Lanes::above (m, Lanes::set (1.0e-3)));
    const V trusted = Lanes::butNot (Lanes::both (sane, ratioAbove<Lanes> (Lanes::add (root, m), target, cosW1, cosW2)),
                                     ratioAbove<Lanes> (Lanes::sub (root, m), target, cosW1, cosW2));
    const V never = Lanes::set (std::numeric_limits<double>::quiet_NaN()); // no middle compares with NaN
    upper = Lanes::select (trusted, Lanes::add (root, twoM), never);
    lower = Lanes::select (trusted, Lanes::sub (root, twoM), never);
}

template <typename Lanes>
void bisectInLanes (const double* targets, double* poles, int count, const LossBand& band)
{
    using V = typename Lanes::V;
    constexpr int registers = poleGroup / Lanes::width;
    const V half = Lanes::set (0.5);
    const V cosW1 = Lanes::set (band.cosW1), cosW2 = Lanes::set (band.cosW2);
    for (int first = 0; first < count; first += poleGroup)
    {
        // targets padded with a harmless value past the last string
        alignas (64) double group[poleGroup]; // as the widest lanes load it
        for (int j = 0; j < poleGroup; ++j)
            group[j] = first + j < count ? targets[first + j] : 0.5;
        // registers holding no string sit out (the last group is often short)
        const int used = std::min (registers, (count - first + Lanes::width - 1) / Lanes::width);
        V target[registers], lo[registers], hi[registers], lower[registers], upper[registers];
        for (int r = 0; r < used; ++r)
        {
            target[r] = Lanes::load (group + r * Lanes::width);
            lo[r] = Lanes::set (poleLow);
            hi[r] = Lanes::set (0.0);
            decisionBounds<Lanes> (target[r], cosW1, cosW2, lower[r], upper[r]);
        }
        for (int i = 0; i < poleSteps; ++i)
            for (int r = 0; r < used; ++r)
            {
                const V mid = Lanes::mul (half, Lanes::add (lo[r], hi[r]));
                const V decidedAbove = Lanes::above (mid, upper[r]);
                const V decided = Lanes::either (decidedAbove, Lanes::above (lower[r], mid));
                const V above = Lanes::all (decided) ? decidedAbove : ratioAbove<Lanes> (mid, target[r], cosW1, cosW2);
                hi[r] = Lanes::select (above, mid, hi[r]);
                lo[r] = Lanes::select (above, lo[r], mid);
            }
        for (int r = 0; r < used; ++r)
            Lanes::store (group + r * Lanes::width, Lanes::mul (half, Lanes::add (lo[r], hi[r])));
        for (int j = 0; j < poleGroup && first + j < count; ++j)
            poles[first + j] = group[j];
    }
}
} // namespace
} // namespace corvane
