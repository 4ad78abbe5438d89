#include "engine/body/BodyResponse.h"

#include "engine/body/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace corvane
{
namespace
{
constexpr double pi = 3.141592653589793;

double energyOf (const std::vector<float>& x)
{
    double e = 0.0;
    for (float v : x)
        e += static_cast<double> (v) * v;
    return e;
}

float peakOf (const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max (p, std::fabs (v));
    return p;
}

// Magnitude in dB of a signal's spectrum at frequency f (nearest bin of an n-point transform).
double magnitudeDbAt (const std::vector<float>& x, int32_t n, double rate, double f)
{
    FftPlan plan;
    prepareFft (plan, n);
    std::vector<std::complex<float>> bins (static_cast<size_t> (n));
    for (size_t i = 0; i < x.size() && i < bins.size(); ++i)
        bins[i] = x[i];
    fftTransform (plan, bins.data(), false);
    const auto k = static_cast<size_t> (std::lround (f * n / rate));
    return 20.0 * std::log10 (std::abs (bins[k]));
}

// The spectrum of x at frequency f, as the continuous sum over its samples.
std::complex<double> spectrumAt (const std::vector<float>& x, double rate, double f)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < x.size(); ++n)
        sum += static_cast<double> (x[n]) * std::polar (1.0, -2.0 * pi * f * static_cast<double> (n) / rate);
    return sum;
}

// Build once per rate: the synthesis is the slow part of these tests.
const BodyResponse& responseAt (double rate)
{
    static const BodyResponse at48000 = buildBodyResponse (48000.0);
    static const BodyResponse at44100 = buildBodyResponse (44100.0);
    static const BodyResponse at22050 = buildBodyResponse (22050.0);
    static const BodyResponse at16000 = buildBodyResponse (16000.0);
    static const BodyResponse at8000 = buildBodyResponse (8000.0);
    static const BodyResponse at96000 = buildBodyResponse (96000.0);
    static const BodyResponse at192000 = buildBodyResponse (192000.0);
    if (rate == 96000.0)
        return at96000;
    if (rate == 192000.0)
        return at192000;
    if (rate == 44100.0)
        return at44100;
    if (rate == 22050.0)
        return at22050;
    if (rate == 16000.0)
        return at16000;
    if (rate == 8000.0)
        return at8000;
    return at48000;
}
} // namespace

TEST (BodyResponse, FirstModesFromTheSeed)
{
    struct Expected
    {
        double frequency, decayRate;
        float gains[4];
    };
    // The second mode's decay follows from its frequency: f pi (f 2e-6 + 0.025).
    const Expected expected[] = {
        { 160.3358, 12.7543, { -0.566311f, 0.299106f, -0.299106f, 0.157977f } },
        { 176.6799, 176.6799 * pi * (176.6799 * 2e-6 + 0.025), { 0.429835f, 0.324126f, -0.324126f, -0.244414f } },
    };

    uint32_t state = bodyModeSeed;
    for (int32_t i = 0; i < 2; ++i)
    {
        const BodyMode mode = drawBodyMode (state, i);
        EXPECT_NEAR (mode.frequency, expected[i].frequency, 1e-4) << "mode " << i;
        EXPECT_NEAR (mode.decayRate, expected[i].decayRate, 1e-3) << "mode " << i;
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (mode.gains[k], expected[i].gains[k], 1e-6f) << "mode " << i << " gain " << k;
    }
}

TEST (BodyResponse, ModesSpanTheBodyRangeInOrder)
{
    uint32_t state = bodyModeSeed;
    double previous = 0.0;
    for (int32_t i = 0; i < 700; ++i)
    {
        const BodyMode mode = drawBodyMode (state, i);
        ASSERT_GE (mode.frequency, 150.85 - 1e-9) << "mode " << i;
        ASSERT_LE (mode.frequency, 11999.15 + 1e-9) << "mode " << i;
        // Detuning is under half a slot each way, so the modes never swap places.
        ASSERT_GT (mode.frequency, previous) << "mode " << i;
        previous = mode.frequency;

        // One side's input and output weights share u2: LL x RR = LR x RL.
        ASSERT_NEAR (mode.gains[0] * mode.gains[3], mode.gains[1] * mode.gains[2], 1e-6f);
    }
}

