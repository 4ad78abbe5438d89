/*
 * Tests ToneStage, which filters a stereo pair through a bass shelf and a treble shelf per channel
 * and designs its reverb from a room control. updateToneControls takes bass and treble gains in dB
 * and a room value. It redesigns only the parts whose control moved by more than a small
 * threshold, records the applied values in lastEqLow, lastEqHigh and lastRoom, and leaves the
 * filter states untouched. processToneStage then filters left and right in place with the current
 * coefficients. The tests compute gains from the coefficients directly and check the behaviour
 * with no reverb yet, a treble corner above Nyquist, and non-finite controls.
 */
#include "engine/output/ToneStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace corvane
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// A stage as engine preparation leaves it: rate set, reverb built, nothing designed yet.
ToneStage preparedStage (double fs)
{
    ToneStage t;
    t.sampleRate = fs;
    // The reverb is built but not designed again, as in the engine's preparation.
    t.reverb = buildReverb (fs);
    return t;
}

std::complex<double> response (const BiquadCoefficients& q, double hz, double fs)
{
    // Evaluates the biquad at z^-1 = e^(-jω) with ω = 2π hz / fs. The denominator's leading 1
    // assumes a0 is normalised away.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * pi * hz / fs);
    const std::complex<double> num = static_cast<double> (q.b0) + static_cast<double> (q.b1) * z1 + static_cast<double> (q.b2) * z1 * z1;
    const std::complex<double> den = 1.0 + static_cast<double> (q.a1) * z1 + static_cast<double> (q.a2) * z1 * z1;
    return num / den;
}

double gainDb (const BiquadCoefficients& q, double hz, double fs)
{
    return 20.0 * std::log10 (std::abs (response (q, hz, fs)));
}

void expectReverbDesignedFor (const Reverb& actual, float size, float decaySeconds, const char* why)
{
    Reverb expected;
    expected.sampleRate = actual.sampleRate;
    // An independent reverb at the same rate, designed directly. The room control's damping is
    // expected to be fixed at 0.45.
    designReverb (expected, size, decaySeconds, 0.45f);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_NEAR (actual.length[i], expected.length[i], expected.length[i] * 1e-6) << why;
        EXPECT_NEAR (actual.gain[i], expected.gain[i], 1e-6) << why;
    }
    EXPECT_NEAR (actual.dampCoef, expected.dampCoef, 1e-7) << why;
}
} // namespace

TEST (ToneStage, ConstructionIsPassThroughWithNothingDesigned)
{
    const ToneStage t;
    for (const BiquadCoefficients& q : { t.lowShelf, t.highShelf })
    {
        // Construction holds identity coefficients: b0 = 1 and all else 0.
        EXPECT_EQ (q.b0, 1.0f);
        EXPECT_EQ (q.b1, 0.0f);
        EXPECT_EQ (q.b2, 0.0f);
        EXPECT_EQ (q.a1, 0.0f);
        EXPECT_EQ (q.a2, 0.0f);
    }
    EXPECT_EQ (t.reverb, nullptr);
    EXPECT_EQ (t.sampleRate, 48000.0);
    // The first update differs from these initial values and so designs everything.
    EXPECT_EQ (t.lastRoom, -1.0f);
    EXPECT_EQ (t.lastEqLow, -100.0f);
    EXPECT_EQ (t.lastEqHigh, -100.0f);
}

TEST (ToneStage, FirstUpdateDesignsShelvesAndRoom)
{
    struct Case
    {
        float room;
        float size;
        float decaySeconds;
        const char* why;
    };
    const Case cases[] = {
        { 0.0f, 0.5f, 0.8f, "smallest room" },
        { 0.4f, 1.02f, 1.88f, "default room" },
        { 1.0f, 1.8f, 3.5f, "largest room" },
    };
    for (const Case& c : cases)
    {
        ToneStage t = preparedStage (48000.0);
        // Room r maps to size 1.3 r + 0.5 and decay 2.7 r + 0.8 s; room 1 gives 1.8 and 3.5.
        updateToneControls (t, 0.0f, 0.0f, c.room);
        EXPECT_EQ (t.lastEqLow, 0.0f);
        EXPECT_EQ (t.lastEqHigh, 0.0f);
        EXPECT_EQ (t.lastRoom, c.room);
        // 0 dB designs the shelf anyway: b0 = 1 and zeros cancel poles, but the
        // coefficients are no longer the construction's zeros.
        EXPECT_NE (t.lowShelf.a1, 0.0f) << c.why;
        EXPECT_NE (t.highShelf.a1, 0.0f) << c.why;
        expectReverbDesignedFor (*t.reverb, c.size, c.decaySeconds, c.why);
    }
}

