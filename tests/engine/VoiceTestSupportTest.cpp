// The pitch measurement the tuning tests rely on, on tones of known
// frequency: it must report a tone off the guess by however many whole turns
// of phase the distance between its windows holds, not only the remainder.
#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace corvane
{
namespace
{
using namespace corvane::test;

// A decaying sine at f, as a struck string's partial fades.
std::vector<float> tone (double f, double fs, double seconds)
{
    const double pi = 3.141592653589793;
    std::vector<float> x (static_cast<size_t> (seconds * fs));
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = static_cast<double> (n) / fs;
        x[n] = static_cast<float> (0.5 * std::exp (-0.5 * t) * std::sin (2.0 * pi * f * t + 0.3));
    }
    return x;
}

double detuned (double f, double byCents)
{
    return f * std::exp2 (byCents / 1200.0);
}
} // namespace

TEST (VoiceTestSupport, MeasuredFrequencyIsTheTonesHoweverFarOffTheGuessWithinTheWindowsLobe)
{
    constexpr double fs = 48000.0;
    struct Case
    {
        double guess;
        double actual;
        double firstSeconds, secondSeconds, windowSeconds;
        const char* reason;
    };
    const Case cases[] = {
        { 440.0, 440.5, 0.5, 2.5, 0.2, "half a hertz sharp: one whole turn over 2 s" },
        { 440.0, 439.5, 0.5, 2.5, 0.2, "half a hertz flat" },
        { 97.999, 98.249, 0.5, 2.5, 0.2, "a quarter hertz off: half a turn" },
        { 1174.66, detuned (1174.66, 3.0), 0.5, 2.5, 0.2, "3 cents sharp at the top course: 2 Hz, four turns and more" },
        { 587.33, detuned (587.33, -3.0), 0.5, 2.5, 0.2, "3 cents flat: 1 Hz" },
        { 587.33, detuned (587.33, 0.4), 0.5, 2.5, 0.2, "less than a cent off: within the first turn" },
        { 261.63, 261.63, 0.5, 2.5, 0.2, "on the guess" },
        { 587.33, detuned (587.33, 6.0), 0.01, 0.03, 0.04, "a strike's glide in short windows close together" },
        { 783.99, 783.99 + 8.0, 0.5, 2.5, 0.2, "8 Hz off, near the edge of the window's main lobe" },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const std::vector<float> x = tone (c.actual, fs, c.secondSeconds + c.windowSeconds + 0.05);
        const double measured = measureFrequency (x, fs, c.guess, c.firstSeconds, c.secondSeconds, c.windowSeconds);
        EXPECT_NEAR (measured, c.actual, 0.01) << "guess " << c.guess;
    }
}
} // namespace corvane