TEST (BodyResponse, ModeIsADecayingSineThatStopsAfterSeventyEightDecibels)
{
    const double rate = 48000.0;
    const int32_t length = 19200;
    const double decay = pi * 250.0 / 8.0;
    const std::array<float, 4> gains { 1.0f, 0.9f, 0.8f, -1.0f };

    BodyResponse response;
    for (auto& channel : response.channels)
        channel.assign (length, 0.0f);
    addBodyMode (rate, length, response, 250.0, decay, gains);

    // int(8.983 / decay * rate): the low mode's audible length at 48 kHz.
    const int32_t count = 4392;
    const double scale = 2.0 * decay / rate;
    for (int32_t n = 0; n < length; ++n)
    {
        const double closedForm = n < count
            ? scale * std::exp (-decay * n / rate) * std::sin ((n + 1) * 2.0 * pi * 250.0 / rate)
            : 0.0;
        for (size_t k = 0; k < 4; ++k)
            ASSERT_NEAR (response.channels[k][static_cast<size_t> (n)], gains[k] * closedForm, 1e-7)
                << "channel " << k << " sample " << n;
    }
    EXPECT_NE (response.channels[0][count - 1], 0.0f);
}

// A mode's far tail is what it adds between the resonances; 700 of them add
// up to much of the response there, so each must be the same at every rate.
// The top mode is where sampling shows most: at 48 kHz it starts a quarter
// cycle in, at 192 kHz one host sample would be a sixteenth.
TEST (BodyResponse, AModeSoundsTheSameAtEveryRate)
{
    const double frequency = 12000.0;
    const double decay = frequency * pi * (frequency * 0.02 / 10000.0 + 0.025);
    const std::array<float, 4> gains { 1.0f, 0.0f, 0.0f, 0.0f };
    auto modeAt = [&] (double rate)
    {
        const auto length = static_cast<int32_t> (rate * 0.4);
        BodyResponse response;
        for (auto& channel : response.channels)
            channel.assign (static_cast<size_t> (length), 0.0f);
        addBodyMode (rate, length, response, frequency, decay, gains);
        return response.channels[0];
    };

    const std::vector<float> reference = modeAt (48000.0);
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (double f : { 261.6, 2000.0, 11000.0, 12000.0 })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, heard at " << f << " Hz");
            const std::complex<double> expected = spectrumAt (reference, 48000.0, f);
            EXPECT_LT (std::abs (spectrumAt (modeAt (rate), rate, f) - expected), 0.1 * std::abs (expected));
        }
}

// The finished response at middle C, where its low modes and the tails of
// all the others meet, keeps its level in every channel at every rate.
TEST (BodyResponse, ResponseAtMiddleCKeepsItsLevelAtEveryRate)
{
    const double middleC = 261.6256;
    const BodyResponse& reference = responseAt (48000.0);
    for (double rate : { 44100.0, 96000.0, 192000.0 })
        for (size_t v = 0; v < 4; ++v)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, channel " << v);
            const double expected = 20.0 * std::log10 (std::abs (spectrumAt (reference.channels[v], 48000.0, middleC)));
            const double level = 20.0 * std::log10 (std::abs (spectrumAt (responseAt (rate).channels[v], rate, middleC)));
            EXPECT_NEAR (level, expected, 1.0);
        }
}

