// The instrument must sound the same at every host rate: a project moved from a
// 44.1 kHz to a 192 kHz session keeps its tone. A note's fundamental level,
// measured over the same stretch of time, is compared across the common rates.
#include "tests/engine/VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace corvane
{
namespace
{
using namespace test;

// Middle C struck once, heard from 0.1 s to 0.6 s: the level of its fundamental, in dB.
double fundamentalOfMiddleC (double rate)
{
    ScopedFlushDenormals ftz;
    auto e = makeEngine (rate);
    if (e == nullptr)
        return -200.0;
    const int course = courseOf (*e, 60);
    EXPECT_GE (course, 0);
    if (course < 0)
        return -200.0;
    strikeCourse (*e, course, 0.8f);
    Stereo out;
    render (*e, samplesFor (*e, 0.6), 32, &out);

    const int64_t start = samplesFor (*e, 0.1);
    const int64_t length = samplesFor (*e, 0.5);
    const double windowGain = 0.5 * static_cast<double> (length); // a Hann window's sum
    const double f0 = e->courses[course].frequency;
    return 20.0 * std::log10 (std::abs (dftBin (out.left, rate, f0, start, length)) / windowGain);
}

// A body normalised per sample moved the fundamental by 1.6 dB at 96 kHz and 5.5 dB at
// 192 kHz. What remains (up to about 1 dB, and 6 % in spectral centroid, between the rates
// that oversample the strings and those that do not) lies in the synthesised body response
// itself, whose low modes still come out differently at each rate; the bound holds that
// and no more.
TEST (ToneAcrossRates, ANotesFundamentalKeepsItsLevelAtEveryCommonHostRate)
{
    const double reference = fundamentalOfMiddleC (48000.0);
    ASSERT_GT (reference, -60.0) << "the note sounds";
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (fundamentalOfMiddleC (rate), reference, 1.25);
    }
}
} // namespace
} // namespace corvane
