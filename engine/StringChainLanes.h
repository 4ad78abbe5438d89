// The lane kernel of the string chain, written once over a GCC vector type
// and compiled per instruction set (StringChain.cpp for SSE2,
// StringChainAvx2.cpp for AVX2). Everything here has internal linkage, so an
// AVX2 copy of a helper can never stand in for the baseline one.
//
// Each group of lanes gathers one field of every string into a vector, does
// the scalar formula on the vectors, and scatters the new states back. A
// group shorter than the width repeats its last job: the repeated lane reads
// the same state and input, so it stores the very values its twin stores.
#pragma once

#include "engine/StringChain.h"

namespace corvane
{
namespace
{
template <typename V>
struct ChainLanes
{
    static constexpr int width = static_cast<int> (sizeof (V) / sizeof (float));
    WaveguideString* strings[width];
    int sectionCounts[width];
};

template <typename V>
V gatherAllpass (const ChainLanes<V>& g, float WaveguideString::*field)
{
    V v {};
    for (int j = 0; j < ChainLanes<V>::width; ++j)
        v[j] = g.strings[j]->*field;
    return v;
}

template <typename V>
V gatherSection (const ChainLanes<V>& g, int k, float AllpassSection::*field)
{
    V v {};
    for (int j = 0; j < ChainLanes<V>::width; ++j)
        v[j] = g.strings[j]->sections[k].*field;
    return v;
}

// One dispersion section on every lane whose string has it; returns the
// lanes' outputs, a lane without the section passing its input through.
template <typename V>
V runSectionLanes (const ChainLanes<V>& g, int k, V x, bool allLanes)
{
    const V a1 = gatherSection (g, k, &AllpassSection::a1);
    const V a2 = gatherSection (g, k, &AllpassSection::a2);
    const V x1 = gatherSection (g, k, &AllpassSection::x1);
    const V x2 = gatherSection (g, k, &AllpassSection::x2);
    const V y1 = gatherSection (g, k, &AllpassSection::y1);
    const V y2 = gatherSection (g, k, &AllpassSection::y2);
    const V out = a2 * (x - y2) + a1 * (x1 - y1) + x2;

    V result = out;
    for (int j = 0; j < ChainLanes<V>::width; ++j)
    {
        if (! allLanes && k >= g.sectionCounts[j])
        {
            result[j] = x[j];
            continue;
        }
        AllpassSection& q = g.strings[j]->sections[k];
        q.x2 = x1[j];
        q.x1 = x[j];
        q.y2 = y1[j];
        q.y1 = out[j];
    }
    return result;
}

template <typename V>
void runChainGroup (ChainJob* jobs, int lanes)
{
    constexpr int width = ChainLanes<V>::width;
    ChainLanes<V> g;
    V x {};
    int fewest = maxDispersionSections;
    int most = 0;
    for (int j = 0; j < width; ++j)
    {
        const ChainJob& job = jobs[j < lanes ? j : lanes - 1];
        g.strings[j] = job.string;
        const int count = job.string->sectionCount;
        g.sectionCounts[j] = count < 0 ? 0 : (count > maxDispersionSections ? maxDispersionSections : count);
        fewest = g.sectionCounts[j] < fewest ? g.sectionCounts[j] : fewest;
        most = g.sectionCounts[j] > most ? g.sectionCounts[j] : most;
        x[j] = job.bridgeInput;
    }

    // fractional-delay allpass
    const V coef = gatherAllpass (g, &WaveguideString::allpassCoef);
    const V allpassX1 = gatherAllpass (g, &WaveguideString::allpassX1);
    const V allpassY1 = gatherAllpass (g, &WaveguideString::allpassY1);
    const V y = coef * (x - allpassY1) + allpassX1;
    for (int j = 0; j < width; ++j)
    {
        g.strings[j]->allpassX1 = x[j];
        g.strings[j]->allpassY1 = y[j];
    }
    x = y;

    // dispersion allpasses: all lanes up to the fewest, then only those that have more
    for (int k = 0; k < most; ++k)
        x = runSectionLanes (g, k, x, k < fewest);

    // loss filter
    const V b0 = gatherAllpass (g, &WaveguideString::lossB0);
    const V a1 = gatherAllpass (g, &WaveguideString::lossA1);
    const V state = gatherAllpass (g, &WaveguideString::lossState);
    const V lossOut = b0 * x - a1 * state;
    for (int j = 0; j < width; ++j)
        g.strings[j]->lossState = lossOut[j];
    for (int j = 0; j < lanes; ++j)
        jobs[j].output = lossOut[j];
}

template <typename V>
void runChainLanes (ChainJob* jobs, int count)
{
    constexpr int width = ChainLanes<V>::width;
    for (int first = 0; first < count; first += width)
        runChainGroup<V> (jobs + first, count - first < width ? count - first : width);
}
} // namespace
} // namespace corvane
