// The lane kernel of engine/body/PartitionSums.h, written once over the float lane
// records and compiled per instruction set (PartitionSums.cpp for SSE2,
// PartitionSumsAvx2.cpp and PartitionSumsAvx512.cpp). Everything here has
// internal linkage, so a wider copy can never stand in for the baseline one.
#pragma once

#include "engine/body/PartitionSums.h"

namespace corvane
{
namespace
{
// Per bin this is the scalar complex product, term for term: re += xr * hr -
// xi * hi, im += xr * hi + xi * hr, four bins to an SSE2 register, eight to an
// AVX2 and sixteen to an AVX-512 one. Real and imaginary parts lie in
// separate runs, so every operation works on whole registers of one part.
// Each partition is read once for every frame it meets and each frame once
// for both responses. Lanes needs load, store, set, add, sub and mul.
template <typename Lanes, bool paired>
void sumPartitionsIn (const Accumulators& acc, const PartitionGroup& group)
{
    using V = typename Lanes::V;
    static_assert (spectrumBins % Lanes::width == 0);
    constexpr int32_t imaginaries = spectrumBins; // where a kept spectrum's imaginary parts start
    // One response's sum, as its two parts.
    struct Sum
    {
        V re, im;
    };
    const auto loadSum = [] (const float* from, int32_t k)
    {
        return Sum { Lanes::load (from + k), Lanes::load (from + imaginaries + k) };
    };
    const auto storeSum = [] (float* to, int32_t k, const Sum& sum)
    {
        Lanes::store (to + k, sum.re);
        Lanes::store (to + imaginaries + k, sum.im);
    };
    for (int32_t k = 0; k < spectrumBins; k += Lanes::width)
    {
        Sum sumA = loadSum (acc.a, k);
        Sum sumB = loadSum (acc.b, k);
        Sum nextA = paired ? loadSum (acc.nextA, k) : Sum { Lanes::set (0.0f), Lanes::set (0.0f) };
        Sum nextB = paired ? loadSum (acc.nextB, k) : Sum { Lanes::set (0.0f), Lanes::set (0.0f) };
        for (int32_t g = 0; g < group.count; ++g)
        {
            const V hARe = Lanes::load (group.partA[g] + k);
            const V hAIm = Lanes::load (group.partA[g] + imaginaries + k);
            const V hBRe = Lanes::load (group.partB[g] + k);
            const V hBIm = Lanes::load (group.partB[g] + imaginaries + k);
            const auto addProducts = [&] (const float* frame, Sum& intoA, Sum& intoB)
            {
                const V xRe = Lanes::load (frame + k);
                const V xIm = Lanes::load (frame + imaginaries + k);
                intoA.re = Lanes::add (intoA.re, Lanes::sub (Lanes::mul (xRe, hARe), Lanes::mul (xIm, hAIm)));
                intoA.im = Lanes::add (intoA.im, Lanes::add (Lanes::mul (xRe, hAIm), Lanes::mul (xIm, hARe)));
                intoB.re = Lanes::add (intoB.re, Lanes::sub (Lanes::mul (xRe, hBRe), Lanes::mul (xIm, hBIm)));
                intoB.im = Lanes::add (intoB.im, Lanes::add (Lanes::mul (xRe, hBIm), Lanes::mul (xIm, hBRe)));
            };
            addProducts (group.frame[g], sumA, sumB);
            if (paired)
                addProducts (group.nextFrame[g], nextA, nextB);
        }
        storeSum (acc.a, k, sumA);
        storeSum (acc.b, k, sumB);
        if (paired)
        {
            storeSum (acc.nextA, k, nextA);
            storeSum (acc.nextB, k, nextB);
        }
    }
}

template <typename Lanes>
void sumPartitionsOf (const Accumulators& acc, const PartitionGroup& group, bool paired)
{
    if (paired)
        sumPartitionsIn<Lanes, true> (acc, group);
    else
        sumPartitionsIn<Lanes, false> (acc, group);
}
} // namespace
} // namespace corvane
