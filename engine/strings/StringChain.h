// The bridge-end filter chain of many strings at once. Over one bridge
// block every running string's chain (fractional allpass, dispersion
// sections, loss filter) depends on nothing but its own inputs, so the
// bridge hands the strings over as jobs and they run side by side: four
// strings in the lanes of an SSE2 register, eight in AVX2. Each filter of
// the chain runs over the whole block before the next one starts, so its
// state stays in registers for the block; the lanes perform exactly the
// scalar operations in the scalar order, so the results are bit for bit
// those of one string and one sample at a time. Strings with fewer sections
// than their lane neighbours simply stop updating once their own sections
// are done.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SoundEngine.h"
#include "engine/lanes/VectorPath.h"

namespace corvane
{
/** The most strings one bridge block runs: five per course. */
constexpr int32_t maxChainJobs = maxCourses * 5;

/** One string's chain over a block: samples holds its bridge inputs and receives the loss filter's outputs. */
struct ChainJob
{
    WaveguideString* string;
    float* samples; // the block's n samples
};

/** Runs one string's chain on one sample x and returns the loss filter's output. */
float runStringChain (WaveguideString& s, float x);

/** Runs the chains of all jobs over n samples (1..maxBridgeBlock) in place, on the given path. */
void runStringChains (VectorPath path, const ChainJob* jobs, int count, int n);

/** The four- and eight-lane kernels behind runStringChains; jobs come grouped by section count. */
void runStringChainsSse2 (const ChainJob* jobs, int count, int n);
void runStringChainsAvx2 (const ChainJob* jobs, int count, int n);
} // namespace corvane
