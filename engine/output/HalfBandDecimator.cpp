#include "engine/output/HalfBandDecimator.h"

#include "engine/EngineConstants.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvane
{
namespace
{
constexpr int32_t tapCount = 63;
constexpr int32_t centre = 31;
constexpr double kaiserBeta = 8.0; // about 80 dB of stopband rejection

// Modified Bessel function of the first kind, order 0, from its power series;
// at z <= 8 it converges to 1e-12 long before the 49-term limit.
double besselI0 (double z)
{
    double total = 1.0;
    double term = 1.0;
    for (int j = 1; j <= 49; ++j)
    {
        const double ratio = z / 2.0 / j;
        term *= ratio * ratio;
        total += term;
        if (term < total * 1e-12)
            break;
    }
    return total;
}
} // namespace

void designHalfBand (HalfBandDecimator& d)
{
    const double windowNorm = besselI0 (kaiserBeta);
    double p[tapCount];
    double sum = 0.0;
    for (int32_t i = 0; i < tapCount; ++i)
    {
        const int32_t n = i - centre;
        const double ideal = n == 0 ? 0.5 : std::sin (n * pi / 2.0) / (n * pi);
        const double x = static_cast<double> (n) / centre;
        const double window = besselI0 (kaiserBeta * std::sqrt (std::max (0.0, 1.0 - x * x))) / windowNorm;
        p[i] = ideal * window;
        sum += p[i];
    }
    // Normalising by the sum gives exactly unity gain at 0 Hz.
    for (int32_t i = 0; i < tapCount; ++i)
        d.taps[i] = static_cast<float> (p[i] / sum);
}

float decimateSample (HalfBandDecimator& d, float first, float second)
{
    const float pair[2] = { first, second };
    float y = 0.0f;
    decimateBlock (d, pair, &y, 1);
    return y;
}
void decimateBlock (HalfBandDecimator& d, const float* input, float* output, int n)
{
    n = std::clamp (n, 0, maxRenderBlock);

    // The last 63 inputs, oldest first, then the block's: output i's window
    // is entries 2i + 2 .. 2i + 64. The lanes' second load reaches one entry
    // past the last input, which no lane uses.
    float window[tapCount + 2 * maxRenderBlock + 1] = {};
    std::copy (d.history + d.index, d.history + d.index + tapCount, window);
    std::copy (input, input + 2 * n, window + tapCount);

    // Four outputs side by side, each lane summing its taps in order, as the one-by-one sums below.
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 y = _mm_setzero_ps();
        for (int32_t k = 0; k < tapCount; ++k)
        {
            const float* w = window + 2 * i + 2 + k;
            const __m128 even = _mm_shuffle_ps (_mm_loadu_ps (w), _mm_loadu_ps (w + 4), _MM_SHUFFLE (2, 0, 2, 0));
            y = _mm_add_ps (y, _mm_mul_ps (_mm_set1_ps (d.taps[k]), even));
        }
        _mm_storeu_ps (output + i, y);
    }
    for (; i < n; ++i)
    {
        float y = 0.0f;
        for (int32_t k = 0; k < tapCount; ++k)
            y += d.taps[k] * window[2 * i + 2 + k];
        output[i] = y;
    }

    // Each input goes to p and p + 63, so history[index .. index + 62] is always
    // the last 63 inputs, oldest first, without a wrap test.
    for (int j = 0; j < 2 * n; ++j)
    {
        d.history[d.index] = input[j];
        d.history[d.index + tapCount] = input[j];
        d.index = d.index + 1 == tapCount ? 0 : d.index + 1;
    }
}

bool decimatorIsQuiet (const HalfBandDecimator& d)
{
    return std::all_of (std::begin (d.history), std::end (d.history), [] (float x) { return x == 0.0f; });
}

void skipQuietSamples (HalfBandDecimator& d, int32_t n)
{
    d.index = static_cast<int32_t> ((d.index + 2 * static_cast<int64_t> (std::max (n, 0))) % tapCount);
}

void clearDecimatorHistory (HalfBandDecimator& d)
{
    std::fill (std::begin (d.history), std::end (d.history), 0.0f);
    d.index = 0;
}
} // namespace corvane
