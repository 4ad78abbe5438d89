// The instrument must sound the same at every host rate: a project moved from a
// 44.1 kHz to a 192 kHz session keeps its tone. A note's fundamental level and
// its spectral centroid, measured over the same stretch of time, are compared
// across the common rates.
#include "tests/engine/VoiceTestSupport.h"

#include "engine/body/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace corvane
{
namespace
{
using namespace test;

struct Tone
{
    double fundamentalDb = -200.0;
    double centroidHz = 0.0;
};

// Power-weighted mean frequency of x over [start, start + length), Hann
// windowed, counting only the band every common rate carries (20 Hz..20 kHz).
double spectralCentroid (const std::vector<float>& x, double fs, int64_t start, int64_t length)
{
    const double pi = 3.141592653589793;
    int32_t n = 1;
    while (n < length)
        n *= 2;
    FftPlan plan;
    prepareFft (plan, n);
    std::vector<std::complex<float>> bins (static_cast<size_t> (n));
    for (int64_t i = 0; i < length; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * (i + 0.5) / length);
        bins[static_cast<size_t> (i)] = static_cast<float> (w * x[static_cast<size_t> (start + i)]);
    }
    fftTransform (plan, bins.data(), false);

    double power = 0.0, weighted = 0.0;
    for (int32_t k = 1; k < n / 2; ++k)
    {
        const double f = k * fs / n;
        if (f < 20.0 || f > 20000.0)
            continue;
        const double p = std::norm (std::complex<double> (bins[static_cast<size_t> (k)]));
        power += p;
        weighted += p * f;
    }
    return power > 0.0 ? weighted / power : 0.0;
}

// Middle C struck once, heard from 0.1 s to 0.6 s on the left output.
Tone middleC (double rate)
{
    ScopedFlushDenormals ftz;
    Tone tone;
    auto e = makeEngine (rate);
    if (e == nullptr)
        return tone;
    const int course = courseOf (*e, 60);
    EXPECT_GE (course, 0);
    if (course < 0)
        return tone;
    strikeCourse (*e, course, 0.8f);
    Stereo out;
    render (*e, samplesFor (*e, 0.6), 32, &out);

    const int64_t start = samplesFor (*e, 0.1);
    const int64_t length = samplesFor (*e, 0.5);
    const double windowGain = 0.5 * static_cast<double> (length); // a Hann window's sum
    const double f0 = e->courses[course].frequency;
    tone.fundamentalDb = 20.0 * std::log10 (std::abs (dftBin (out.left, rate, f0, start, length)) / windowGain);
    tone.centroidHz = spectralCentroid (out.left, rate, start, length);
    return tone;
}

// The body is synthesised at the host rate; sampled carelessly its modes start
// at a phase of one host sample and carry a click that shrinks with the rate,
// which moved the fundamental by 0.83 to 1.02 dB and the centroid by 5.4 to
// 6.2 % at 88.2, 96 and 192 kHz. Sampled as one fixed sine, the note keeps
// within 0.33 dB and 1.5 % at every rate. The bounds lie between the two.
TEST (ToneAcrossRates, ANotesFundamentalAndCentroidKeepAtEveryCommonHostRate)
{
    constexpr double fundamentalBoundDb = 0.6;
    constexpr double centroidBound = 0.03;

    const Tone reference = middleC (48000.0);
    ASSERT_GT (reference.fundamentalDb, -60.0) << "the note sounds";
    ASSERT_GT (reference.centroidHz, 0.0);
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        const Tone tone = middleC (rate);
        EXPECT_NEAR (tone.fundamentalDb, reference.fundamentalDb, fundamentalBoundDb);
        EXPECT_NEAR (tone.centroidHz / reference.centroidHz, 1.0, centroidBound);
    }
}
} // namespace
} // namespace corvane
