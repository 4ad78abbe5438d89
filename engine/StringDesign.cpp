// String design: loss filter by bisection on its pole, then the delay split.
// The loop must be one period long at the inharmonic fundamental fe, so the
// phase delays of the dispersion sections and of the loss filter at fe are
// taken off the period first; what is left becomes an integer delay (shared
// by the four lines) plus a first-order allpass. The allpass's phase delay
// drifts from its nominal fraction away from DC, so its design fraction is
// corrected by a few fixed-point steps until the allpass delivers what is left.
#include "engine/StringDesign.h"

#include "engine/DesignMath.h"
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

/** The loss filter g / (1 + p z^-1)'s phase lag at w0: arg(1 + p e^-iw0). */
double lossFilterPhase (double p, const LoopConstants& k)
{
    return std::arg (1.0 + p * std::complex<double> (k.turnRe, k.turnIm));
}

/** A design up to its fractional allpass, into t (whose sections are in place), from the
    sections' phase and the loss filter's phase lag psi; D is the loop delay the integer delay
    and the allpass share, x0 the fraction the allpass must delay. False, with t left as it is,
    for inputs that would give NaN or infinite coefficients in a running loop. */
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

/** The design of a pending redesign as designStringTuningFrom makes it, the sections' phase
    recomputed first if the kept one is only known to within a bound. */
void redesignExactly (const PendingRedesign& r, const LossBand& band)
{
    StringDesignInputs& had = *r.had;
    StringTuning& tuning = *r.tuning;
    if (had.phaseBound != 0.0)
    {
        had.phase = dispersionPhaseAt (had.loop.w0, tuning.dispersion);
        had.phaseBound = 0.0;
    }
    setNeutralLoop (tuning);
    double x0 = 0.0, D = 0.0;
    if (! designLoop (tuning, x0, D, had.frequency, had.inharmonicity, had.sigmaLow, had.sigmaHigh, had.rate, had.phase,
                      lossFilterPhase (r.pole, had.loop), r.pole, band, had.loop))
        return;
    double x = x0;
    for (int i = 0; i < fractionSteps; ++i)
        x = refineFraction (x, x0, had.loop.w0, had.loop.sinW0, had.loop.cosW0);
    setFraction (tuning, x);
}

// The quick path of a redesign. Every value it computes with quickSinCos,
// quickAtan2 or quickExp carries a bound on its distance from the library's
// value, and the bounds follow the arithmetic to what the design hands over
// (the integer delay, the allpass coefficient and fraction, the radii). Only
// where all of those are settled within their bounds does the quick result
// stand; otherwise the string is designed with the library (redesignExactly).
// The bounds are generous: every rounding counted as a full unit, and every
// library function taken to be one unit off as well.

/** Bound on a rounding difference: a few units in the last place of v. */
double roundings (double v)
{
    return 1.0e-15 * std::fabs (v);
}

/** How far two roundings of one operation (here and in the library's design) can take its results
    apart beyond the distance of their exact values: half a unit in the last place of result v each. */
double roundingGap (double v)
{
    return 2.3e-16 * std::fabs (v);
}

/** The sections' phase as dispersionPhaseAt computes it, with the quick functions; `bound` is
    how far it may lie from dispersionPhaseAt's (NaN where it cannot be bounded). */
double quickDispersionPhase (double w0, const DispersionTable& table, double& bound)
{
    // The arc tangents' arguments r sin and 1 - r cos differ from the library's by the sines' and
    // cosines' bound and their own roundings; an angle moves by at most the sum of its arguments'
    // moves over their distance from the origin, and by its own bound.
    double phase = 0.0;
    bound = 0.0;
    for (int32_t k = 0; k < std::min (table.count, maxDispersionSections); ++k)
    {
        // Both poles of the section, w0 - theta and w0 + theta, side by side in lanes.
        const double theta = table.angle[k];
        const double r = static_cast<double> (table.radius[k]);
        __m128d sines, cosines;
        quickSinCos (_mm_set_pd (w0 + theta, w0 - theta), sines, cosines);
        const __m128d y = _mm_mul_pd (_mm_set1_pd (r), sines);
        const __m128d x = _mm_sub_pd (_mm_set1_pd (1.0), _mm_mul_pd (_mm_set1_pd (r), cosines));
        alignas (16) double phi[2], ys[2], xs[2];
        _mm_store_pd (phi, quickAtan2 (y, x));
        _mm_store_pd (ys, y);
        _mm_store_pd (xs, x);
        const double term = 2.0 * (phi[0] + phi[1]) + 2.0 * w0;
        phase -= term;
        double moved = 0.0;
        for (int i = 0; i < 2; ++i)
        {
            const double argumentMove = 2.0 * r * sinCosBound + roundingGap (ys[i]) + roundingGap (r) + roundingGap (xs[i]);
            // (the nearest the moved argument can come to the origin)
            const double distance = std::sqrt (xs[i] * xs[i] + ys[i] * ys[i]) * (1.0 - 1.0e-15) - argumentMove;
            moved += argumentMove / std::max (0.0, distance) + atanBound * std::fabs (phi[i]);
        }
        bound += 2.0 * moved + 2.0 * roundingGap (std::fabs (phi[0]) + std::fabs (phi[1])) + roundingGap (term) + roundingGap (phase);
    }
    return phase;
}

/** Starts a quick design: designLoop with the quick loss-filter phase. False where the integer
    delay is not settled within the bounds, or the refinement's bound does not hold (w0 of a
    radian or more); x0Bound bounds the start fraction's distance from the library's. */
