// 2:1 decimator for the oversampled strings: a 63-tap half-band lowpass
// (windowed sinc cut at a quarter of the internal rate, Kaiser beta 8) that
// takes two internal samples and returns one. The input history is stored
// twice so the 63-term dot product always reads one contiguous window.
#pragma once

#include <cstdint>

namespace corvane
{
/** FIR taps and input history of one channel's decimator. */
struct HalfBandDecimator
{
    float taps[63] = {};     // symmetric, centre at index 31
    float history[126] = {}; // each input at p and p + 63
    int32_t index = 0;       // next write position, 0 to 62
};

/** Computes the 63 taps; history and index are left as they are. */
void designHalfBand (HalfBandDecimator& d);

/** Zeroes the input history and its write index; the taps stay. */
void clearDecimatorHistory (HalfBandDecimator& d);

/** True when the history holds only zeros: zero inputs then give zero outputs. */
bool decimatorIsQuiet (const HalfBandDecimator& d);

/** Pushes 2n zero samples into a quiet decimator: only the write index moves. */
void skipQuietSamples (HalfBandDecimator& d, int32_t n);

/** Pushes two consecutive internal samples (older first) and returns one output sample. */
float decimateSample (HalfBandDecimator& d, float first, float second);

/** As decimateSample on each pair in turn: n outputs (0..maxRenderBlock) from 2n inputs, older first. */
void decimateBlock (HalfBandDecimator& d, const float* input, float* output, int n);
} // namespace corvane
