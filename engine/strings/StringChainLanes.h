// The lane kernel of the string chain, written once over a small set of
// lane operations and compiled per instruction set (StringChain.cpp for
// SSE2, StringChainAvx2.cpp for AVX2). Everything here has internal linkage,
// so an AVX2 copy of a helper can never stand in for the baseline one.
//
// The strings keep their own records; a lane group loads four neighbouring
// floats of each string's record and transposes them, so that one vector
// holds one field of every string (a section's a1, a2, x1, x2 come in one
// load, its y1, y2 in another), runs that filter over the whole block, and
// transposes the new states back to store them. A group shorter than the
// width repeats its last job: the repeated lane reads the same state and
// inputs, so it stores the very values its twin stores.
#pragma once

#include "engine/strings/StringChain.h"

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
// Lanes is one of the instruction-set records below: V, width,
// loadAligned / storeAligned (one vector from or to 32-byte aligned floats),
// load (fields from four floats at byteOffset of every string),
// store (four fields back to every string whose bit is set in `lanes`),
// select (a where the mask is set, else b), laneMask (lanes whose count exceeds k),
// gather (sample t of lane j's row to x[t * stride + j]) and scatter (back).

// One dispersion section over the block held in x (sample t of lane j at
// x[t * width + j]); lanes outside `lanes` pass their samples through and
// keep their state.
template <typename Lanes>
void runSectionOverBlock (const char* const* strings, size_t sectionOffset, unsigned lanes, float* x, int n)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    const unsigned everyLane = (1u << width) - 1u;

    V a1, a2, x1, x2, y1, y2, next1, next2;
    Lanes::load (strings, sectionOffset, a1, a2, x1, x2);
    Lanes::load (strings, sectionOffset + offsetof (AllpassSection, y1), y1, y2, next1, next2);
    for (int t = 0; t < n; ++t)
    {
        const V in = Lanes::loadAligned (x + t * width);
        const V out = a2 * (in - y2) + a1 * (x1 - y1) + x2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        Lanes::storeAligned (x + t * width, lanes == everyLane ? out : Lanes::select (lanes, out, in));
    }
    Lanes::store (strings, sectionOffset + offsetof (AllpassSection, x1), x1, x2, y1, y2, lanes);
}

// Two neighbouring sections that every lane has, over the block in one pass:
// the second filters each of the first's outputs as it comes, so the block's
// samples are loaded and stored once for both.
template <typename Lanes>
void runSectionPairOverBlock (const char* const* strings, size_t firstOffset, float* x, int n)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    const unsigned everyLane = (1u << width) - 1u;
    const size_t secondOffset = firstOffset + sizeof (AllpassSection);

    V a1, a2, x1, x2, y1, y2, b1, b2, u1, u2, v1, v2, next1, next2;
    Lanes::load (strings, firstOffset, a1, a2, x1, x2);
    Lanes::load (strings, firstOffset + offsetof (AllpassSection, y1), y1, y2, next1, next2);
    Lanes::load (strings, secondOffset, b1, b2, u1, u2);
    Lanes::load (strings, secondOffset + offsetof (AllpassSection, y1), v1, v2, next1, next2);
    for (int t = 0; t < n; ++t)
    {
        const V in = Lanes::loadAligned (x + t * width);
        const V mid = a2 * (in - y2) + a1 * (x1 - y1) + x2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = mid;
        const V out = b2 * (mid - v2) + b1 * (u1 - v1) + u2;
        u2 = u1;
        u1 = mid;
        v2 = v1;
        v1 = out;
        Lanes::storeAligned (x + t * width, out);
    }
    Lanes::store (strings, firstOffset + offsetof (AllpassSection, x1), x1, x2, y1, y2, everyLane);
    Lanes::store (strings, secondOffset + offsetof (AllpassSection, x1), u1, u2, v1, v2, everyLane);
}