bool quickLoopStart (const PendingRedesign& r, const LossBand& band, double& x0, double& x0Bound)
{
    const StringDesignInputs& had = *r.had;
    const LoopConstants& k = had.loop;
    if (! (k.w0 > 0.0 && k.w0 < 1.0))
        return false;
    const double psi = quickAtan2 (r.pole * k.turnIm, 1.0 + r.pole * k.turnRe);
    double D = 0.0;
    setNeutralLoop (*r.tuning);
    if (! designLoop (*r.tuning, x0, D, had.frequency, had.inharmonicity, had.sigmaLow, had.sigmaHigh, had.rate,
                      had.phase, psi, r.pole, band, k))
        return false;
    const double w0 = k.w0;
    // D = period + phase / w0 - psi / w0, and D - 0.5 for the floor: five roundings.
    const double delayBound = (had.phaseBound + atanBound * std::fabs (psi)) / w0 * (1.0 + 1.0e-12)
                              + roundingGap (had.phase / w0) + roundingGap (psi / w0) + roundingGap (D - psi / w0)
                              + 2.0 * roundingGap (D) + 1.0e-300;
    // The integer delay is floor(D - 0.5): no D within the bound may cross an integer.
    if (! (std::floor (D - 0.5 - delayBound) == std::floor (D - 0.5 + delayBound)))
        return false;
    x0Bound = delayBound;
    return true;
}

/** One refinement step of fraction x, given the quick arc tangent of its allpass at w0,
    quickAtan2 (eta sin w0, 1 + eta cos w0); `bound` (the fraction's, in and out) becomes the
    start fraction's bound, what the step makes of the bound it is handed, and its own. */
double quickRefineFraction (double x, double x0, double x0Bound, double w0, double angle, double& bound)
{
    const double delay = (w0 - 2.0 * angle) / w0;
    // The step x0 + x - delay(x) moves by |1 - delay'(x)| times a move of x, which for the
    // fractions 0.3..1.7 stays below 0.7 w0^2 (w0 < 1): the allpass's delay is flat near DC.
    bound = x0Bound + w0 * w0 * bound + 2.0 * atanBound * std::fabs (angle) / w0 * (1.0 + 1.0e-12)
            + roundings (x0) + roundings (x) + roundings (delay) + roundings (1.0);
    return std::clamp (x0 + x - delay, 0.3, 1.7);
}

/** Finishes a quick design: true, with the allpass in place, when the fraction and the coefficient
    both round to the floats the library's fraction would. */
bool quickFinish (StringTuning& t, double x, double bound)
{
    // The coefficient (1 - x) / (1 + x) moves by at most 1.2 times the fraction for x >= 0.3.
    const double eta = allpassCoefficient (x);
    if (! (floatSettled (x, bound) && floatSettled (eta, 1.2 * bound + roundings (eta) + roundings (1.0))))
        return false;
    setFraction (t, x);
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
    double x0 = 0.0, D = 0.0;
    if (! designLoop (tuning, x0, D, f, B, sigmaLow, sigmaHigh, fs, phase, lossFilterPhase (p, k), p, band, k))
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
        double x0[batch], x0Bound[batch], x[batch], xBound[batch], w0[batch], sinW0[batch], cosW0[batch];
        bool quick[batch];
        for (int j = 0; j < n; ++j)
        {
            const PendingRedesign& r = pending[first + j];
            StringDesignInputs& had = *r.had;
            const StringDesignInputs& want = *r.want;
            StringTuning& tuning = *r.tuning;
            if (! r.plan.sameTable)
                tuning.dispersion = want.sections ? buildDispersionTable (want.note, want.tableFrequency, want.rate)
                                                  : DispersionTable {};
            if (! r.plan.samePhase)
            {
                had.loop = loopConstantsFor (want.frequency, want.inharmonicity, want.rate);
                had.phase = quickDispersionPhase (had.loop.w0, tuning.dispersion, had.phaseBound);
            }
            const LoopConstants loop = had.loop;
            const double phase = had.phase, phaseBound = had.phaseBound;
            had = want;
            had.loop = loop;
            had.phase = phase;
            had.phaseBound = phaseBound;
            x0[j] = 0.0;
            x0Bound[j] = 0.0;
            quick[j] = quickLoopStart (r, band, x0[j], x0Bound[j]);
            if (! quick[j])
                redesignExactly (r, band);
            x[j] = x0[j];
            xBound[j] = 0.0;
            w0[j] = loop.w0;
            sinW0[j] = loop.sinW0;
            cosW0[j] = loop.cosW0;
        }
        for (int i = 0; i < fractionSteps; ++i)
        {
            // The allpass's phase as allpassPhaseDelay takes it, for all strings at once.
            alignas (16) double ys[batch], xs[batch], angles[batch];
            for (int j = 0; j < n; ++j)
            {
                const double eta = allpassCoefficient (x[j]);
                ys[j] = eta * sinW0[j];
                xs[j] = 1.0 + eta * cosW0[j];
            }
            quickAtan2 (ys, xs, angles, n);
            for (int j = 0; j < n; ++j)
                if (quick[j])
                    x[j] = quickRefineFraction (x[j], x0[j], x0Bound[j], w0[j], angles[j], xBound[j]);
        }
        for (int j = 0; j < n; ++j)
            if (quick[j] && ! quickFinish (*pending[first + j].tuning, x[j], xBound[j]))
                redesignExactly (pending[first + j], band);
    }
}
} // namespace corvane
