// The loss-pole bisection in double-precision lanes, written once over a
// small set of lane operations and compiled per instruction set
// (LossPoleSearch.cpp for SSE2, LossPoleSearchAvx2.cpp for AVX2). Everything
// here has internal linkage, so an AVX2 copy can never stand in for the
// baseline one. Square roots, divisions and comparisons in lanes are the
// very IEEE operations of the scalar search, so every lane ends on the
// scalar pole bit for bit.
#pragma once

#include "engine/StringDesign.h"

#include <algorithm>

namespace corvane
{
namespace
{
constexpr int poleGroup = 16; // strings bisecting in step: enough to keep the square roots and divisions busy
constexpr int poleSteps = 50;
constexpr double poleLow = -0.999;

// Lanes is one of the instruction-set records: V, width, set (one value in
// every lane), load, store, add, mul, sqrt, div, above (lanes where a > b,
// false for NaN) and select (a where the mask is set, else b).
template <typename Lanes>
void bisectInLanes (const double* targets, double* poles, int count, const LossBand& band)
{
    using V = typename Lanes::V;
    constexpr int registers = poleGroup / Lanes::width;
    const V one = Lanes::set (1.0), two = Lanes::set (2.0), half = Lanes::set (0.5);
    const V cosW1 = Lanes::set (band.cosW1), cosW2 = Lanes::set (band.cosW2);
    for (int first = 0; first < count; first += poleGroup)
    {
        // targets padded with a harmless value past the last string
        alignas (32) double group[poleGroup];
        for (int j = 0; j < poleGroup; ++j)
            group[j] = first + j < count ? targets[first + j] : 0.5;
        V target[registers], lo[registers], hi[registers];
        for (int r = 0; r < registers; ++r)
        {
            target[r] = Lanes::load (group + r * Lanes::width);
            lo[r] = Lanes::set (poleLow);
            hi[r] = Lanes::set (0.0);
        }
        // registers holding no string sit out (the last group is often short)
        const int used = std::min (registers, (count - first + Lanes::width - 1) / Lanes::width);
        for (int i = 0; i < poleSteps; ++i)
            for (int r = 0; r < used; ++r)
            {
                const V mid = Lanes::mul (half, Lanes::add (lo[r], hi[r]));
                const V twoMid = Lanes::mul (two, mid);
                const V square = Lanes::mul (mid, mid);
                const V low = Lanes::sqrt (Lanes::add (Lanes::add (one, Lanes::mul (twoMid, cosW1)), square));
                const V high = Lanes::sqrt (Lanes::add (Lanes::add (one, Lanes::mul (twoMid, cosW2)), square));
                const V above = Lanes::above (Lanes::div (low, high), target[r]);
                hi[r] = Lanes::select (above, mid, hi[r]);
                lo[r] = Lanes::select (above, lo[r], mid);
            }
        for (int r = 0; r < registers; ++r)
            Lanes::store (group + r * Lanes::width, Lanes::mul (half, Lanes::add (lo[r], hi[r])));
        for (int j = 0; j < poleGroup && first + j < count; ++j)
            poles[first + j] = group[j];
    }
}
} // namespace
} // namespace corvane