template <typename Lanes>
void runChainGroup (const ChainJob* jobs, int jobCount, int n)
{
    using V = typename Lanes::V;
    constexpr int width = Lanes::width;
    const unsigned everyLane = (1u << width) - 1u;

    const char* strings[width];
    float* samples[width];
    alignas (32) int32_t counts[width];
    alignas (32) float x[maxBridgeBlock * width];
    int fewest = maxDispersionSections;
    int most = 0;
    for (int j = 0; j < width; ++j)
    {
        const ChainJob& job = jobs[j < jobCount ? j : jobCount - 1];
        strings[j] = reinterpret_cast<const char*> (job.string);
        samples[j] = job.samples;
        const int32_t count = job.string->sectionCount;
        counts[j] = count < 0 ? 0 : (count > maxDispersionSections ? maxDispersionSections : count);
        fewest = counts[j] < fewest ? counts[j] : fewest;
        most = counts[j] > most ? counts[j] : most;
    }
    Lanes::gather (samples, x, width, n);

    // fractional-delay allpass: allpassCoef, allpassX1, allpassY1 lie side by side
    constexpr size_t allpassOffset = offsetof (WaveguideString, allpassCoef);
    V coef, allpassX1, allpassY1, unused;
    Lanes::load (strings, allpassOffset, coef, allpassX1, allpassY1, unused);
    for (int t = 0; t < n; ++t)
    {
        const V in = Lanes::loadAligned (x + t * width);
        const V y = coef * (in - allpassY1) + allpassX1;
        allpassX1 = in;
        allpassY1 = y;
        Lanes::storeAligned (x + t * width, y);
    }
    Lanes::store (strings, allpassOffset, coef, allpassX1, allpassY1, unused, everyLane);

    // dispersion allpasses: every lane up to the fewest sections, then the lanes that have more
    const auto sectionOffset = [] (int k) { return offsetof (WaveguideString, sections) + static_cast<size_t> (k) * sizeof (AllpassSection); };
    int k = 0;
    for (; k + 1 < fewest; k += 2)
        runSectionPairOverBlock<Lanes> (strings, sectionOffset (k), x, n);
    for (; k < most; ++k)
        runSectionOverBlock<Lanes> (strings, sectionOffset (k), k < fewest ? everyLane : Lanes::laneMask (counts, k), x, n);

    // loss filter: lossB0, lossA1, lossState lie side by side after sectionCount
    constexpr size_t lossOffset = offsetof (WaveguideString, sectionCount);
    V sectionCounts, b0, a1, state;
    Lanes::load (strings, lossOffset, sectionCounts, b0, a1, state);
    for (int t = 0; t < n; ++t)
    {
        state = b0 * Lanes::loadAligned (x + t * width) - a1 * state;
        Lanes::storeAligned (x + t * width, state);
    }
    Lanes::store (strings, lossOffset, sectionCounts, b0, a1, state, everyLane);

    // a repeated lane writes its twin's very samples again
    Lanes::scatter (samples, x, width, n);
}

// Two lane groups as one twice as wide: every operation becomes two
// independent ones, so that one group's filter runs while the other's waits
// for its previous sample.
template <typename Lanes>
struct TwinLanes
{
    using Half = typename Lanes::V;
    struct V
    {
        Half low;
        Half high;
        V operator+ (V b) const { return { low + b.low, high + b.high }; }
        V operator- (V b) const { return { low - b.low, high - b.high }; }
        V operator* (V b) const { return { low * b.low, high * b.high }; }
    };
    static constexpr int half = Lanes::width;
    static constexpr int width = 2 * half;
    static constexpr unsigned halfLanes = (1u << half) - 1u;

    static V loadAligned (const float* p) { return { Lanes::loadAligned (p), Lanes::loadAligned (p + half) }; }
    static void storeAligned (float* p, V v)
    {
        Lanes::storeAligned (p, v.low);
        Lanes::storeAligned (p + half, v.high);
    }
    static void load (const char* const* strings, size_t offset, V& a, V& b, V& c, V& d)
    {
        Lanes::load (strings, offset, a.low, b.low, c.low, d.low);
        Lanes::load (strings + half, offset, a.high, b.high, c.high, d.high);
    }
    static void store (const char* const* strings, size_t offset, V a, V b, V c, V d, unsigned lanes)
    {
        Lanes::store (strings, offset, a.low, b.low, c.low, d.low, lanes & halfLanes);
        Lanes::store (strings + half, offset, a.high, b.high, c.high, d.high, lanes >> half);
    }
    static unsigned laneMask (const int32_t* counts, int k)
    {
        return Lanes::laneMask (counts, k) | (Lanes::laneMask (counts + half, k) << half);
    }
    static V select (unsigned lanes, V a, V b)
    {
        return { Lanes::select (lanes & halfLanes, a.low, b.low), Lanes::select (lanes >> half, a.high, b.high) };
    }
    static void gather (const float* const* rows, float* x, int stride, int n)
    {
        Lanes::gather (rows, x, stride, n);
        Lanes::gather (rows + half, x + half, stride, n);
    }
    static void scatter (float* const* rows, const float* x, int stride, int n)
    {
        Lanes::scatter (rows, x, stride, n);
        Lanes::scatter (rows + half, x + half, stride, n);
    }
};

template <typename Lanes>
void runChainLanes (const ChainJob* jobs, int count, int n)
{
    int first = 0;
    for (; count - first > Lanes::width; first += 2 * Lanes::width)
        runChainGroup<TwinLanes<Lanes>> (jobs + first, count - first, n);
    if (first < count)
        runChainGroup<Lanes> (jobs + first, count - first, n);
}
} // namespace
} // namespace corvane
