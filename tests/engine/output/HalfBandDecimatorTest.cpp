#include "engine/output/HalfBandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace corvane
{
namespace
{
constexpr double pi = 3.14159265358979323846;

HalfBandDecimator designed()
{
    HalfBandDecimator d;
    designHalfBand (d);
    return d;
}

// Magnitude of the taps' frequency response at f (cycles per internal sample).
double magnitudeAt (const HalfBandDecimator& d, double f)
{
    std::complex<double> h = 0.0;
    for (int k = 0; k < 63; ++k)
        h += static_cast<double> (d.taps[k]) * std::polar (1.0, -2.0 * pi * f * k);
    return std::abs (h);
}

// Decimates a sine of frequency f (cycles per internal sample) and returns the
// outputs after the filter has filled.
std::vector<float> decimateSine (double f, int outputs)
{
    HalfBandDecimator d = designed();
    std::vector<float> out;
    for (int m = 0; m < outputs + 40; ++m)
    {
        const auto first = static_cast<float> (std::sin (2.0 * pi * f * (2 * m)));
        const auto second = static_cast<float> (std::sin (2.0 * pi * f * (2 * m + 1)));
        const float y = decimateSample (d, first, second);
        if (m >= 40)
            out.push_back (y);
    }
    return out;
}
} // namespace

TEST (HalfBandDecimator, TapsMatchTheKaiserHalfBandDesign)
{
    const HalfBandDecimator d = designed();
    struct Case
    {
        int index;
        float expected;
        const char* why;
    };
    const Case cases[] = {
        { 31, 0.49999997f, "centre: half, a hair under after normalising" },
        { 30, 0.3170729f, "first odd neighbour" },
        { 32, 0.3170729f, "symmetric partner of 30" },
        { 28, -0.1024425f, "second odd neighbour" },
        { 34, -0.1024425f, "symmetric partner of 28" },
        { 26, 0.05772404f, "third odd neighbour" },
        { 36, 0.05772404f, "symmetric partner of 26" },
        { 0, -2.4015e-5f, "outermost, deep in the window's tail" },
        { 62, -2.4015e-5f, "outermost on the other side" },
    };
    for (const Case& c : cases)
        EXPECT_NEAR (d.taps[c.index], c.expected, std::fabs (c.expected) * 1e-5 + 1e-9) << c.why;

    double sum = 0.0;
    for (int i = 0; i < 63; ++i)
    {
        sum += d.taps[i];
        EXPECT_EQ (d.taps[i], d.taps[62 - i]) << "taps must be symmetric at " << i;
        if ((i - 31) % 2 == 0 && i != 31)
        {
            EXPECT_LT (std::fabs (d.taps[i]), 1e-12f) << "even distance from the centre must vanish at " << i;
        }
    }
    EXPECT_NEAR (sum, 1.0, 1e-6);
}

TEST (HalfBandDecimator, DesignLeavesHistoryAndIndexAlone)
{
    HalfBandDecimator d;
    d.history[5] = 3.0f;
    d.history[120] = -2.0f;
    d.index = 17;
    designHalfBand (d);
    EXPECT_EQ (d.history[5], 3.0f);
    EXPECT_EQ (d.history[120], -2.0f);
    EXPECT_EQ (d.index, 17);
}

TEST (HalfBandDecimator, PassbandIsFlatAndStopbandRejectsEightyDecibels)
{
    const HalfBandDecimator d = designed();
    double worstRippleDb = 0.0;
    double worstStopDb = -1000.0;
    for (int j = 0; j <= 5000; ++j)
    {
        const double f = 0.5 * j / 5000.0;
        const double db = 20.0 * std::log10 (magnitudeAt (d, f));
        if (f <= 0.2)
            worstRippleDb = std::max (worstRippleDb, std::fabs (db));
        if (f >= 0.3)
            worstStopDb = std::max (worstStopDb, db);
    }
    EXPECT_LT (worstRippleDb, 0.01) << "up to 0.2 of the internal rate";
    EXPECT_LT (worstStopDb, -80.0) << "from 0.3 of the internal rate to its Nyquist";
    // A half-band filter crosses half amplitude exactly at its band centre.
    EXPECT_NEAR (magnitudeAt (d, 0.25), 0.5, 1e-6);
}

// Through the running filter, not just its taps: a wrong pair order or a
// window read off by one would distort the in-band sine or let the alias through.
TEST (HalfBandDecimator, RunningFilterKeepsInBandSinesAndRejectsAliases)
{
    struct Case
    {
        double frequency; // cycles per internal sample
        double minAmplitude;
        double maxAmplitude;
        const char* why;
    };
    // 400 outputs hold whole periods of every output frequency, so the RMS
    // gives the amplitude exactly.
    const Case cases[] = {
        { 0.05, 0.999, 1.001, "low passband: unchanged amplitude" },
        { 0.19, 0.999, 1.001, "top of the passband" },
        { 0.3, 0.0, 1e-4, "start of the stopband, folds to 0.4 of the output rate" },
        { 0.45, 0.0, 1e-4, "would fold to 0.1 of the output rate" },
    };
    for (const Case& c : cases)
    {
        const std::vector<float> out = decimateSine (c.frequency, 400);
        double energy = 0.0;
        for (const float y : out)
            energy += static_cast<double> (y) * y;
        const double amplitude = std::sqrt (2.0 * energy / out.size());
        EXPECT_GE (amplitude, c.minAmplitude) << c.why;
        EXPECT_LE (amplitude, c.maxAmplitude) << c.why;
    }

    // The in-band output is the sine at twice the frequency per output sample,
    // delayed by the filter's 31 internal samples.
    const double f = 0.05;
    const std::vector<float> out = decimateSine (f, 100);
    for (size_t j = 0; j < out.size(); ++j)
    {
        const double m = static_cast<double> (j + 40);
        const double expected = std::sin (2.0 * pi * f * (2.0 * m + 1.0 - 31.0));
        ASSERT_NEAR (out[j], expected, 2e-4) << "output " << j;
    }
}

TEST (HalfBandDecimator, ConstantInputSettlesToItself)
{
    for (const float c : { 1.0f, -0.37f, 1000.0f })
    {
        HalfBandDecimator d = designed();
        float y = 0.0f;
        for (int m = 0; m < 32; ++m) // 64 inputs: the window is full
            y = decimateSample (d, c, c);
        EXPECT_NEAR (y, c, std::fabs (c) * 1e-6f) << "constant " << c;
    }
}

TEST (HalfBandDecimator, NyquistAlternationIsSuppressed)
{
    HalfBandDecimator d = designed();
    float y = 0.0f;
    for (int m = 0; m < 64; ++m)
        y = decimateSample (d, 1.0f, -1.0f);
    EXPECT_LT (std::fabs (y), 1e-5f);
}

// An impulse walks through the window two positions per output, so the
// outputs are every second tap; which half depends on the impulse's place in its pair.
TEST (HalfBandDecimator, ImpulseReproducesEverySecondTap)
{
    const HalfBandDecimator reference = designed();
    for (const int phase : { 0, 1 })
    {
        HalfBandDecimator d = designed();
        for (int m = 0; m < 40; ++m)
        {
            const bool impulse = m == 0;
            const float y = decimateSample (d, impulse && phase == 0 ? 1.0f : 0.0f, impulse && phase == 1 ? 1.0f : 0.0f);
            const int tap = 62 - (1 - phase) - 2 * m;
            const float expected = tap >= 0 ? reference.taps[tap] : 0.0f;
            EXPECT_FLOAT_EQ (y, expected) << "phase " << phase << ", output " << m;
        }
    }
}

TEST (HalfBandDecimator, HistoryStaysDoubledAndIndexInRange)
{
    HalfBandDecimator d = designed();
    float x = 0.0f;
    for (int m = 0; m < 500; ++m)
    {
        x = std::sin (0.7f * m) * 3.0f;
        decimateSample (d, x, -x);
        ASSERT_GE (d.index, 0);
        ASSERT_LE (d.index, 62);
        for (int p = 0; p < 63; ++p)
            ASSERT_EQ (d.history[p], d.history[p + 63]) << "after call " << m << " at " << p;
    }
    // The newest input sits just before the write position.
    EXPECT_EQ (d.history[(d.index + 62) % 63], -x);
}

// A block gives what the pairs one at a time give, to the bit, and leaves the
// same history behind, whatever the block's length (four outputs side by
// side, and the rest one by one).
TEST (HalfBandDecimator, BlocksGiveWhatPairsOneAtATimeGive)
{
    HalfBandDecimator pairs = designed();
    HalfBandDecimator blocks = designed();
    int64_t step = 0;
    for (int n : { 0, 1, 3, 4, 5, 17, 32, 32, 7, 31 })
    {
        std::vector<float> input (static_cast<size_t> (2 * n));
        for (float& x : input)
        {
            // every fifth input a zero of either sign
            x = step % 5 == 0 ? (step % 2 == 0 ? 0.0f : -0.0f) : std::sin (0.37f * static_cast<float> (step));
            ++step;
        }
        std::vector<float> output (static_cast<size_t> (n));
        decimateBlock (blocks, input.data(), output.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const float y = decimateSample (pairs, input[static_cast<size_t> (2 * i)], input[static_cast<size_t> (2 * i + 1)]);
            ASSERT_EQ (std::memcmp (&y, &output[static_cast<size_t> (i)], sizeof (float)), 0) << "block of " << n << ", output " << i;
        }
        ASSERT_EQ (pairs.index, blocks.index);
        ASSERT_EQ (std::memcmp (pairs.history, blocks.history, sizeof (pairs.history)), 0) << "block of " << n;
    }
}
} // namespace corvane

