/*
 * Runs the bridge-end filter chain (fractional-delay allpass, dispersion sections, loss filter) of
 * many strings over one bridge block. runStringChain is the reference: one string, one sample. On
 * the scalar path runStringChains calls it for every job and sample. On any other path it sorts
 * the jobs by section count and hands them to the shared lane kernel, instantiated here with
 * SseLanes for four lanes. The AVX2 build supplies the eight-lane kernel.
 */
#include "engine/strings/StringChain.h"

#include <emmintrin.h>

#include <algorithm>

#include "engine/strings/StringChainLanes.h"

namespace corvane
{
namespace
{
// Four strings in the lanes of one SSE2 register.
struct SseLanes
{
    using V = __m128;
    static constexpr int width = 4;

    static V loadAligned (const float* p) { return _mm_load_ps (p); }
    static void storeAligned (float* p, V v) { _mm_store_ps (p, v); }

    // Reads four neighbouring floats at offset from each of four string records, then transposes
    // them so that a holds the first field of every string, b the second, and so on; from
    // allpassCoef this gives a = coefficients, b = allpassX1, c = allpassY1.
    static void load (const char* const* strings, size_t offset, V& a, V& b, V& c, V& d)
    {
        a = _mm_loadu_ps (reinterpret_cast<const float*> (strings[0] + offset));
        b = _mm_loadu_ps (reinterpret_cast<const float*> (strings[1] + offset));
        c = _mm_loadu_ps (reinterpret_cast<const float*> (strings[2] + offset));
        d = _mm_loadu_ps (reinterpret_cast<const float*> (strings[3] + offset));
        _MM_TRANSPOSE4_PS (a, b, c, d);
    }

    // Transposes back so that rows[j] is string j's four fields, and writes only strings whose bit
    // is set, so masked lanes keep their state.
    static void store (const char* const* strings, size_t offset, V a, V b, V c, V d, unsigned lanes)
    {
        _MM_TRANSPOSE4_PS (a, b, c, d);
        const V rows[4] = { a, b, c, d };
        for (int j = 0; j < 4; ++j)
            if (lanes & (1u << j))
                _mm_storeu_ps (reinterpret_cast<float*> (const_cast<char*> (strings[j]) + offset), rows[j]);
    }

    // Bit j is set when counts[j] > k; counts must be 16-byte aligned. Example: counts {2,3,1,3},
    // k = 2 gives 0b1010.
    static unsigned laneMask (const int32_t* counts, int k)
    {
        const __m128i more = _mm_cmpgt_epi32 (_mm_load_si128 (reinterpret_cast<const __m128i*> (counts)), _mm_set1_epi32 (k));
        return static_cast<unsigned> (_mm_movemask_ps (_mm_castsi128_ps (more)));
    }

    // Sample t of row j goes to x[t * stride + j], four samples per transpose and the rest one by
    // one; x must be 16-byte aligned and stride a multiple of four.
    static void gather (const float* const* rows, float* x, int stride, int n)
    {
        int t = 0;
        for (; t + 4 <= n; t += 4)
        {
            V a = _mm_loadu_ps (rows[0] + t), b = _mm_loadu_ps (rows[1] + t);
            V c = _mm_loadu_ps (rows[2] + t), d = _mm_loadu_ps (rows[3] + t);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_store_ps (x + t * stride, a);
            _mm_store_ps (x + (t + 1) * stride, b);
            _mm_store_ps (x + (t + 2) * stride, c);
            _mm_store_ps (x + (t + 3) * stride, d);
        }
        for (; t < n; ++t)
            for (int j = 0; j < 4; ++j)
                x[t * stride + j] = rows[j][t];
    }

    static void scatter (float* const* rows, const float* x, int stride, int n)
    {
        int t = 0;
        for (; t + 4 <= n; t += 4)
        {
            V a = _mm_load_ps (x + t * stride), b = _mm_load_ps (x + (t + 1) * stride);
            V c = _mm_load_ps (x + (t + 2) * stride), d = _mm_load_ps (x + (t + 3) * stride);
            _MM_TRANSPOSE4_PS (a, b, c, d);
            _mm_storeu_ps (rows[0] + t, a);
            _mm_storeu_ps (rows[1] + t, b);
            _mm_storeu_ps (rows[2] + t, c);
            _mm_storeu_ps (rows[3] + t, d);
        }
        for (; t < n; ++t)
            for (int j = 0; j < 4; ++j)
                rows[j][t] = x[t * stride + j];
    }

    // Lane j becomes all ones when bit j of lanes is set, so that lane takes a and the others take
    // b.
    static V select (unsigned lanes, V a, V b)
    {
        const __m128i bits = _mm_set_epi32 (lanes & 8u ? -1 : 0, lanes & 4u ? -1 : 0, lanes & 2u ? -1 : 0, lanes & 1u ? -1 : 0);
        const V mask = _mm_castsi128_ps (bits);
        return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
    }
};
} // namespace

float runStringChain (WaveguideString& s, float x)
{
    // fractional-delay allpass
    const float y = s.allpassCoef * (x - s.allpassY1) + s.allpassX1;
    s.allpassX1 = x;
    s.allpassY1 = y;
    x = y;

    // dispersion allpasses
    const int32_t sectionCount = std::clamp (s.sectionCount, 0, maxDispersionSections);
    for (int32_t k = 0; k < sectionCount; ++k)
    {
        AllpassSection& q = s.sections[k];
        const float out = q.a2 * (x - q.y2) + q.a1 * (q.x1 - q.y1) + q.x2;
        q.x2 = q.x1;
        q.x1 = x;
        q.y2 = q.y1;
        q.y1 = out;
        x = out;
    }

    // loss filter
    const float lossOut = s.lossB0 * x - s.lossA1 * s.lossState;
    s.lossState = lossOut;
    return lossOut;
}

void runStringChainsSse2 (const ChainJob* jobs, int count, int n)
{
    runChainLanes<SseLanes> (jobs, count, n);
}

void runStringChains (VectorPath path, const ChainJob* jobs, int count, int n)
{
    // Strings share no state, so running each job's whole block before the next gives the same
    // results as any interleaving.
    if (path == VectorPath::scalar)
    {
        for (int i = 0; i < count; ++i)
            for (int t = 0; t < n; ++t)
                jobs[i].samples[t] = runStringChain (*jobs[i].string, jobs[i].samples[t]);
        return;
    }

    // Strings with the same number of sections side by side, so that few
    // lanes idle while their neighbours run sections they do not have.
    count = std::min (count, maxChainJobs);
    // Stable counting sort into ascending section count: jobs with c sections are first counted in
    // starts[c + 1], and the prefix sum turns starts[c] into their first index. Example counts
    // {2,0,2,1} place jobs 1, 3, 0, 2.
    int starts[maxDispersionSections + 2] = {};
    for (int i = 0; i < count; ++i)
        starts[std::clamp (jobs[i].string->sectionCount, 0, maxDispersionSections) + 1] += 1;
    for (int k = 1; k < maxDispersionSections + 2; ++k)
        starts[k] += starts[k - 1];
    ChainJob grouped[maxChainJobs];
    for (int i = 0; i < count; ++i)
        grouped[starts[std::clamp (jobs[i].string->sectionCount, 0, maxDispersionSections)]++] = jobs[i];

    // Both kernels get the jobs already grouped, as they require.
    if (runsAvx2 (path))
        runStringChainsAvx2 (grouped, count, n);
    else
        runStringChainsSse2 (grouped, count, n);
}
} // namespace corvane
