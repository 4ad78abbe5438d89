// The whole instrument, one sub-block at a time.
// Per block (at most 32 output samples) the slow decisions are taken once:
// hand damping of released courses, sympathetic activation of idle courses,
// the strength of the bridge coupling, the decay of the strike glide and the
// re-splitting of string delays. Per output sample the strings and bridge run
// (twice and decimated 2:1 below 80 kHz), then the mallet knocks, the body
// convolution, stereo width, a DC blocker, the output gain, the tone shelves,
// the reverb and a soft limiter that bounds the output to full scale. After
// the block, courses that have stayed silent long enough stop being processed.
#pragma once

#include "engine/SoundEngine.h"
#include "engine/EngineConstants.h"

#include <cstdint>

namespace corvane
{
/** Silent output samples, after a course's first trip around its loop, that retire it (nine 32-sample blocks). */
constexpr int32_t retireSilentSamples = 9 * maxRenderBlock;

/** Renders n output samples (a block of at most 32; longer calls run as several) into outLeft and outRight. */
void renderBlock (SoundEngine& e, float* outLeft, float* outRight, int n);

/** The output's soft limiter: the identity up to 0.8, then a knee that approaches but never exceeds 1. */
float softLimit (float x);
} // namespace corvane
