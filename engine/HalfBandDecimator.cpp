#include "engine/HalfBandDecimator.h"

#include "engine/EngineConstants.h"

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
    // Each input goes to p and p + 63, so history[index .. index + 62] is always
    // the last 63 inputs, oldest first, without a wrap test in the dot product.
    for (const float x : { first, second })
    {
        d.history[d.index] = x;
        d.history[d.index + tapCount] = x;
        d.index = d.index + 1 == tapCount ? 0 : d.index + 1;
    }

    const float* window = d.history + d.index;
    float y = 0.0f;
    for (int32_t k = 0; k < tapCount; ++k)
        y += d.taps[k] * window[k];
    return y;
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
