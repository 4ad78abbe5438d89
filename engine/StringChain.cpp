/*
 * Steps each string's bridge-end chain (fractional allpass, dispersion sections, one-pole loss
 * filter) and spreads a batch of jobs over the AVX2 kernel, the SSE2 lane kernel instantiated
 * here, or a scalar loop that calls runStringChain once per job.
 */
#include "engine/StringChain.h"

#include "engine/StringChainLanes.h"

#include <algorithm>

namespace corvane
{
typedef float FourLanes __attribute__ ((vector_size (16)));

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

void runStringChainsSse2 (ChainJob* jobs, int count)
{
    runChainLanes<FourLanes> (jobs, count);
}

void runStringChains (VectorPath path, ChainJob* jobs, int count)
{
    switch (path)
    {
        case VectorPath::avx2:
            runStringChainsAvx2 (jobs, count);
            return;
        case VectorPath::sse2:
            runStringChainsSse2 (jobs, count);
            return;
        case VectorPath::scalar:
            // The scalar case breaks out of the switch into the per-job loop below, and so does
            // any value the switch does not list.
            break;
    }
    for (int i = 0; i < count; ++i)
        jobs[i].output = runStringChain (*jobs[i].string, jobs[i].bridgeInput);
}
} // namespace corvane
