// String design: loss filter by bisection on its pole, then the delay split.
// The loop must be one period long at the inharmonic fundamental fe, so the
// phase delays of the dispersion sections and of the loss filter at fe are
// taken off the period first; what is left becomes an integer delay (shared
// by the four lines) plus a first-order allpass. The allpass's phase delay
// drifts from its nominal fraction away from DC, so its design fraction is
// corrected by a few fixed-point steps until the allpass delivers what is left.
#include "engine/strings/StringDesign.h"

#include "engine/strings/DispersionData.h"
#include "engine/EngineConstants.h"
#include "engine/strings/StringDesignSteps.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvane
{
double allpassPhaseDelay (double x, double w, double sinW, double cosW)
{
    const double eta = allpassCoefficient (x);
    return (w - 2.0 * std::atan2 (eta * sinW, 1.0 + eta * cosW)) / w;
}

double dispersionPhaseAt (double w0, const DispersionTable& table)
{
    // Each section (a2 + a1 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2) has phase -2w - 2 arg(den).
    double phase = 0.0;
    for (int32_t k = 0; k < std::min (table.count, maxDispersionSections); ++k)
    {
        const double theta = table.angle[k];
        const double r = table.radius[k];
        const double phi1 = std::atan2 (r * std::sin (w0 - theta), 1.0 - r * std::cos (w0 - theta));
        const double phi2 = std::atan2 (r * std::sin (w0 + theta), 1.0 - r * std::cos (w0 + theta));
        phase -= 2.0 * (phi1 + phi2) + 2.0 * w0;
    }
    return phase;
}

double refineFraction (double x, double x0, double w0, double sinW0, double cosW0)
{
    return std::clamp (x0 + x - allpassPhaseDelay (x, w0, sinW0, cosW0), 0.3, 1.7);
}

void setNeutralLoop (StringTuning& t)
{
    const StringTuning neutral {};
    t.effectiveFrequency = neutral.effectiveFrequency;
    t.delay = neutral.delay;
    t.allpassCoef = neutral.allpassCoef;
    t.fraction = neutral.fraction;
    t.period = neutral.period;
    t.lossGain = neutral.lossGain;
    t.lossPole = neutral.lossPole;
}

void setFraction (StringTuning& t, double x)
{
    t.allpassCoef = static_cast<float> (allpassCoefficient (x));
    t.fraction = static_cast<float> (x);
}

double lossFilterPhase (double p, const LoopConstants& k)
{
    return std::arg (1.0 + p * std::complex<double> (k.turnRe, k.turnIm));
}

bool designLoop (StringTuning& t, double& x0, double& D, double f, double B, double sigmaLow, double sigmaHigh,
                 double fs, double phase, double psi, double p, const LossBand& band, const LoopConstants& k)
{
    if (! isPositiveFinite (f) || ! isPositiveFinite (fs) || ! std::isfinite (B) || ! (1.0 + B > 0.0)
        || ! std::isfinite (sigmaLow) || ! std::isfinite (sigmaHigh))
        return false;

    // The second term sets the 1 kHz decay; the first keeps the lowest partials from ringing
    // slower than 0.05 nepers per second.
    const double g = std::min ((1.0 + p) * k.floorGain, denominatorMagnitude (p, band.cosW1) * std::exp (-sigmaLow / f));

    const double fe = k.effectiveFrequency;
    const double w0 = k.w0;
    const double period = fs / fe;

    D = period + phase / w0 - psi / w0;

    // Leaving half a sample to three halves for the allpass keeps its coefficient near zero,
    // where its delay is flattest. The cap only guards absurdly low frequencies from
    // overflowing the integer; the line masks bound any real delay far lower.
    const double N = std::min (std::max (4.0, std::floor (D - 0.5)), 1.0e9);
    x0 = std::clamp (D - N, 0.5, 1.5);

    t.effectiveFrequency = fe;
    t.delay = static_cast<int32_t> (N);
    t.period = static_cast<float> (period);
    t.lossGain = static_cast<float> (g);
    t.lossPole = static_cast<float> (p);
    return true;
}

DispersionTable buildDispersionTable (int note, double f, double fs)
{
    DispersionTable table {};

    // Without a usable frequency and rate the radii would be NaN; no sections is the safe string.
    if (note < lowestCourseNote || note > highestCourseNote || ! isPositiveFinite (f) || ! isPositiveFinite (fs))
        return table;

    const int k = note - lowestCourseNote;
    table.count = sectionCounts[k];

    for (int32_t j = 0; j < table.count; ++j)
    {
        // Capped just below Nyquist, where a pole pair would merge into one real pole.
        const double angle = std::min (3.1, 2.0 * pi * static_cast<double> (poleFrequencies[k][j]) * f / fs);
        const double radius = std::exp (-pi * static_cast<double> (poleBandwidths[k][j]) * f / fs);
        table.angle[j] = static_cast<float> (angle);
        table.radius[j] = static_cast<float> (radius);
    }

    return table;
}

LossBand lossBandFor (double fs)
{
    // Loss filter: match the decay rates at 1 kHz and 4 kHz (lower when the rate cannot hold them).
    const double f1 = std::min (0.2 * fs, 1000.0);
    const double f2 = std::min (0.45 * fs, 4000.0);
    const double w1 = 2.0 * pi * f1 / fs;
    const double w2 = 2.0 * pi * f2 / fs;
    return { std::cos (w1), std::cos (w2) };
}

double lossTarget (double f, double sigmaLow, double sigmaHigh)
{
    // The loop passes the filter f times a second, so a per-trip gain of exp(-sigma / f)
    // decays at sigma nepers per second.
    return std::exp (-std::max (0.0, sigmaHigh - sigmaLow) / f);
}

StringTuning designStringTuning (double f, double B, double sigmaLow, double sigmaHigh, double fs,
                                 const DispersionTable& table)
{
    const double target = lossTarget (f, sigmaLow, sigmaHigh);
    double pole = 0.0;
    const LossBand band = lossBandFor (fs);
    bisectLossPoles (&target, &pole, 1, band);
    return designStringTuningFrom (f, B, sigmaLow, sigmaHigh, fs, table, dispersionPhase (f, B, fs, table), pole, band);
}

LoopConstants loopConstantsFor (double f, double B, double fs)
{
    LoopConstants k;
    k.effectiveFrequency = f * std::sqrt (1.0 + B);
    k.w0 = 2.0 * pi * k.effectiveFrequency / fs;
    k.sinW0 = std::sin (k.w0);
    k.cosW0 = std::cos (k.w0);
    const std::complex<double> turn = std::exp (std::complex<double> (0.0, -k.w0));
    k.turnRe = turn.real();
    k.turnIm = turn.imag();
    k.floorGain = std::exp (-0.05 / f);
    return k;
}

double dispersionPhase (double f, double B, double fs, const DispersionTable& table)
{
    const double fe = f * std::sqrt (1.0 + B);
    return dispersionPhaseAt (2.0 * pi * fe / fs, table);
}

StringTuning designStringTuningFrom (double f, double B, double sigmaLow, double sigmaHigh, double fs,
                                     const DispersionTable& table, double phase, double p, const LossBand& band)
{
    StringTuning tuning {};
    tuning.dispersion = table;
    const LoopConstants k = loopConstantsFor (f, B, fs);
    double x0 = 0.0, D = 0.0;
    if (! designLoop (tuning, x0, D, f, B, sigmaLow, sigmaHigh, fs, phase, lossFilterPhase (p, k), p, band, k))
        return tuning;
    double x = x0;
    for (int i = 0; i < fractionSteps; ++i)
        x = refineFraction (x, x0, k.w0, k.sinW0, k.cosW0);
    setFraction (tuning, x);
    return tuning;
}

} // namespace corvane
