// String design: loss filter decay rates, the per-note dispersion data, and the
// tuning of the whole loop. The loop delay is recomputed here from the stored
// single-precision coefficients the string runs with, stage by stage, so a fault
// in any one stage's phase shows up as a mistuned string.
#include "engine/strings/DispersionData.h"
#include "engine/strings/StringDesign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace corvane
{
namespace
{
using Complex = std::complex<double>;
constexpr double pi = 3.14159265358979323846;

double equalTempered (int note)
{
    return 440.0 * std::pow (2.0, (note - 69) / 12.0);
}

/** The four line delays a string derives from its integer loop delay, added up. */
int lineDelaySum (int n, double strikeRatio)
{
    int a = static_cast<int> (std::lround (n * strikeRatio * 0.5));
    if (a < 2)
        a = 1;
    int rest = n - 2 * a;
    if (rest < 3)
        rest = 2;
    const int c = rest / 2;
    return a + a + c + (rest - c);
}

Complex unitDelay (double w)
{
    return std::polar (1.0, -w);
}

/** Phase delay in samples at w of (c + z^-1) / (1 + c z^-1). */
double fractionalAllpassDelay (float coef, double w)
{
    const Complex z = unitDelay (w);
    return -std::arg ((static_cast<double> (coef) + z) / (1.0 + static_cast<double> (coef) * z)) / w;
}

/** Phase delay in samples at w of all sections. With real coefficients the numerator is
    z^-2 times the conjugate of the denominator, so each section delays by 2 + 2 arg(den) / w. */
double dispersionDelay (const DispersionTable& t, double w)
{
    const Complex z = unitDelay (w);
    double samples = 0.0;
    for (int32_t k = 0; k < t.count; ++k)
    {
        const double r = t.radius[k];
        const double a1 = -2.0 * r * std::cos (static_cast<double> (t.angle[k]));
        const double a2 = r * r;
        samples += 2.0 + 2.0 * std::arg (1.0 + a1 * z + a2 * z * z) / w;
    }
    return samples;
}

/** Phase delay in samples at w of g / (1 + p z^-1). */
double lossDelay (const StringTuning& t, double w)
{
    return std::arg (1.0 + static_cast<double> (t.lossPole) * unitDelay (w)) / w;
}

/** Decay rate in nepers per second at frequency hz of a loop that runs f times a second. */
double lossDecayRate (const StringTuning& t, double hz, double fs, double f)
{
    const Complex h = static_cast<double> (t.lossGain)
                      / (1.0 + static_cast<double> (t.lossPole) * unitDelay (2.0 * pi * hz / fs));
    return -std::log (std::abs (h)) * f;
}
} // namespace

TEST (StringDesign, PlainStringAt440MatchesTheReferenceDesigns)
{
    const struct
    {
        double fs, pole, gain, period;
        int32_t delay;
        double fraction;
    } cases[] = {
        { 96000.0, -0.0681715, 0.930081, 96000.0 / 440.0, 217, 1.10869 },
        { 48000.0, -0.0192285, 0.978935, 48000.0 / 440.0, 108, 1.07136 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fs);
        const StringTuning t = designStringTuning (440.0, 0.0, 0.9, 2.0, c.fs, DispersionTable {});
        EXPECT_NEAR (t.lossPole, c.pole, 2e-6);
        EXPECT_NEAR (t.lossGain, c.gain, 2e-6);
        EXPECT_NEAR (t.period, c.period, 1e-4);
        EXPECT_EQ (t.delay, c.delay);
        EXPECT_NEAR (t.fraction, c.fraction, 2e-5);
        EXPECT_NEAR (t.allpassCoef, (1.0f - t.fraction) / (1.0f + t.fraction), 1e-6f);
        EXPECT_EQ (t.effectiveFrequency, 440.0);
    }
    EXPECT_NEAR (designStringTuning (440.0, 0.0, 0.9, 2.0, 96000.0, DispersionTable {}).allpassCoef, -0.0515435, 2e-6);
}

TEST (StringDesign, MiddleCWithItsTenSections)
{
    const double f = 261.6255653;
    const double fs = 96000.0;
    const DispersionTable table = buildDispersionTable (60, f, fs);
    ASSERT_EQ (table.count, 10);

    const StringTuning t = designStringTuning (f, 0.0003505, 0.9, 2.0, fs, table);
    EXPECT_NEAR (t.effectiveFrequency, 261.67141, 1e-5);
    EXPECT_NEAR (t.period, 366.8723, 1e-3);
    EXPECT_NEAR (dispersionDelay (table, 2.0 * pi * t.effectiveFrequency / fs), 139.43, 0.01);
    EXPECT_EQ (t.delay, 226);
    EXPECT_NEAR (t.fraction, 1.32425, 1e-4);
}

// Every note, at every internal rate the engine runs at, with and without stiffness:
// lines + fractional allpass + sections + loss filter make exactly one period at the
// effective frequency, however the strike point splits the lines.
TEST (StringDesign, EveryNoteLoopIsOnePeriodLong)
{
    const double rates[] = { 88200.0, 96000.0, 176400.0, 192000.0 };
    const double stiffness[] = { 0.0, 0.0003505 };
    const double strikeRatios[] = { 0.03, 0.085, 0.26, 0.3 }; // lightest jittered strike .. resonator

    for (const double fs : rates)
        for (const double B : stiffness)
            for (int note = lowestCourseNote; note <= highestCourseNote; ++note)
            {
                SCOPED_TRACE (::testing::Message() << "fs " << fs << " B " << B << " note " << note);
                const double f = equalTempered (note);
                const DispersionTable table = buildDispersionTable (note, f, fs);
                const StringTuning t = designStringTuning (f, B, 0.9, 2.0, fs, table);

                const double fe = f * std::sqrt (1.0 + B);
                const double w = 2.0 * pi * fe / fs;
                const double period = fs / fe;
                ASSERT_NEAR (t.effectiveFrequency, fe, 1e-9 * fe);
                ASSERT_NEAR (t.period, period, 1e-4);
                ASSERT_EQ (t.dispersion.count, table.count);
                ASSERT_TRUE (std::equal (table.radius, table.radius + maxDispersionSections, t.dispersion.radius));
                ASSERT_TRUE (std::equal (table.angle, table.angle + maxDispersionSections, t.dispersion.angle));

                const double filters = dispersionDelay (t.dispersion, w) + lossDelay (t, w);
                EXPECT_GT (period - filters - 0.5, 4.0) << "integer delay would be clamped";

                for (const double ratio : strikeRatios)
                {
                    const double loop = lineDelaySum (t.delay, ratio) + fractionalAllpassDelay (t.allpassCoef, w) + filters;
                    EXPECT_NEAR (loop, period, 1e-3) << "strike ratio " << ratio;
                }

                EXPECT_NEAR (lossDecayRate (t, 1000.0, fs, f), 0.9, 1e-3);
                EXPECT_NEAR (lossDecayRate (t, 4000.0, fs, f), 2.0, 1e-3);
            }
}

// Sections with radius 0 are pure two-sample delays: the design must take exactly two
// samples per section off the lines and leave the fraction alone.
TEST (StringDesign, ZeroRadiusSectionsShortenTheLinesByTwoSamplesEach)
{
    DispersionTable pure {};
    pure.count = 3;
    pure.angle[0] = 0.5f;
    pure.angle[1] = 1.5f;
    pure.angle[2] = 3.1f;

    const StringTuning plain = designStringTuning (330.0, 0.0002, 0.9, 2.0, 96000.0, DispersionTable {});
    const StringTuning delayed = designStringTuning (330.0, 0.0002, 0.9, 2.0, 96000.0, pure);
    EXPECT_EQ (delayed.delay, plain.delay - 6);
    EXPECT_NEAR (delayed.fraction, plain.fraction, 1e-5);
}

TEST (StringDesign, LossFilterDecayRates)
{
    const struct
    {
        double sigmaLow, sigmaHigh, f;
        const char* why;
    } cases[] = {
        { 0.9, 2.0, 98.0, "unison strings, lowest note" },
        { 1.8, 4.0, 1300.0, "resonator, high partial ratio" },
        { 3.6, 8.0, 220.0, "shortest decay setting" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const StringTuning t = designStringTuning (c.f, 0.0, c.sigmaLow, c.sigmaHigh, 96000.0, DispersionTable {});
        EXPECT_NEAR (lossDecayRate (t, 1000.0, 96000.0, c.f), c.sigmaLow, 1e-3 * c.sigmaLow);
        EXPECT_NEAR (lossDecayRate (t, 4000.0, 96000.0, c.f), c.sigmaHigh, 1e-3 * c.sigmaHigh);
        EXPECT_LT (t.lossPole, 0.0f);
        EXPECT_GE (t.lossPole, -0.999f);
    }
}

TEST (StringDesign, EqualDecayRatesGiveAFlatLossFilter)
{
    for (const auto& sigmas : { std::make_pair (1.0, 1.0), std::make_pair (2.0, 0.5) })
    {
        const StringTuning t = designStringTuning (200.0, 0.0, sigmas.first, sigmas.second, 96000.0, DispersionTable {});
        EXPECT_LE (t.lossPole, 0.0f);
        EXPECT_GT (t.lossPole, -1e-12f);
        EXPECT_NEAR (lossDecayRate (t, 4000.0, 96000.0, 200.0), lossDecayRate (t, 1000.0, 96000.0, 200.0), 1e-6);
    }
}

// With no loss asked for at 1 kHz the gain cap sets the decay of the lowest partials.
TEST (StringDesign, NoPartialRingsLongerThanTheFloorDecay)
{
    const double f = 150.0;
    const StringTuning t = designStringTuning (f, 0.0, 0.0, 2.0, 96000.0, DispersionTable {});
    EXPECT_NEAR (lossDecayRate (t, 0.0, 96000.0, f), 0.05, 1e-3);
    EXPECT_GT (lossDecayRate (t, 1000.0, 96000.0, f), 0.05);
}

TEST (StringDesign, VeryShortLoopsKeepTheShortestDelayAndABoundedFraction)
{
    const struct
    {
        double periodSamples;
        const char* why;
    } cases[] = {
        { 5.2, "just above the shortest loop" },
        { 4.6, "needs a fraction below the allpass range" },
        { 3.0, "shorter than the four lines" },
        { 2.05, "at Nyquist" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const StringTuning t = designStringTuning (96000.0 / c.periodSamples, 0.0, 0.9, 2.0, 96000.0, DispersionTable {});
        EXPECT_EQ (t.delay, 4);
        EXPECT_GE (t.fraction, 0.3f);
        EXPECT_LE (t.fraction, 1.7f);
        EXPECT_TRUE (std::isfinite (t.allpassCoef));
        EXPECT_TRUE (std::isfinite (t.lossGain));
        EXPECT_NEAR (t.allpassCoef, (1.0f - t.fraction) / (1.0f + t.fraction), 1e-6f);
    }
}

// Inputs no caller should produce still give a string that runs: the neutral defaults.
TEST (StringDesign, UnusableInputsGiveTheNeutralDesign)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double f, B, sigmaLow, sigmaHigh, fs;
        const char* why;
    } cases[] = {
        { 0.0, 0.0, 0.9, 2.0, 96000.0, "no frequency" },
        { -220.0, 0.0, 0.9, 2.0, 96000.0, "negative frequency" },
        { nan, 0.0, 0.9, 2.0, 96000.0, "NaN frequency" },
        { 220.0, 0.0, 0.9, 2.0, 0.0, "no sample rate" },
        { 220.0, 0.0, 0.9, 2.0, inf, "infinite sample rate" },
        { 220.0, -1.5, 0.9, 2.0, 96000.0, "stiffness below -1" },
        { 220.0, nan, 0.9, 2.0, 96000.0, "NaN stiffness" },
        { 220.0, 0.0, nan, 2.0, 96000.0, "NaN decay rate" },
    };
    const StringTuning neutral {};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        const StringTuning t = designStringTuning (c.f, c.B, c.sigmaLow, c.sigmaHigh, c.fs, DispersionTable {});
        EXPECT_EQ (t.delay, neutral.delay);
        EXPECT_EQ (t.allpassCoef, neutral.allpassCoef);
        EXPECT_EQ (t.fraction, neutral.fraction);
        EXPECT_EQ (t.period, neutral.period);
        EXPECT_EQ (t.lossGain, neutral.lossGain);
        EXPECT_EQ (t.lossPole, neutral.lossPole);
        EXPECT_EQ (buildDispersionTable (60, c.f, c.fs).count, std::isfinite (c.f) && c.f > 0 && std::isfinite (c.fs) && c.fs > 0 ? 10 : 0);
    }
}