TEST (ToneStage, ZeroGainDesignsPassThrough)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
    {
        ToneStage t = preparedStage (fs);
        updateToneControls (t, 0.0f, 0.0f, 0.4f);
        for (const BiquadCoefficients& q : { t.lowShelf, t.highShelf })
        {
            EXPECT_EQ (q.b0, 1.0f) << fs;
            // With b0 = 1, b1 = a1 and b2 = a2, numerator and denominator match, so the shelf
            // passes the signal through.
            EXPECT_EQ (q.b1, q.a1) << fs;
            EXPECT_EQ (q.b2, q.a2) << fs;
        }
        float maxError = 0.0f;
        for (int i = 0; i < 2000; ++i)
        {
            const float x = std::sin (0.37f * i) * 0.8f;
            float left = x;
            // The right channel gets -x, so its error is right + x.
            float right = -x;
            processToneStage (t, left, right);
            maxError = std::max ({ maxError, std::fabs (left - x), std::fabs (right + x) });
        }
        // The coefficients cancel exactly; what is left is single-precision
        // rounding, lifted a little by poles that sit close to z = 1.
        EXPECT_LT (maxError, 2e-4f) << fs;
    }
}

TEST (ToneStage, ShelfGainsReachTheirTargetsAtTheBandEdges)
{
    struct Case
    {
        double fs;
        float eqLow;
        float eqHigh;
        const char* why;
    };
    const Case cases[] = {
        { 48000.0, 12.0f, -12.0f, "bass up, treble down at full travel" },
        { 44100.0, -12.0f, 12.0f, "bass down, treble up" },
        { 96000.0, 6.0f, 3.5f, "half travel at a high rate, where the bass poles sit closest to 1" },
        { 48000.0, -0.5f, 0.25f, "small moves" },
    };
    for (const Case& c : cases)
    {
        ToneStage t = preparedStage (c.fs);
        updateToneControls (t, c.eqLow, c.eqHigh, 0.4f);
        const double nyquist = c.fs / 2.0;
        // Far below 150 Hz the low shelf has its full gain and the high shelf none;
        // at Nyquist the reverse, exactly for the bilinear designs.
        EXPECT_NEAR (gainDb (t.lowShelf, 20.0, c.fs), c.eqLow, 0.05) << c.why;
        EXPECT_NEAR (gainDb (t.lowShelf, nyquist, c.fs), 0.0, 0.01) << c.why;
        EXPECT_NEAR (gainDb (t.highShelf, 20.0, c.fs), 0.0, 0.01) << c.why;
        EXPECT_NEAR (gainDb (t.highShelf, nyquist, c.fs), c.eqHigh, 0.01) << c.why;
        // The slope-1 shelves pass half their gain in dB at the corner.
        EXPECT_NEAR (gainDb (t.lowShelf, 150.0, c.fs), c.eqLow / 2.0, 0.05) << c.why;
        EXPECT_NEAR (gainDb (t.highShelf, 4000.0, c.fs), c.eqHigh / 2.0, 0.05) << c.why;
    }
}

