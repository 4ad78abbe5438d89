// Body response synthesis. The modes are rendered by a two-multiply recursive
// oscillator and stop once their envelope has fallen 78 dB. Spectral work
// uses the engine's own FFT: band levels from one forward transform, shaping
// by the real-cepstrum method (fold the log-magnitude cepstrum onto positive
// quefrencies, exponentiate) so the filter is minimum phase and keeps the
// response's attack at its first samples.
#include "engine/body/BodyResponse.h"

#include "engine/EngineConstants.h"
#include "engine/body/Fft.h"
#include "engine/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvane
{
const std::array<float, 22> bodyBandCentres {
    100.0f, 126.0f, 158.7f, 200.0f, 252.0f, 317.5f, 400.0f, 504.0f, 635.0f, 800.0f, 1008.0f,
    1270.0f, 1600.0f, 2016.0f, 2540.0f, 3200.0f, 4032.0f, 5080.0f, 6400.0f, 8063.0f, 10159.0f, 12800.0f
};

const std::array<float, 22> bodyCurveDb {
    -8.22f, -7.49f, -4.65f, 0.05f, 4.29f, 5.78f, 4.22f, 1.48f, -0.93f, -3.24f, -5.67f,
    -7.01f, -6.13f, -4.60f, -4.42f, -4.10f, -1.01f, 4.04f, 8.96f, 12.93f, 15.20f, 15.78f
};

namespace
{
constexpr int32_t modeCount = 700;
constexpr int32_t bandCount = 22;
constexpr int32_t minimumLength = 4096;
// The rate whose body every other rate reproduces: the energy normalisation
// and each mode's start are set in its terms, so 48 kHz is as it always was.
constexpr double referenceRate = 48000.0;

using Spectrum = std::vector<std::complex<float>>;

int32_t powerOfTwoAtLeast (int64_t n)
{
    int32_t size = 1;
    while (size < n)
        size *= 2;
    return size;
}

Spectrum forwardSpectrum (const std::vector<float>& samples, const FftPlan& plan)
{
    Spectrum spectrum (static_cast<size_t> (plan.size));
    std::transform (samples.begin(), samples.end(), spectrum.begin(),
                    [] (float x) { return std::complex<float> (x, 0.0f); });
    fftTransform (plan, spectrum.data(), false);
    return spectrum;
}

void inverseScaled (Spectrum& spectrum, const FftPlan& plan)
{
    fftTransform (plan, spectrum.data(), true);
    const float scale = 1.0f / static_cast<float> (plan.size);
    for (auto& bin : spectrum)
        bin *= scale;
}

// Target level in dB at frequency f: linear in log frequency between band
// centres, held flat below the first and above the last centre.
double curveAt (const std::array<double, bandCount>& curve, double f)
{
    if (f >= bodyBandCentres[bandCount - 1])
        return curve[bandCount - 1];
    if (f <= bodyBandCentres[0])
        return curve[0];

    int32_t j = 1;
    while (j < bandCount - 1 && f > bodyBandCentres[static_cast<size_t> (j)])
        ++j;

    const float lower = bodyBandCentres[static_cast<size_t> (j - 1)];
    const float upper = bodyBandCentres[static_cast<size_t> (j)];
    const double t = std::log (f / lower) / std::log (upper / lower);
    return curve[static_cast<size_t> (j - 1)] + t * (curve[static_cast<size_t> (j)] - curve[static_cast<size_t> (j - 1)]);
}

BodyResponse silentResponse (int32_t length)
{
    BodyResponse response;
    for (auto& channel : response.channels)
        channel.assign (static_cast<size_t> (length), 0.0f);
    return response;
}
} // namespace

BodyMode drawBodyMode (uint32_t& state, int32_t index)
{
    // Draw order is part of the response: six draws per mode, always all six.
    const float u1 = drawUnit (state);
    const float u2 = drawUnit (state);
    const float u3 = drawUnit (state);
    const float u4 = drawUnit (state);
    const float u5 = drawUnit (state);
    const float u6 = drawUnit (state);

    BodyMode mode;
    const float detune = 2.0f * u1 - 1.0f;
    mode.frequency = ((index + 0.5) + 0.45 * detune) * 11850.0 / modeCount + 150.0;
    // Losses grow faster than frequency, as in a wooden plate; the quadratic
    // term catches up with the linear one at 12.5 kHz.
    mode.decayRate = mode.frequency * pi * (mode.frequency * 0.02 / 10000.0 + 0.025);

    const float leftWeight = 1.0f - 0.85f * u2;
    const float rightWeight = 0.15f + 0.85f * u2;
    auto withSign = [] (float weight, float u) { return u < 0.5f ? -weight : weight; };
    const float inLeft = withSign (leftWeight, u3);
    const float inRight = withSign (rightWeight, u4);
    const float outLeft = withSign (leftWeight, u5);
    const float outRight = withSign (rightWeight, u6);

    mode.gains = { inLeft * outLeft, inLeft * outRight, inRight * outLeft, inRight * outRight };
    return mode;
}

void addBodyMode (double hostRate, int32_t length, BodyResponse& response,
                  double frequency, double decayRate, const std::array<float, 4>& gains)
{
    for (const auto& channel : response.channels)
        length = std::min (length, static_cast<int32_t> (channel.size()));

    const double scale = 2.0 * decayRate / hostRate;
    const double omega = 2.0 * pi * frequency / hostRate;
    const double r = std::exp (-decayRate / hostRate);

    // 8.983 time constants is a 78 dB fall; past that the mode is inaudible.
    const double audibleSamples = 8.983 / decayRate * hostRate;
    const int32_t count = audibleSamples < length ? static_cast<int32_t> (audibleSamples) : length;
    if (count <= 0)
        return;

    // The mode is the sampled form of one fixed decaying sine, the same at
    // every rate, so that the 700 modes' far tails, which add up to much of
    // the response between the resonances, do not change with the rate:
    // - it starts one 48 kHz sample into its cycle (a phase of one host
    //   sample would move every tail with the rate);
    // - a sampled sine that starts at a non-zero value carries, besides the
    //   sine, a click of half its first sample, as wide as the band; its
    //   first sample is topped up so that click has the size it has at 48 kHz.
    const double phase = 2.0 * pi * frequency / referenceRate;
    const double onset = decayRate * std::sin (phase) * (1.0 / referenceRate - 1.0 / hostRate);

    // y(n) = r^n sin(n omega + phase), two multiplies per sample.
    const double c1 = 2.0 * r * std::cos (omega);
    const double c2 = r * r;
    double previous = std::sin (phase - omega) / r; // y(-1)
    double current = std::sin (phase);
    for (int32_t n = 0; n < count; ++n)
    {
        const float v = static_cast<float> (scale * current + (n == 0 ? onset : 0.0));
        for (size_t k = 0; k < 4; ++k)
            response.channels[k][static_cast<size_t> (n)] += gains[k] * v;

        const double next = c1 * current - c2 * previous;
        previous = current;
        current = next;
    }
}

BodyBandLevels measureBodyBands (const std::vector<float>& channel, double hostRate)
{
    FftPlan plan;
    prepareFft (plan, powerOfTwoAtLeast (static_cast<int64_t> (channel.size())));
    const Spectrum spectrum = forwardSpectrum (channel, plan);
    const int32_t n = plan.size;

    BodyBandLevels levels;
    for (int32_t i = 0; i < bandCount; ++i)
    {
        // A third-octave-ish window: centre / 1.12 .. centre * 1.12.
        const double centre = bodyBandCentres[static_cast<size_t> (i)];
        const int32_t lo = std::max (1, static_cast<int32_t> ((centre / 1.12) * n / hostRate));
        const int32_t hi = static_cast<int32_t> ((centre * 1.12) * n / hostRate);

        if (hi < lo || lo >= n / 2)
        {
            levels.levelDb[static_cast<size_t> (i)] = -200.0f;
            levels.measurable[static_cast<size_t> (i)] = false;
            continue;
        }

        const int32_t last = std::min (hi, n / 2 - 1);
        double sum = 0.0;
        for (int32_t k = lo; k <= last; ++k)
        {
            const std::complex<float> bin = spectrum[static_cast<size_t> (k)];
            sum += bin.real() * bin.real() + bin.imag() * bin.imag();
        }
        const double mean = sum / (last - lo + 1);
        levels.levelDb[static_cast<size_t> (i)] = static_cast<float> (10.0 * std::log10 (mean + 1e-20));
        levels.measurable[static_cast<size_t> (i)] = true;
    }
    return levels;
}

std::array<float, 22> flatteningCorrection (const BodyBandLevels& levels)
{
    // Only measured bands vote for the median and get corrected. A band above
    // Nyquist has no level: lifting it to the median would mean a boost of
    // some 200 dB that the shaping then drags into the top of the spectrum.
    std::vector<float> measured;
    for (int32_t i = 0; i < bandCount; ++i)
        if (levels.measurable[static_cast<size_t> (i)])
            measured.push_back (levels.levelDb[static_cast<size_t> (i)]);

    std::array<float, 22> correction {};
    if (measured.empty())
        return correction;

    std::sort (measured.begin(), measured.end());
    const float median = measured[measured.size() / 2];

    for (int32_t i = 0; i < bandCount; ++i)
        if (levels.measurable[static_cast<size_t> (i)])
            correction[static_cast<size_t> (i)] = median - levels.levelDb[static_cast<size_t> (i)];
    return correction;
}

void shapeBodyResponse (std::vector<float>& channel, double hostRate,
                        const std::array<float, 22>* correctionDb, bool applyBodyCurve)
{
    const int32_t length = static_cast<int32_t> (channel.size());
    FftPlan plan;
    // Twice the length so the filter's tail does not wrap onto the response's start.
    prepareFft (plan, powerOfTwoAtLeast (2 * static_cast<int64_t> (length)));
    const int32_t n = plan.size;

    std::array<double, bandCount> curve {};
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = (applyBodyCurve ? bodyCurveDb[i] : 0.0)
                   + (correctionDb != nullptr ? (*correctionDb)[i] : 0.0);

    // Log magnitude, symmetric so the cepstrum is real.
    const double ln10 = std::log (10.0);
    Spectrum filter (static_cast<size_t> (n));
    for (int32_t k = 0; k <= n / 2; ++k)
    {
        const double f = std::max (1.0, k * hostRate / n);
        const float logMagnitude = static_cast<float> (curveAt (curve, f) / 20.0 * ln10);
        filter[static_cast<size_t> (k)] = { logMagnitude, 0.0f };
        if (k >= 1 && k < n / 2)
            filter[static_cast<size_t> (n - k)] = { logMagnitude, 0.0f };
    }

    // Real cepstrum, folded onto positive quefrencies: the minimum-phase part.
    inverseScaled (filter, plan);
    if (n >= 4)
    {
        for (int32_t k = 1; k < n / 2; ++k)
        {
            filter[static_cast<size_t> (k)] *= 2.0f;
            filter[static_cast<size_t> (n - k)] = {};
        }
    }

    fftTransform (plan, filter.data(), false);
    for (auto& bin : filter)
    {
        const double magnitude = std::exp (static_cast<double> (bin.real()));
        const double phase = bin.imag();
        bin = { static_cast<float> (magnitude * std::cos (phase)),
                static_cast<float> (magnitude * std::sin (phase)) };
    }

    Spectrum signal = forwardSpectrum (channel, plan);
    for (size_t k = 0; k < signal.size(); ++k)
    {
        const std::complex<float> x = signal[k], h = filter[k];
        signal[k] = { x.real() * h.real() - x.imag() * h.imag(),
                      x.real() * h.imag() + x.imag() * h.real() };
    }
    inverseScaled (signal, plan);

    for (int32_t i = 0; i < length; ++i)
        channel[static_cast<size_t> (i)] = signal[static_cast<size_t> (i)].real();
}

BodyResponse buildBodyResponse (double hostRate)
{
    // No usable rate, no body: silence of the shortest length rather than a
    // division by zero or an allocation sized from garbage.
    if (! (hostRate > 0.0) || ! std::isfinite (hostRate))
        return silentResponse (minimumLength);

    const int32_t length = static_cast<int32_t> (hostRate * 0.4);
    BodyResponse modal = silentResponse (length);
    BodyResponse low = silentResponse (length);

    uint32_t state = bodyModeSeed;
    for (int32_t i = 0; i < modeCount; ++i)
    {
        const BodyMode mode = drawBodyMode (state, i);
        addBodyMode (hostRate, length, modal, mode.frequency, mode.decayRate, mode.gains);
    }

    // One broad, slow-to-fade mode gives the body its low thump.
    addBodyMode (hostRate, length, low, 250.0, pi * 250.0 / 8.0, { 1.0f, 0.9f, 0.8f, 1.0f });

    // Raised-cosine fade over the last fifth so the response ends at silence.
    const int32_t fadeStart = static_cast<int32_t> (0.8 * length);
    for (int32_t n = fadeStart; n < length; ++n)
    {
        const float w = static_cast<float> (0.5 * (1.0 + std::cos (pi * (n - 0.8 * length) / (0.2 * length))));
        for (auto* set : { &modal, &low })
            for (auto& channel : set->channels)
                channel[static_cast<size_t> (n)] *= w;
    }

    constexpr std::array<float, 4> directWeights { 0.75f, 0.25f, 0.25f, 0.75f };
    for (size_t v = 0; v < 4; ++v)
    {
        std::vector<float>& channel = modal.channels[v];

        // Normalised per unit of time, not per sample: a sum of squares over
        // samples grows with the rate, and the body would then colour the tone
        // differently at every host rate. At 48 kHz the two are the same.
        double energy = 0.0;
        for (float x : channel)
            energy += static_cast<double> (x) * x;
        energy *= hostRate / referenceRate;
        const float gain = static_cast<float> (0.7 / std::sqrt (std::max (energy, 1e-12)));
        for (float& x : channel)
            x *= gain;

        const std::array<float, 22> correction = flatteningCorrection (measureBodyBands (channel, hostRate));
        shapeBodyResponse (channel, hostRate, &correction, false);

        // The low mode keeps the channel's normalisation so its weight is the
        // same at every rate.
        const float lowGain = gain * 1.2f;
        const std::vector<float>& lowChannel = low.channels[v];
        for (size_t n = 0; n < channel.size(); ++n)
            channel[n] = (channel[n] + lowGain * lowChannel[n]) * 0.6f;

        // Extending before the impulse changes nothing for any real length and
        // keeps sample 0 present when the rate is tiny.
        if (channel.size() < static_cast<size_t> (minimumLength))
            channel.resize (minimumLength, 0.0f);
        channel[0] += directWeights[v] * 0.4f;

        shapeBodyResponse (channel, hostRate, nullptr, true);
    }

    return modal;
}
} // namespace corvane
