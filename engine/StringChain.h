// The bridge-end filter chain of many strings at once. Within one bridge
// step every running string's chain (fractional allpass, dispersion
// sections, loss filter) is independent of every other, so the bridge queues
// them as jobs and runs them side by side: four strings in the lanes of an
// SSE2 register, eight in AVX2. The lanes perform exactly the scalar
// operations in the scalar order, so the results are bit for bit those of
// one string at a time. Strings with fewer sections than their lane
// neighbours simply stop updating once their own sections are done.
#pragma once

#include "engine/SoundEngine.h"
#include "engine/VectorPath.h"

namespace corvane
{
/** One string's chain step: bridgeInput in, the loss filter's output out. */
struct ChainJob
{
    WaveguideString* string;
    float bridgeInput;
    float output;
};

/** Runs one string's chain on x and returns the loss filter's output. */
float runStringChain (WaveguideString& s, float x);

/** Runs the chains of all jobs, writing each job's output, on the given path. */
void runStringChains (VectorPath path, ChainJob* jobs, int count);

/** The four- and eight-lane kernels behind runStringChains. */
void runStringChainsSse2 (ChainJob* jobs, int count);
void runStringChainsAvx2 (ChainJob* jobs, int count);
} // namespace corvane