TEST (DispersionTable, NotesOutsideTheRangeHaveNoSections)
{
    for (const int note : { -1, 0, 42, 87, 127 })
    {
        const DispersionTable t = buildDispersionTable (note, 200.0, 96000.0);
        EXPECT_EQ (t.count, 0) << "note " << note;
        for (int32_t k = 0; k < maxDispersionSections; ++k)
        {
            EXPECT_EQ (t.radius[k], 0.0f);
            EXPECT_EQ (t.angle[k], 0.0f);
        }
    }
}

TEST (DispersionTable, AnglesStopJustBelowNyquist)
{
    // Note 43's data on a string far too high for the rate: most poles would pass Nyquist.
    const DispersionTable t = buildDispersionTable (43, 900.0, 8000.0);
    ASSERT_EQ (t.count, 16);
    for (int32_t k = 0; k < t.count; ++k)
    {
        EXPECT_LE (t.angle[k], 3.1f);
        EXPECT_GT (t.radius[k], 0.0f);
        EXPECT_LT (t.radius[k], 1.0f);
    }
    EXPECT_EQ (t.angle[15], 3.1f);
    EXPECT_EQ (t.count, sectionCounts[0]);
}

TEST (DispersionData, ReferenceRows)
{
    const struct
    {
        int note;
        std::vector<float> frequencies, bandwidths;
    } rows[] = {
        { 43,
          { 1.02066f, 3.0752f, 5.16894f, 7.32371f, 9.55624f, 11.8823f, 14.3208f, 16.8962f, 19.6418f, 22.5996f,
            25.8304f, 29.4225f, 33.507f, 38.3059f, 44.2512f, 52.4306f },
          { 4.87001f, 4.83648f, 4.78057f, 4.72352f, 4.68617f, 4.68249f, 4.72084f, 4.80809f, 4.95178f, 5.16471f,
            5.46013f, 5.87276f, 6.46169f, 7.34124f, 8.79064f, 11.7501f } },
        { 60,
          { 1.12545f, 3.4139f, 5.80142f, 8.32839f, 11.0326f, 13.968f, 17.2177f, 20.9152f, 25.2996f, 30.9613f },
          { 7.98946f, 7.95484f, 7.94471f, 8.02754f, 8.2541f, 8.67012f, 9.34017f, 10.3779f, 11.9995f, 14.6427f } },
        { 73, { 9.01322f, 2.72232f }, { 13.626f, 13.3227f } },
        { 86, { 8.4074f, 2.58194f }, { 21.3619f, 21.7836f } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.note);
        const int k = row.note - lowestCourseNote;
        ASSERT_EQ (sectionCounts[k], static_cast<int32_t> (row.frequencies.size()));
        for (int32_t j = 0; j < sectionCounts[k]; ++j)
        {
            EXPECT_FLOAT_EQ (poleFrequencies[k][j], row.frequencies[static_cast<size_t> (j)]);
            EXPECT_FLOAT_EQ (poleBandwidths[k][j], row.bandwidths[static_cast<size_t> (j)]);
        }
    }
}

