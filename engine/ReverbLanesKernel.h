// The lane kernel of the reverb's block step, written once over the lane
// records of engine/FloatLanes.h and compiled per instruction set
// (ReverbLanes.cpp for SSE2, ReverbLanesAvx2.cpp for AVX2). Everything here
// has internal linkage, so an AVX2 copy can never stand in for the baseline one.
#pragma once

#include "engine/ReverbLanes.h"

#include <algorithm>

namespace corvane
{
namespace
{
template <typename Lanes>
void runReverbLanes (ReverbBlock& b)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    const int padded = (b.n + width - 1) / width * width;
    const V zero = Lanes::set (0.0f);
    const V half = Lanes::set (0.5f);
    const V coef = Lanes::set (reverbDiffuserCoef);
    const V flushLevel = Lanes::set (reverbFlushLevel);
    const auto flush = [flushLevel] (V v) { return Lanes::butNot (v, Lanes::less (Lanes::abs (v), flushLevel)); };

    // Diffusion: v = x + g r is stored (flushed), r - g v goes on to the next allpass.
    alignas (32) float diffused[2][maxRenderBlock];
    for (int side = 0; side < 2; ++side)
        for (int j = 0; j < padded; j += width)
        {
            V x = Lanes::load ((side == 0 ? b.inLeft : b.inRight) + j);
            for (int a = 2 * side; a < 2 * side + 2; ++a)
            {
                const V r = Lanes::load (b.diffuserRead[a] + j);
                const V v = Lanes::add (x, Lanes::mul (coef, r));
                Lanes::store (b.diffuserStore[a] + j, flush (v));
                x = Lanes::sub (r, Lanes::mul (coef, v));
            }
            Lanes::store (diffused[side] + j, x);
        }

    // Catmull-Rom reads, term for term as readCubic.
    alignas (32) float taps[8][maxRenderBlock];
    const V two = Lanes::set (2.0f);
    const V oneAndHalf = Lanes::set (1.5f);
    const V twoAndHalf = Lanes::set (2.5f);
    for (int i = 0; i < 8; ++i)
    {
        const float* window = b.lineWindow[i];
        const V t = Lanes::set (b.fraction[i]);
        for (int j = 0; j < padded; j += width)
        {
            const V y2 = Lanes::load (window + j);
            const V y1 = Lanes::load (window + j + 1);
            const V y0 = Lanes::load (window + j + 2);
            const V yPrev = Lanes::load (window + j + 3);
            const V c1 = Lanes::mul (half, Lanes::sub (y1, yPrev));
            const V c2 = Lanes::sub (Lanes::add (Lanes::sub (yPrev, Lanes::mul (twoAndHalf, y0)), Lanes::mul (two, y1)),
                                     Lanes::mul (half, y2));
            const V c3 = Lanes::add (Lanes::mul (half, Lanes::sub (y2, yPrev)), Lanes::mul (oneAndHalf, Lanes::sub (y0, y1)));
            const V cubic = Lanes::add (Lanes::mul (Lanes::add (Lanes::mul (Lanes::add (Lanes::mul (c3, t), c2), t), c1), t), y0);
            Lanes::store (taps[i] + j, cubic);
        }
    }

    // Damping lowpass, recursive in time: the eight lines step together.
    alignas (32) float d[8][maxRenderBlock];
    float state[8];
    std::copy (b.dampState, b.dampState + 8, state);
    for (int j = 0; j < b.n; ++j)
        for (int i = 0; i < 8; ++i)
        {
            state[i] = flushTiny (state[i] + b.dampCoef * (taps[i][j] - state[i]));
            d[i][j] = state[i];
        }
    std::copy (state, state + 8, b.dampState);
    for (float* line : d)
        std::fill (line + b.n, line + padded, 0.0f);

    // Householder feedback, the pushes, the wet pair and which samples were
    // not all zeros.
    b.loud = 0;
    const V quarterDown = Lanes::set (-0.25f);
    for (int j = 0; j < padded; j += width)
    {
        V out[8];
        V gained[8];
        V f = zero;
        for (int i = 0; i < 8; ++i)
        {
            out[i] = Lanes::load (d[i] + j);
            gained[i] = Lanes::mul (Lanes::set (b.gain[i]), out[i]);
            f = Lanes::add (f, gained[i]); // in line order, from +0 as the one-sample sum
        }
        const V p = Lanes::mul (quarterDown, f);

        V loud = Lanes::either (Lanes::notEqual (Lanes::load (b.inLeft + j), zero), Lanes::notEqual (Lanes::load (b.inRight + j), zero));
        for (const float* stored : b.diffuserStore)
            loud = Lanes::either (loud, Lanes::notEqual (Lanes::load (stored + j), zero));
        for (int i = 0; i < 8; ++i)
        {
            const V value = Lanes::add (Lanes::add (Lanes::mul (half, Lanes::load (diffused[i % 2] + j)), gained[i]), p);
            Lanes::store (b.linePush[i] + j, value);
            loud = Lanes::either (loud, Lanes::either (Lanes::notEqual (value, zero), Lanes::notEqual (out[i], zero)));
        }
        Lanes::store (b.wetLeft + j, Lanes::mul (half, Lanes::sub (Lanes::add (Lanes::sub (out[0], out[2]), out[4]), out[6])));
        Lanes::store (b.wetRight + j, Lanes::mul (half, Lanes::sub (Lanes::add (Lanes::sub (out[1], out[3]), out[5]), out[7])));
        b.loud |= Lanes::bits (loud) << j;
    }
    b.loud &= static_cast<uint32_t> ((uint64_t { 1 } << b.n) - 1u);
}
} // namespace
} // namespace corvane