TEST (BodyResponse, LengthFollowsTheRateWithAFloor)
{
    struct Case
    {
        double rate;
        size_t length;
        const char* why;
    };
    const Case cases[] = {
        { 48000.0, 19200, "0.4 s" },
        { 44100.0, 17640, "0.4 s" },
        { 8000.0, 4096, "3200 samples, zero-extended" },
        { 0.0, 4096, "no rate: silent floor" },
        { -44100.0, 4096, "negative rate: silent floor" },
        { std::nan (""), 4096, "NaN rate: silent floor" },
        { INFINITY, 4096, "infinite rate: silent floor" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        const BodyResponse& built = std::isfinite (c.rate) && c.rate > 0.0 ? responseAt (c.rate) : buildBodyResponse (c.rate);
        for (const auto& channel : built.channels)
        {
            ASSERT_EQ (channel.size(), c.length);
            for (float v : channel)
                ASSERT_TRUE (std::isfinite (v));
        }
        if (! (c.rate > 0.0) || ! std::isfinite (c.rate))
        {
            for (const auto& channel : built.channels)
                EXPECT_EQ (energyOf (channel), 0.0);
        }
    }
}

TEST (BodyResponse, TwoBuildsAreBitIdentical)
{
    const BodyResponse again = buildBodyResponse (48000.0);
    for (size_t v = 0; v < 4; ++v)
        EXPECT_TRUE (again.channels[v] == responseAt (48000.0).channels[v]) << "channel " << v;
}

TEST (BodyResponse, ChannelsAreDistinctAndCarryTheDirectImpulse)
{
    const BodyResponse& r = responseAt (48000.0);
    for (size_t v = 0; v < 4; ++v)
        for (size_t w = v + 1; w < 4; ++w)
            EXPECT_FALSE (r.channels[v] == r.channels[w]) << v << " vs " << w;

    // The direct impulse and the minimum-phase shaping put each response's
    // loudest part at its start, not behind a slow build-up.
    for (const auto& channel : r.channels)
    {
        const std::vector<float> head (channel.begin(), channel.begin() + 64);
        EXPECT_GT (peakOf (head), 0.25f * peakOf (channel));
    }
}

TEST (BodyResponse, ShapingImposesTheBodyCurveWithMinimumPhase)
{
    const double rate = 48000.0;
    std::vector<float> impulse (4096, 0.0f);
    impulse[0] = 1.0f;
    shapeBodyResponse (impulse, rate, nullptr, true);

    // At each centre the magnitude follows the curve (8192 points: 5.9 Hz bins).
    for (size_t i = 0; i < bodyBandCentres.size(); ++i)
        EXPECT_NEAR (magnitudeDbAt (impulse, 8192, rate, bodyBandCentres[i]), bodyCurveDb[i], 0.5)
            << "band " << i;

    // Minimum phase puts the energy at the front; a zero-phase or wrapped
    // filter would leave a large share at the end of the buffer.
    const double total = energyOf (impulse);
    const std::vector<float> front (impulse.begin(), impulse.begin() + 256);
    const std::vector<float> back (impulse.begin() + 2048, impulse.end());
    EXPECT_GT (energyOf (front), 0.95 * total);
    EXPECT_LT (energyOf (back), 1e-4 * total);
}

TEST (BodyResponse, ShapingWithAFlatCurveIsAGain)
{
    const auto input = [] {
        std::vector<float> x (1000);
        uint32_t seed = 4u;
        for (float& v : x)
            v = static_cast<float> ((seed = seed * 1664525u + 1013904223u) >> 8) / 8388608.0f - 1.0f;
        return x;
    }();

    struct Case
    {
        float db;
        const char* why;
    };
    const Case cases[] = { { 0.0f, "no correction is the identity" }, { 6.0f, "+6 dB doubles" }, { -20.0f, "-20 dB is a tenth" } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        std::array<float, 22> correction;
        correction.fill (c.db);
        std::vector<float> shaped = input;
        shapeBodyResponse (shaped, 44100.0, &correction, false);
        ASSERT_EQ (shaped.size(), input.size());
        const double gain = std::pow (10.0, c.db / 20.0);
        for (size_t n = 0; n < input.size(); ++n)
            ASSERT_NEAR (shaped[n], gain * input[n], 1e-4 * gain) << "sample " << n;
    }
}

TEST (BodyResponse, BandsAboveNyquistAreUnmeasurable)
{
    struct Case
    {
        double rate;
        size_t length;
        int32_t firstUnmeasurable;
        const char* why;
    };
    const Case cases[] = {
        { 48000.0, 19200, 22, "every band fits" },
        { 44100.0, 17640, 22, "every band fits" },
        { 22050.0, 8820, 21, "12.8 kHz band starts above Nyquist" },
        { 16000.0, 6400, 20, "10.2 and 12.8 kHz bands above Nyquist" },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.why);
        std::vector<float> sine (c.length);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = static_cast<float> (std::sin (2.0 * pi * 1008.0 * n / c.rate));
        const BodyBandLevels levels = measureBodyBands (sine, c.rate);

        for (int32_t i = 0; i < 22; ++i)
            EXPECT_EQ (levels.measurable[static_cast<size_t> (i)], i < c.firstUnmeasurable) << "band " << i;

        // The sine lands in its own band, far above the others.
        const auto loudest = std::max_element (levels.levelDb.begin(), levels.levelDb.end()) - levels.levelDb.begin();
        EXPECT_EQ (loudest, 10);
    }
}

