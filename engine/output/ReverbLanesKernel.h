// The lane kernel of the reverb's block step, written once over the lane
// records of engine/lanes/FloatLanes.h and compiled per instruction set
// (ReverbLanes.cpp for SSE2, ReverbLanesAvx2.cpp for AVX2). The samples past
// the last full register run four at a time and then in a register's first
// lane alone (SingleFloat), so no span is read or written past its end.
// Everything here has internal linkage, so an AVX2 copy can never stand in
// for the baseline one.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/lanes/FloatLanes.h"
#include "engine/output/ReverbLanes.h"

#include <cmath>

namespace corvane
{
namespace
{
template <typename Lanes>
typename Lanes::V flushLanes (typename Lanes::V v)
{
    const typename Lanes::V tiny = Lanes::less (Lanes::abs (v), Lanes::set (reverbFlushLevel));
    return Lanes::butNot (v, tiny);
}

// Samples from .. to - 1 (a whole number of registers) through the
// diffusers, and the lines read for them.
template <typename Lanes>
void diffuseAndRead (const ReverbBlock& b, int from, int to, float (&diffused)[2][maxRenderBlock],
                     float (&taps)[8][maxRenderBlock])
{
    using V = typename Lanes::V;
    const V half = Lanes::set (0.5f);
    const V coef = Lanes::set (reverbDiffuserCoef);

    // v = x + g r is stored (flushed), r - g v goes on to the next allpass.
    for (int side = 0; side < 2; ++side)
        for (int j = from; j < to; j += Lanes::width)
        {
            V x = Lanes::load ((side == 0 ? b.inLeft : b.inRight) + j);
            for (int a = 2 * side; a < 2 * side + 2; ++a)
            {
                const V r = Lanes::load (b.diffuserRead[a] + j);
                const V v = Lanes::add (x, Lanes::mul (coef, r));
                Lanes::store (b.diffuserStore[a] + j, flushLanes<Lanes> (v));
                x = Lanes::sub (r, Lanes::mul (coef, v));
            }
            Lanes::store (diffused[side] + j, x);
        }

    // Catmull-Rom reads, term for term as readCubic.
    const V two = Lanes::set (2.0f);
    const V oneAndHalf = Lanes::set (1.5f);
    const V twoAndHalf = Lanes::set (2.5f);
    for (int i = 0; i < 8; ++i)
    {
        const float* window = b.lineWindow[i];
        const V t = Lanes::set (b.fraction[i]);
        for (int j = from; j < to; j += Lanes::width)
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
}

// Samples from .. to - 1: the Householder feedback, the pushes and the wet
// pair; returns the samples that were not all zeros, sample j in bit j.
template <typename Lanes>
uint32_t feedBack (ReverbBlock& b, int from, int to, const float (&diffused)[2][maxRenderBlock],
                   const float (&d)[8][maxRenderBlock])
{
    using V = typename Lanes::V;
    const V zero = Lanes::set (0.0f);
    const V half = Lanes::set (0.5f);
    const V quarterDown = Lanes::set (-0.25f);
    V gain[8];
    for (int i = 0; i < 8; ++i)
        gain[i] = Lanes::set (b.gain[i]);

    uint32_t loudSamples = 0;
    for (int j = from; j < to; j += Lanes::width)
    {
        V out[8];
        V gained[8];
        V f = zero;
        for (int i = 0; i < 8; ++i)
        {
            out[i] = Lanes::load (d[i] + j);
            gained[i] = Lanes::mul (gain[i], out[i]);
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
        loudSamples |= Lanes::bits (loud) << j;
    }
    return loudSamples;
}

// The damping lowpass of every line over the block, recursive in time: the
// eight lines step together. Returns whether any state fell below the flush
// level (a zero included), where `flushing` false left it unflushed.
template <bool flushing>
bool dampLines (const ReverbBlock& b, const float (&taps)[8][maxRenderBlock], float (&d)[8][maxRenderBlock])
{
    float state[8];
    for (int i = 0; i < 8; ++i)
        state[i] = b.dampState[i];
    bool tiny = false;
    for (int j = 0; j < b.n; ++j)
        for (int i = 0; i < 8; ++i)
        {
            const float s = state[i] + b.dampCoef * (taps[i][j] - state[i]);
            tiny |= std::fabs (s) < reverbFlushLevel;
            state[i] = flushing ? flushTiny (s) : s;
            d[i][j] = state[i];
        }
    return tiny;
}

// Runs phase (lanes, from, to) over samples 0 .. n - 1: in full registers of
// Lanes, then four lanes where as many samples remain, then one at a time.
template <typename Lanes, typename Phase>
void inRegisters (int n, Phase phase)
{
    const int wide = n - n % Lanes::width;
    const int four = wide + (n - wide) / 4 * 4;
    phase (Lanes {}, 0, wide);
    phase (SseFloats {}, wide, four);
    phase (SingleFloat {}, four, n);
}

template <typename Lanes>
void runReverbLanes (ReverbBlock& b)
{
    alignas (32) float diffused[2][maxRenderBlock];
    alignas (32) float taps[8][maxRenderBlock];
    inRegisters<Lanes> (b.n, [&] (auto lanes, int from, int to) {
        diffuseAndRead<decltype (lanes)> (b, from, to, diffused, taps);
    });

    // While every state stays at or above the flush level the flush changes
    // nothing, so the recursion first runs without it, a shorter chain of
    // dependent steps; a block where some state falls below runs again with it.
    alignas (32) float d[8][maxRenderBlock];
    if (dampLines<false> (b, taps, d))
        dampLines<true> (b, taps, d);
    for (int i = 0; i < 8; ++i)
        b.dampState[i] = d[i][b.n - 1];

    b.loud = 0;
    inRegisters<Lanes> (b.n, [&] (auto lanes, int from, int to) {
        b.loud |= feedBack<decltype (lanes)> (b, from, to, diffused, d);
    });
}
} // namespace
} // namespace corvane
