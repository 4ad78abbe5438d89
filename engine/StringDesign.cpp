// String design: loss filter by bisection on its pole, then the delay split.
// The loop must be one period long at the inharmonic fundamental fe, so the
// phase delays of the dispersion sections and of the loss filter at fe are
// taken off the period first; what is left becomes an integer delay (shared
// by the four lines) plus a first-order allpass. The allpass's phase delay
// drifts from its nominal fraction away from DC, so its design fraction is
// corrected by a few fixed-point steps until the allpass delivers what is left.
#include "engine/StringDesign.h"

#include "engine/DispersionData.h"
#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace corvane
{
namespace
{

/** |1 + q e^-iw| from cos w: the loss filter's denominator magnitude. */
double denominatorMagnitude (double q, double cosW)
{
    return std::sqrt (1.0 + 2.0 * q * cosW + q * q);
}

/** Coefficient of the first-order allpass whose low-frequency delay is x samples. */
double allpassCoefficient (double x)
{
    return (1.0 - x) / (1.0 + x);
}

/** Phase delay in samples at w (given with its sine and cosine) of the allpass designed for x. */
double allpassPhaseDelay (double x, double w, double sinW, double cosW)
{
    const double eta = allpassCoefficient (x);
    return (w - 2.0 * std::atan2 (eta * sinW, 1.0 + eta * cosW)) / w;
}

bool isPositiveFinite (double v)
{
    return std::isfinite (v) && v > 0.0;
}
} // namespace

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

double dispersionPhase (double f, double B, double fs, const DispersionTable& table)
{
    const double fe = f * std::sqrt (1.0 + B);
    const double w0 = 2.0 * pi * fe / fs;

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

StringTuning designStringTuningFrom (double f, double B, double sigmaLow, double sigmaHigh, double fs,
                                     const DispersionTable& table, double phase, double p, const LossBand& band)
{
    StringTuning tuning {};
    tuning.dispersion = table;

    // Degenerate inputs would give NaN or infinite coefficients in a running loop; such a
    // string keeps the neutral defaults (shortest loop, flat unity loss) instead.
    if (! isPositiveFinite (f) || ! isPositiveFinite (fs) || ! std::isfinite (B) || ! (1.0 + B > 0.0)
        || ! std::isfinite (sigmaLow) || ! std::isfinite (sigmaHigh))
        return tuning;

    const double cosW1 = band.cosW1;

    // The second term sets the 1 kHz decay; the first keeps the lowest partials from ringing
    // slower than 0.05 nepers per second.
    const double g = std::min ((1.0 + p) * std::exp (-0.05 / f),
                               denominatorMagnitude (p, cosW1) * std::exp (-sigmaLow / f));

    const double fe = f * std::sqrt (1.0 + B);
    const double w0 = 2.0 * pi * fe / fs;
    const double period = fs / fe;

    // The loss filter g / (1 + p z^-1) has phase -arg(1 + p e^-iw0).
    const double psi = std::arg (1.0 + p * std::exp (std::complex<double> (0.0, -w0)));

    const double D = period + phase / w0 - psi / w0;

    // Leaving half a sample to three halves for the allpass keeps its coefficient near zero,
    // where its delay is flattest. The cap only guards absurdly low frequencies from
    // overflowing the integer; the line masks bound any real delay far lower.
    const double N = std::min (std::max (4.0, std::floor (D - 0.5)), 1.0e9);
    const double x0 = std::clamp (D - N, 0.5, 1.5);

    const double sinW0 = std::sin (w0);
    const double cosW0 = std::cos (w0);
    double x = x0;
    for (int i = 0; i < 4; ++i)
        x = std::clamp (x0 + x - allpassPhaseDelay (x, w0, sinW0, cosW0), 0.3, 1.7);

    tuning.effectiveFrequency = fe;
    tuning.delay = static_cast<int32_t> (N);
    tuning.allpassCoef = static_cast<float> (allpassCoefficient (x));
    tuning.fraction = static_cast<float> (x);
    tuning.period = static_cast<float> (period);
    tuning.lossGain = static_cast<float> (g);
    tuning.lossPole = static_cast<float> (p);
    return tuning;
}

RedesignPlan planRedesign (const StringDesignInputs& had, const StringDesignInputs& want)
{
    // Exact comparisons: a NaN never matches, so it always redesigns.
    RedesignPlan plan;
    plan.sameTable = had.note == want.note && had.sections == want.sections && had.tableFrequency == want.tableFrequency
                     && had.rate == want.rate;
    plan.samePhase = plan.sameTable && had.frequency == want.frequency && had.inharmonicity == want.inharmonicity;
    plan.redo = ! (plan.samePhase && had.sigmaLow == want.sigmaLow && had.sigmaHigh == want.sigmaHigh);
    if (plan.redo)
        plan.target = lossTarget (want.frequency, want.sigmaLow, want.sigmaHigh);
    return plan;
}

StringTuning finishRedesign (StringDesignInputs& had, const StringTuning& previous, const StringDesignInputs& want,
                             const RedesignPlan& plan, double pole, const LossBand& band)
{
    if (! plan.redo)
        return previous;
    const DispersionTable table = plan.sameTable ? previous.dispersion
                                                 : (want.sections ? buildDispersionTable (want.note, want.tableFrequency, want.rate)
                                                                  : DispersionTable {});
    const double phase = plan.samePhase ? had.phase : dispersionPhase (want.frequency, want.inharmonicity, want.rate, table);
    had = want;
    had.phase = phase;
    return designStringTuningFrom (had.frequency, had.inharmonicity, had.sigmaLow, had.sigmaHigh, had.rate, table, phase, pole, band);
}
} // namespace corvane