TEST (BodyResponse, CorrectionLiftsMeasuredBandsToTheirMedianOnly)
{
    BodyBandLevels levels;
    for (size_t i = 0; i < 22; ++i)
    {
        levels.levelDb[i] = -40.0f + static_cast<float> ((i * 7) % 22);   // a permutation of -40..-19
        levels.measurable[i] = true;
    }

    // All 22 measured: the median is the twelfth smallest, -29.
    std::array<float, 22> correction = flatteningCorrection (levels);
    for (size_t i = 0; i < 22; ++i)
        EXPECT_FLOAT_EQ (correction[i], -29.0f - levels.levelDb[i]) << "band " << i;

    // Unmeasured bands neither vote nor get lifted from their -200 dB placeholder.
    levels.levelDb[20] = -200.0f;
    levels.levelDb[21] = -200.0f;
    levels.measurable[20] = false;
    levels.measurable[21] = false;
    correction = flatteningCorrection (levels);
    std::vector<float> measured (levels.levelDb.begin(), levels.levelDb.begin() + 20);
    std::sort (measured.begin(), measured.end());
    for (size_t i = 0; i < 20; ++i)
        EXPECT_FLOAT_EQ (correction[i], measured[10] - levels.levelDb[i]) << "band " << i;
    EXPECT_EQ (correction[20], 0.0f);
    EXPECT_EQ (correction[21], 0.0f);

    levels.measurable.fill (false);
    correction = flatteningCorrection (levels);
    for (float c : correction)
        EXPECT_EQ (c, 0.0f);
}

// At low host rates the top band cannot be measured; were it lifted to the
// median from -200 dB, the shaping would ramp the top of the spectrum up by
// tens of dB. The responses must stay as tame as at the usual rates.
TEST (BodyResponse, LowRatesStayAsBoundedAsTheUsualOnes)
{
    double usualEnergy = 0.0;
    float usualPeak = 0.0f;
    for (double rate : { 44100.0, 48000.0 })
        for (const auto& channel : responseAt (rate).channels)
        {
            usualEnergy = std::max (usualEnergy, energyOf (channel));
            usualPeak = std::max (usualPeak, peakOf (channel));
        }

    for (double rate : { 22050.0, 16000.0 })
    {
        for (size_t v = 0; v < 4; ++v)
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, channel " << v);
            const std::vector<float>& channel = responseAt (rate).channels[v];
            EXPECT_LT (energyOf (channel), 2.0 * usualEnergy);
            EXPECT_LT (peakOf (channel), 2.0f * usualPeak);

            // Against the body curve, no band stands far above the typical band.
            const BodyBandLevels levels = measureBodyBands (channel, rate);
            std::vector<float> deviation;
            for (size_t i = 0; i < 22; ++i)
                if (levels.measurable[i])
                    deviation.push_back (levels.levelDb[i] - bodyCurveDb[i]);
            std::vector<float> sorted = deviation;
            std::sort (sorted.begin(), sorted.end());
            const float median = sorted[sorted.size() / 2];
            for (size_t i = 0; i < deviation.size(); ++i)
                EXPECT_LT (deviation[i] - median, 12.0f) << "band " << i;
        }
    }
}
} // namespace corvane
