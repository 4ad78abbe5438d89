// Small stereo room: each channel passes two Schroeder allpass diffusers, then
// both feed an eight-line feedback delay network. The feedback matrix is a
// Householder reflection (I - 2/8 ones), which is lossless and mixes every
// line into every other with one multiply per line; the loss comes only from
// the per-line gains (set for a 60 dB decay in the requested time) and a
// one-pole lowpass on each line output that makes the highs die sooner. Line
// reads are Catmull-Rom interpolated so the room size can move continuously.
#pragma once

#include "engine/lanes/VectorPath.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace corvane
{
/** One feedback delay line; positions wrap from the buffer's end to 0. */
struct ReverbLine
{
    std::vector<float> buffer;
    uint64_t write = 0; // next position to write
};

/** One allpass diffuser with a fixed integer delay. */
struct Diffuser
{
    std::vector<float> buffer;
    uint64_t pos = 0;  // next position to write
    int64_t delay = 0; // samples
};

/** The whole reverb: eight lines, their damping and gains, four diffusers. */
struct Reverb
{
    std::vector<ReverbLine> lines;
    float dampState[8] = {};
    float gain[8] = {};
    float length[8] = {}; // read delay of each line, fractional samples
    float dampCoef = 0.0f;
    Diffuser diffusers[4]; // 0 then 1 on the left input, 2 then 3 on the right
    float sampleRate = 0.0f;
    // Silence is free: once every buffer slot and damping state holds zero, a
    // zero input only moves the positions on. quietSamples counts the samples
    // in a row that stored nothing but zeros; at quietLength (the longest
    // buffer) no other value is left anywhere.
    int64_t quietSamples = 0;
    int64_t quietLength = INT64_MAX; // a reverb not made by buildReverb never skips
};

/** The wet pair of one reverb sample. */
struct ReverbWet
{
    float wetLeft = 0.0f;
    float wetRight = 0.0f;
};

/** Allocates a reverb for the host rate, with buffers sized for the largest room, designed for the defaults. */
std::unique_ptr<Reverb> buildReverb (double fs);

/** Sets line lengths, feedback gains and the damping coefficient for a room size, decay time and damping. */
void designReverb (Reverb& r, float size, float decaySeconds, float damping);

/** Reads the line's content `delay` samples back, Catmull-Rom interpolated, the delay clamped to 2 .. N - 3. */
float readCubic (const ReverbLine& line, float delay);

/** Runs one stereo input sample through the reverb and returns the wet pair. */
ReverbWet processReverb (Reverb& r, float inLeft, float inRight);

/** Runs n stereo input samples through the reverb into the wet arrays: the
    samples and the state that n calls of processReverb give. The vector paths
    run a block in lanes where every delay allows it; the scalar path runs
    processReverb itself. */
void processReverbBlock (VectorPath path, Reverb& r, const float* inLeft, const float* inRight, float* wetLeft,
                         float* wetRight, int32_t n);

/** True when the reverb holds only zeros: a zero input then gives a zero output. */
bool reverbIsQuiet (const Reverb& r);

/** Runs n zero samples through a quiet reverb: only its positions move. */
void skipQuietReverb (Reverb& r, int32_t n);

/** Frees the four diffuser buffers. */
void releaseDiffusers (Reverb& r);

/** Zeroes the feedback lines, the diffusers and the damping states; positions and design stay. */
void clearReverb (Reverb& r);

/** Frees the feedback lines and their buffers. */
void releaseReverbLines (Reverb& r);
} // namespace corvane
