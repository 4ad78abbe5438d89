// The lane kernel of engine/PartitionSums.h, written once over the float lane
// records and compiled per instruction set (PartitionSums.cpp for SSE2,
// PartitionSumsAvx2.cpp and PartitionSumsAvx512.cpp). Everything here has
// internal linkage, so a wider copy can never stand in for the baseline one.
#pragma once

#include "engine/PartitionSums.h"

namespace corvane
{
namespace
{
// Per bin this is the scalar complex product, term for term: re += xr * hr -
// xi * hi, im += xr * hi + xi * hr, two bins to an SSE2 register, four to an
// AVX2 and eight to an AVX-512 one. Each partition is read once for every
// frame it meets and each frame once for both responses. Lanes needs, beyond
// load, store, set, add and mul: realsTwice and imaginariesTwice (each bin's
// part in both of its lanes), swapPairs (each bin's parts swapped) and
// subtractAdd (a - b in the real lanes, a + b in the imaginary ones).
template <typename Lanes, bool paired>
void sumPartitionsIn (const Accumulators& acc, const PartitionGroup& group)
{
    using V = typename Lanes::V;
    // Bins 0..256 carry a real signal's spectrum; whole registers run one past
    // bin 255. The convolver overwrites the bins past 256 with the mirror.
    constexpr int32_t floats = 2 * (partitionLength + Lanes::width / 2);
    static_assert (floats <= 2 * summedBinsAtMost);
    for (int32_t k = 0; k < floats; k += Lanes::width)
    {
        V sumA = Lanes::load (acc.a + k);
        V sumB = Lanes::load (acc.b + k);
        V nextA = paired ? Lanes::load (acc.nextA + k) : Lanes::set (0.0f);
        V nextB = paired ? Lanes::load (acc.nextB + k) : Lanes::set (0.0f);
        for (int32_t g = 0; g < group.count; ++g)
        {
            const V hA = Lanes::load (group.partA[g] + k);
            const V hB = Lanes::load (group.partB[g] + k);
            const V hASwap = Lanes::swapPairs (hA);
            const V hBSwap = Lanes::swapPairs (hB);
            const auto addProducts = [&] (const float* frame, V& intoA, V& intoB)
            {
                const V xs = Lanes::load (frame + k);
                const V xReal = Lanes::realsTwice (xs);
                const V xImag = Lanes::imaginariesTwice (xs);
                intoA = Lanes::add (intoA, Lanes::subtractAdd (Lanes::mul (xReal, hA), Lanes::mul (xImag, hASwap)));
                intoB = Lanes::add (intoB, Lanes::subtractAdd (Lanes::mul (xReal, hB), Lanes::mul (xImag, hBSwap)));
            };
            addProducts (group.frame[g], sumA, sumB);
            if (paired)
                addProducts (group.nextFrame[g], nextA, nextB);
        }
        Lanes::store (acc.a + k, sumA);
        Lanes::store (acc.b + k, sumB);
        if (paired)
        {
            Lanes::store (acc.nextA + k, nextA);
            Lanes::store (acc.nextB + k, nextB);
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
