// The reverb over a block of samples. Every diffuser delay and every line's
// read delay is longer than a block, so nothing a block stores is read back
// within it: in a diffuser each slot the block reads was stored before the
// block, and a slot the block also stores is stored at a later sample than
// it is read; the lines are all read before any of them is pushed. So each
// allpass runs over the whole block at once, and each line's interpolated
// read, whose fraction is the same for every sample, runs across the block's
// samples, four to an SSE2 register and eight to an AVX2 one (the samples
// past the last full register one at a time). The damping lowpass alone is
// recursive in time; it steps sample by sample with the eight lines side by
// side. Each lane performs the operations of the one-sample step
// (processReverb) in their order, so the block stores and returns exactly
// what that step would, sample for sample.
#pragma once

#include "engine/lanes/VectorPath.h"

#include <cmath>
#include <cstdint>

namespace corvane
{
/** The diffusers' allpass coefficient. */
constexpr float reverbDiffuserCoef = 0.6f;

/** Stored values and damping states below this are flushed to zero: the tail
    is inaudible there, and the flush keeps it out of denormals. */
constexpr float reverbFlushLevel = 1e-15f;

/** One block of the reverb's work: where it reads and where it stores, sample
    j of each span at index j; a span may lie in a ring buffer itself. */
struct ReverbBlock
{
    int32_t n = 0; // samples, 1 .. maxRenderBlock
    const float* inLeft = nullptr;
    const float* inRight = nullptr;
    const float* diffuserRead[4] = {}; // what each diffuser reads
    // Each line's stored samples, oldest first: sample j interpolates from
    // entries j .. j + 3 (y2, y1, y0 and the newer point).
    const float* lineWindow[8] = {};
    float fraction[8] = {}; // of each line's read
    float gain[8] = {};
    float dampState[8] = {}; // read, and left as the block's last sample leaves it
    float dampCoef = 0.0f;

    float* diffuserStore[4] = {}; // what each diffuser stores
    float* linePush[8] = {};      // what each line stores
    float* wetLeft = nullptr;
    float* wetRight = nullptr;
    uint32_t loud = 0; // bit j: sample j heard, stored or put out something other than zero
};

/** Runs the block's samples through the diffusers, line reads, damping and feedback on the given path. */
void runReverbBlock (VectorPath path, ReverbBlock& b);

/** The four- and eight-lane kernels behind runReverbBlock. */
void runReverbBlockSse2 (ReverbBlock& b);
void runReverbBlockAvx2 (ReverbBlock& b);

namespace
{
// Internal linkage and inline: each file, the AVX2 one included, keeps its own.
inline float flushTiny (float v)
{
    return std::fabs (v) < reverbFlushLevel ? 0.0f : v;
}
} // namespace
} // namespace corvane
