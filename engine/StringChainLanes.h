// The lane kernel of the string chain, written once over a small set of
// lane operations and compiled per instruction set (StringChain.cpp for
// SSE2, StringChainAvx2.cpp for AVX2). Everything here has internal linkage,
// so an AVX2 copy of a helper can never stand in for the baseline one.
//
// The strings keep their own records; a lane group loads four neighbouring
// floats of each string's record and transposes them, so that one vector
// holds one field of every string (a section's a1, a2, x1, x2 come in one
// load, its y1, y2 in another), and transposes the new states back to store
// them. A group shorter than the width repeats its last job: the repeated
// lane reads the same state and input, so it stores the very values its twin
// stores.
#pragma once

#include "engine/StringChain.h"

#include <cstddef>

namespace corvane
{
// The kernel loads these fields four at a time.
static_assert (offsetof (WaveguideString, allpassX1) == offsetof (WaveguideString, allpassCoef) + 4);
static_assert (offsetof (WaveguideString, allpassY1) == offsetof (WaveguideString, allpassCoef) + 8);
static_assert (offsetof (WaveguideString, sections) == offsetof (WaveguideString, allpassCoef) + 12);
static_assert (offsetof (WaveguideString, sectionCount) == offsetof (WaveguideString, sections) + sizeof (WaveguideString::sections));
static_assert (offsetof (WaveguideString, lossB0) == offsetof (WaveguideString, sectionCount) + 4);
static_assert (offsetof (WaveguideString, lossA1) == offsetof (WaveguideString, sectionCount) + 8);
static_assert (offsetof (WaveguideString, lossState) == offsetof (WaveguideString, sectionCount) + 12);
static_assert (sizeof (AllpassSection) == 6 * sizeof (float));

namespace
{
// Lanes is one of the instruction-set records below: V, width, and
// load (fields from four floats at byteOffset of every string),
// store (four fields back to every string whose bit is set in `lanes`),
// select (a where the mask is set, else b), laneMask (lanes whose count exceeds k).
template <typename Lanes>
void runChainGroup (ChainJob* jobs, int jobCount)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    const unsigned everyLane = (1u << width) - 1u;

    const char* strings[width];
    alignas (32) float inputs[width];
    alignas (32) int32_t counts[width];
    int fewest = maxDispersionSections;
    int most = 0;
    for (int j = 0; j < width; ++j)
    {
        const ChainJob& job = jobs[j < jobCount ? j : jobCount - 1];
        strings[j] = reinterpret_cast<const char*> (job.string);
        inputs[j] = job.bridgeInput;
        const int32_t count = job.string->sectionCount;
        counts[j] = count < 0 ? 0 : (count > maxDispersionSections ? maxDispersionSections : count);
        fewest = counts[j] < fewest ? counts[j] : fewest;
        most = counts[j] > most ? counts[j] : most;
    }
    V x = Lanes::loadAligned (inputs);

    // fractional-delay allpass: allpassCoef, allpassX1, allpassY1 lie side by side
    constexpr size_t allpassOffset = offsetof (WaveguideString, allpassCoef);
    V coef, allpassX1, allpassY1, unused;
    Lanes::load (strings, allpassOffset, coef, allpassX1, allpassY1, unused);
    const V y = coef * (x - allpassY1) + allpassX1;
    Lanes::store (strings, allpassOffset, coef, x, y, unused, everyLane);
    x = y;

    // dispersion allpasses: every lane up to the fewest sections, then the lanes that have more
    for (int k = 0; k < most; ++k)
    {
        const size_t sectionOffset = offsetof (WaveguideString, sections) + static_cast<size_t> (k) * sizeof (AllpassSection);
        V a1, a2, x1, x2, y1, y2, next1, next2;
        Lanes::load (strings, sectionOffset, a1, a2, x1, x2);
        Lanes::load (strings, sectionOffset + offsetof (AllpassSection, y1), y1, y2, next1, next2);
        const V out = a2 * (x - y2) + a1 * (x1 - y1) + x2;
        if (k < fewest)
        {
            Lanes::store (strings, sectionOffset + offsetof (AllpassSection, x1), x, x1, out, y1, everyLane);
            x = out;
        }
        else
        {
            const unsigned lanes = Lanes::laneMask (counts, k);
            Lanes::store (strings, sectionOffset + offsetof (AllpassSection, x1), x, x1, out, y1, lanes);
            x = Lanes::select (lanes, out, x);
        }
    }

    // loss filter: lossB0, lossA1, lossState lie side by side after sectionCount
    constexpr size_t lossOffset = offsetof (WaveguideString, sectionCount);
    V sectionCounts, b0, a1, state;
    Lanes::load (strings, lossOffset, sectionCounts, b0, a1, state);
    const V lossOut = b0 * x - a1 * state;
    Lanes::store (strings, lossOffset, sectionCounts, b0, a1, lossOut, everyLane);

    alignas (32) float outputs[width];
    Lanes::storeAligned (outputs, lossOut);
    for (int j = 0; j < jobCount && j < width; ++j)
        jobs[j].output = outputs[j];
}

template <typename Lanes>
void runChainLanes (ChainJob* jobs, int count)
{
    for (int first = 0; first < count; first += Lanes::width)
        runChainGroup<Lanes> (jobs + first, count - first);
}
} // namespace
} // namespace corvane