// Left and right carry different sines through different shelves' bands; each
// channel must settle to its own steady-state response, so the states are
// neither shared nor crossed.
TEST (ToneStage, ChannelsFilterIndependently)
{
    const double fs = 48000.0;
    ToneStage t = preparedStage (fs);
    updateToneControls (t, 12.0f, -12.0f, 0.4f);
    const double leftHz = 40.0;
    const double rightHz = 12000.0;
    // The expected steady-state gain is that of both shelves in series at each frequency.
    const double leftGain = std::abs (response (t.lowShelf, leftHz, fs) * response (t.highShelf, leftHz, fs));
    const double rightGain = std::abs (response (t.lowShelf, rightHz, fs) * response (t.highShelf, rightHz, fs));
    ASSERT_GT (leftGain, 3.5) << "the bass lift is close to 12 dB at 40 Hz";
    ASSERT_LT (rightGain, 0.3) << "the treble cut is close to 12 dB at 12 kHz";

    const int settle = static_cast<int> (fs); // 40 Hz needs a while to settle
    // 4800 samples hold 4 periods of 40 Hz and 1200 of 12 kHz.
    const int measure = static_cast<int> (fs / 10.0); // whole periods of both sines
    double leftEnergy = 0.0;
    double rightEnergy = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        float left = static_cast<float> (std::sin (2.0 * pi * leftHz * n / fs));
        float right = static_cast<float> (0.5 * std::sin (2.0 * pi * rightHz * n / fs));
        processToneStage (t, left, right);
        if (n >= settle)
        {
            leftEnergy += static_cast<double> (left) * left;
            rightEnergy += static_cast<double> (right) * right;
        }
    }
    // The amplitude is the RMS × √2. The right sine starts at 0.5, so its target is half the right
    // gain.
    EXPECT_NEAR (std::sqrt (2.0 * leftEnergy / measure), leftGain, leftGain * 0.01);
    EXPECT_NEAR (std::sqrt (2.0 * rightEnergy / measure), 0.5 * rightGain, 0.5 * rightGain * 0.01);
}

TEST (ToneStage, UpdateRedesignsOnlyWhatChanged)
{
    const float small = 1.0f / 1048576.0f; // 2^-20, about 0.95e-6: at or under the threshold
    const float large = 1.0f / 524288.0f;  // 2^-19, about 1.9e-6: over it
    struct Case
    {
        float dLow;
        float dHigh;
        float dRoom;
        bool low;
        bool high;
        bool room;
        const char* why;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f, false, false, false, "nothing moved" },
        { small, -small, small, false, false, false, "moves at the threshold are ignored" },
        { large, 0.0f, 0.0f, true, false, false, "bass only" },
        { 0.0f, -large, 0.0f, false, true, false, "treble only, downward" },
        { 0.0f, 0.0f, large, false, false, true, "room only" },
        { -3.0f, 2.0f, -0.25f, true, true, true, "everything" },
    };
    const float eqLow = 3.0f;
    const float eqHigh = -4.0f;
    const float room = 0.5f;
    const float sentinel = 99.0f;
    for (const Case& c : cases)
    {
        ToneStage t = preparedStage (44100.0);
        updateToneControls (t, eqLow, eqHigh, room);
        // The sentinels show which parts were redesigned.
        t.lowShelf.b0 = sentinel;
        t.highShelf.b0 = sentinel;
        t.reverb->dampCoef = sentinel;
        // Filter states are planted so the test can show a redesign leaves them alone.
        t.lowState[1].y1 = 0.25f;
        t.highState[0].x2 = -0.125f;

        updateToneControls (t, eqLow + c.dLow, eqHigh + c.dHigh, room + c.dRoom);
        EXPECT_EQ (t.lowShelf.b0 != sentinel, c.low) << c.why;
        EXPECT_EQ (t.highShelf.b0 != sentinel, c.high) << c.why;
        EXPECT_EQ (t.reverb->dampCoef != sentinel, c.room) << c.why;
        // A control that was not redesigned keeps its last applied value, so each later move is
        // measured from that value.
        EXPECT_EQ (t.lastEqLow, c.low ? eqLow + c.dLow : eqLow) << c.why;
        EXPECT_EQ (t.lastEqHigh, c.high ? eqHigh + c.dHigh : eqHigh) << c.why;
        EXPECT_EQ (t.lastRoom, c.room ? room + c.dRoom : room) << c.why;
        EXPECT_EQ (t.lowState[1].y1, 0.25f) << "a redesign continues from the filter states";
        EXPECT_EQ (t.highState[0].x2, -0.125f) << "a redesign continues from the filter states";
    }
}

