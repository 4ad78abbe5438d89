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

/** Phase in radians of the dispersion sections at w0 radians per sample. */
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

/** Fixed-point steps that correct the allpass's design fraction for its drift away from DC. */
constexpr int fractionSteps = 4;

/** One fixed-point step: the fraction x corrected by what the allpass designed for it misses of x0 at w0. */
double refineFraction (double x, double x0, double w0, double sinW0, double cosW0)
{
    return std::clamp (x0 + x - allpassPhaseDelay (x, w0, sinW0, cosW0), 0.3, 1.7);
}

/** The neutral loop (shortest delay, flat unity loss) a string keeps when its inputs are degenerate. */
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

/** The allpass designed for the refined fraction x. */
void setFraction (StringTuning& t, double x)
{
    t.allpassCoef = static_cast<float> (allpassCoefficient (x));
    t.fraction = static_cast<float> (x);
}

/** A design up to its fractional allpass, into t (whose sections are in place); x0 is the
    fraction the allpass must delay. False, with t left as it is, for inputs that would give
    NaN or infinite coefficients in a running loop. */
bool designLoop (StringTuning& t, double& x0, double f, double B, double sigmaLow, double sigmaHigh, double fs,
                 double phase, double p, const LossBand& band, const LoopConstants& k)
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

    // The loss filter g / (1 + p z^-1) has phase -arg(1 + p e^-iw0).
    const double psi = std::arg (1.0 + p * std::complex<double> (k.turnRe, k.turnIm));

    const double D = period + phase / w0 - psi / w0;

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
    double x0 = 0.0;
    if (! designLoop (tuning, x0, f, B, sigmaLow, sigmaHigh, fs, phase, p, band, k))
        return tuning;
    double x = x0;
    for (int i = 0; i < fractionSteps; ++i)
        x = refineFraction (x, x0, k.w0, k.sinW0, k.cosW0);
    setFraction (tuning, x);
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

void finishRedesigns (const PendingRedesign* pending, int count, const LossBand& band)
{
    // The allpass refinement is a chain of divisions and arc tangents per
    // string; stepping a batch of strings through it together lets the
    // processor overlap the chains. Each string still takes exactly its own
    // operations in its own order.
    constexpr int batch = 32;
    for (int first = 0; first < count; first += batch)
    {
        const int n = std::min (batch, count - first);
        double x0[batch], x[batch], w0[batch], sinW0[batch], cosW0[batch];
        bool live[batch];
        for (int j = 0; j < n; ++j)
        {
            const PendingRedesign& r = pending[first + j];
            StringDesignInputs& had = *r.had;
            const StringDesignInputs& want = *r.want;
            StringTuning& tuning = *r.tuning;
            if (! r.plan.sameTable)
                tuning.dispersion = want.sections ? buildDispersionTable (want.note, want.tableFrequency, want.rate)
                                                  : DispersionTable {};
            const LoopConstants k = r.plan.samePhase ? had.loop : loopConstantsFor (want.frequency, want.inharmonicity, want.rate);
            const double phase = r.plan.samePhase ? had.phase : dispersionPhaseAt (k.w0, tuning.dispersion);
            had = want;
            had.phase = phase;
            had.loop = k;
            setNeutralLoop (tuning);
            live[j] = designLoop (tuning, x0[j], had.frequency, had.inharmonicity, had.sigmaLow, had.sigmaHigh, had.rate,
                                  phase, r.pole, band, k);
            x[j] = x0[j];
            w0[j] = k.w0;
            sinW0[j] = k.sinW0;
            cosW0[j] = k.cosW0;
        }
        for (int i = 0; i < fractionSteps; ++i)
            for (int j = 0; j < n; ++j)
                if (live[j])
                    x[j] = refineFraction (x[j], x0[j], w0[j], sinW0[j], cosW0[j]);
        for (int j = 0; j < n; ++j)
            if (live[j])
                setFraction (*pending[first + j].tuning, x[j]);
    }
}
} // namespace corvane