// Every row keeps the form of the reference rows: one pole pair per odd harmonic,
// stretched upward by no more than the upper octave's widest rows, bandwidths that
// grow from note to note, and nothing past the row's count.
TEST (DispersionData, EveryRowHasTheSameShape)
{
    float previousNarrowest = 0.0f;
    for (int k = 0; k < maxCourses; ++k)
    {
        SCOPED_TRACE (::testing::Message() << "note " << lowestCourseNote + k);
        const int32_t count = sectionCounts[k];
        ASSERT_GE (count, 2);
        ASSERT_LE (count, maxDispersionSections);

        std::vector<float> sorted (poleFrequencies[k], poleFrequencies[k] + count);
        std::sort (sorted.begin(), sorted.end());
        double previousStretch = 0.0;
        for (int32_t j = 0; j < count; ++j)
        {
            const double stretch = sorted[static_cast<size_t> (j)] / (2.0 * j + 1.0);
            EXPECT_GE (stretch, 1.0) << "section " << j;
            EXPECT_LE (stretch, 3.1) << "section " << j;
            EXPECT_GE (stretch, previousStretch) << "section " << j;
            previousStretch = stretch;
        }

        const float narrowest = *std::min_element (poleBandwidths[k], poleBandwidths[k] + count);
        EXPECT_GT (narrowest, previousNarrowest);
        previousNarrowest = narrowest;

        for (int32_t j = count; j < maxDispersionSections; ++j)
        {
            EXPECT_EQ (poleFrequencies[k][j], 0.0f);
            EXPECT_EQ (poleBandwidths[k][j], 0.0f);
        }
    }
}
} // namespace corvane
