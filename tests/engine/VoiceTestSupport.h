// Helpers for the tests that play the engine directly: the floating-point
// mode the block driver would set, a prepared engine, renders in host-sized
// blocks, and measurements of pitch and level taken the way an ear would.
#pragma once

#include "engine/BlockRenderer.h"
#include "engine/EngineBuild.h"
#include "engine/mallet/MalletStrike.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane::test
{
/** Flush-to-zero and denormals-are-zero for the scope, as the block driver sets them. */
class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushDenormals() { _mm_setcsr (saved); }

private:
    unsigned int saved;
};

/** A prepared engine; fails the test when none can be built. */
inline std::unique_ptr<SoundEngine> makeEngine (double rate, const EngineParams& params = {})
{
    std::unique_ptr<SoundEngine> e = buildEngine (rate, params);
    EXPECT_NE (e, nullptr) << "no engine at " << rate << " Hz";
    return e;
}

/** The course a MIDI note plays in the engine's current table (-1: none). */
inline int courseOf (const SoundEngine& e, int note)
{
    return e.courseTable.noteToCourse[note];
}

/** A stereo recording. */
struct Stereo
{
    std::vector<float> left;
    std::vector<float> right;
};

/** Renders `samples` more output samples in blocks of `block`, appending to out when given. */
inline void render (SoundEngine& e, int64_t samples, int block, Stereo* out = nullptr)
{
    // The buffers below hold one block; a block of 0 would never finish.
    ASSERT_GE (block, 1);
    ASSERT_LE (block, maxRenderBlock);
    float left[maxRenderBlock];
    float right[maxRenderBlock];
    for (int64_t done = 0; done < samples;)
    {
        const int n = static_cast<int> (std::min<int64_t> (block, samples - done));
        renderBlock (e, left, right, n);
        if (out != nullptr)
        {
            out->left.insert (out->left.end(), left, left + n);
            out->right.insert (out->right.end(), right, right + n);
        }
        done += n;
    }
}

/** Seconds to output samples at the engine's host rate. */
inline int64_t samplesFor (const SoundEngine& e, double seconds)
{
    return static_cast<int64_t> (std::llround (seconds * e.sampleRate));
}

/** Hann-windowed DFT of x at frequency f over [start, start + length), phase taken from sample 0. */
inline std::complex<double> dftBin (const std::vector<float>& x, double fs, double f, int64_t start, int64_t length)
{
    const double pi = 3.141592653589793;
    std::complex<double> sum = 0.0;
    for (int64_t i = 0; i < length; ++i)
    {
        const int64_t n = start + i;
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        sum += w * static_cast<double> (x[static_cast<size_t> (n)]) * std::polar (1.0, -2.0 * pi * f * n / fs);
    }
    return sum;
}

/** Frequency of the partial near `guess` from the phase advance of one DFT bin between the windows starting at
    firstSeconds and at secondSeconds. Between a pair of windows the bin's phase tells the frequency only up to a
    whole turn: far apart they measure finely but cannot tell the guess from a frequency a turn per distance off
    (0.5 Hz for windows 2 s apart). So the phase is followed through windows a quarter window apart, none of which it
    can pass by a turn for a partial within the window's main lobe (2 / windowSeconds of the guess); their steps add
    up to the whole advance between the two windows, turns included. */
inline double measureFrequency (const std::vector<float>& x, double fs, double guess, double firstSeconds,
                                double secondSeconds, double windowSeconds)
{
    const double pi = 3.141592653589793;
    const auto length = static_cast<int64_t> (windowSeconds * fs);
    const auto first = static_cast<int64_t> (firstSeconds * fs);
    const auto second = static_cast<int64_t> (secondSeconds * fs);
    const int64_t steps = std::max<int64_t> (1, (4 * (second - first) + length - 1) / std::max<int64_t> (length, 1));

    // The phase advances by 2 pi (f - guess) per second of distance between windows.
    double advance = 0.0;
    std::complex<double> previous = dftBin (x, fs, guess, first, length);
    for (int64_t k = 1; k <= steps; ++k)
    {
        const std::complex<double> next = dftBin (x, fs, guess, first + (second - first) * k / steps, length);
        advance += std::arg (next * std::conj (previous));
        previous = next;
    }
    return guess + advance / (2.0 * pi * static_cast<double> (second - first) / fs);
}

/** Cents from b to a. */
inline double cents (double a, double b)
{
    return 1200.0 * std::log2 (a / b);
}
} // namespace corvane::test