// At host rates of 8 kHz and below the treble corner lies at or above Nyquist,
// where the shelf formulas give poles on or outside the unit circle. Such a
// shelf must pass the signal unchanged; just above, it is still a real shelf.
TEST (ToneStage, TrebleShelfWithItsCornerAboveNyquistPassesUnchanged)
{
    struct Case
    {
        double fs;
        bool identity;
        const char* why;
    };
    const Case cases[] = {
        { 4000.0, true, "corner at the sampling rate: a double pole at z = 1" },
        { 6000.0, true, "corner above Nyquist: poles outside the unit circle" },
        { 7999.0, true, "corner a hair above Nyquist: poles just outside" },
        { 8000.0, true, "corner exactly at Nyquist: a double pole at z = -1" },
        { 8100.0, false, "corner just below Nyquist: a stable shelf" },
        { 11025.0, false, "an ordinary low rate" },
    };
    for (const Case& c : cases)
    {
        for (const float gain : { -12.0f, 0.0f, 12.0f })
        {
            ToneStage t = preparedStage (c.fs);
            // The same gain goes to both shelves, from a full cut to a full boost.
            updateToneControls (t, gain, gain, 0.4f);
            // The 150 Hz bass corner stays below Nyquist at every rate here.
            EXPECT_NE (t.lowShelf.a1, 0.0f) << c.why << ", the bass shelf is designed as usual";
            const BiquadCoefficients& q = t.highShelf;
            if (c.identity)
            {
                EXPECT_TRUE (q.b0 == 1.0f && q.b1 == 0.0f && q.b2 == 0.0f && q.a1 == 0.0f && q.a2 == 0.0f)
                    << c.why << ", gain " << gain;
            }
            else
            {
                EXPECT_NE (q.a1, 0.0f) << c.why << ", gain " << gain;
            }

            // Ten seconds of full-scale noise: even +12 dB on both shelves stays
            // within a few times the input.
            uint32_t seed = 7u;
            float peak = 0.0f;
            for (int n = 0; n < static_cast<int> (c.fs * 10.0); ++n)
            {
                // A linear congruential step with a fixed seed, so the noise repeats from run to
                // run.
                seed = seed * 1664525u + 1013904223u;
                // The top 24 bits divided by 2^23 give [0, 2); minus 1 gives [-1, 1).
                float left = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;
                float right = -left;
                processToneStage (t, left, right);
                peak = std::max ({ peak, std::fabs (left), std::fabs (right) });
            }
            // A peak under 8 rules out a growing, unstable filter.
            EXPECT_LT (peak, 8.0f) << c.why << ", gain " << gain;
        }
    }
}

TEST (ToneStage, RoomWaitsForAReverb)
{
    ToneStage t;
    t.sampleRate = 48000.0;
    // No reverb exists yet, so only the shelves can be designed.
    updateToneControls (t, 2.0f, -2.0f, 0.7f);
    EXPECT_EQ (t.lastEqLow, 2.0f);
    EXPECT_EQ (t.lastEqHigh, -2.0f);
    // The room stays at its initial -1, so the next update with a reverb applies it.
    EXPECT_EQ (t.lastRoom, -1.0f) << "no reverb, so the room is still pending";

    t.reverb = buildReverb (48000.0);
    updateToneControls (t, 2.0f, -2.0f, 0.7f);
    EXPECT_EQ (t.lastRoom, 0.7f);
    // Room 0.7 gives size 1.41 and decay 2.69 s.
    expectReverbDesignedFor (*t.reverb, 1.3f * 0.7f + 0.5f, 2.7f * 0.7f + 0.8f, "room applied once a reverb exists");
}

TEST (ToneStage, BrokenControlsKeepTheLastDesign)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : { nan, inf, -inf })
    {
        ToneStage t = preparedStage (48000.0);
        updateToneControls (t, 5.0f, -5.0f, 0.3f);
        const BiquadCoefficients low = t.lowShelf;
        const BiquadCoefficients high = t.highShelf;
        const float dampCoef = t.reverb->dampCoef;

        // Non-finite controls are ignored, so the coefficients, the damping and the recorded last
        // values all stay as the previous update left them.
        updateToneControls (t, bad, bad, bad);
        EXPECT_EQ (t.lowShelf.b0, low.b0) << bad;
        EXPECT_EQ (t.lowShelf.a1, low.a1) << bad;
        EXPECT_EQ (t.highShelf.b0, high.b0) << bad;
        EXPECT_EQ (t.highShelf.a2, high.a2) << bad;
        EXPECT_EQ (t.reverb->dampCoef, dampCoef) << bad;
        EXPECT_EQ (t.lastEqLow, 5.0f);
        EXPECT_EQ (t.lastEqHigh, -5.0f);
        EXPECT_EQ (t.lastRoom, 0.3f);

        float left = 0.5f;
        float right = -0.5f;
        // With the last design kept, filtering still gives finite output.
        processToneStage (t, left, right);
        EXPECT_TRUE (std::isfinite (left) && std::isfinite (right)) << bad;
    }
}
} // namespace corvane
