// The redesign of a retune: each string redoes only the stages its moved
// inputs reach, and the stages it redoes take quick sines, cosines and arc
// tangents (engine/strings/DesignMath.h) wherever their bounds cannot change what
// the design hands over. Every value computed with them carries a bound on
// its distance from the C library's value, and the bounds follow the
// arithmetic to the integer delay and the allpass's coefficient and
// fraction. Only where all of those are settled within their bounds does
// the quick result stand; otherwise the string is designed with the library
// (redesignExactly). Either way a design is the library's to the bit.
#include "engine/strings/StringDesign.h"

#include "engine/strings/DesignLanes.h"
#include "engine/strings/DesignMath.h"
#include "engine/strings/StringDesignSteps.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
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

/** Bound on the rounding differences of a few chained operations ending near v: several units
    in the last place of v (the refinement counts its steps generously). */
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
    // Only loops below a radian per sample take the quick path (quickLoopStart), and only
    // there do w0 -/+ theta stay within the quick sine's range.
    if (! (w0 > 0.0 && w0 < 1.0))
    {
        bound = std::numeric_limits<double>::quiet_NaN();
        return 0.0;
    }
    // The arc tangents' arguments r sin and 1 - r cos differ from the library's by the sines' and
    // cosines' bound and their own roundings; an angle moves by at most the sum of its arguments'
    // moves over their nearest distance from the origin, by its own bound, and by the rounding
    // of the library's sum of the two (counted with each angle). Both poles of every section,
    // w0 - theta and w0 + theta, take their angles and moves side by side; they are summed here
    // in the sections' order, each pole's moves apart.
    alignas (designLaneAlign) double angles[2 * maxDispersionSections], moves[2 * maxDispersionSections];
    sectionPoleAngles (w0, table, angles, moves);
    double lowMoves = 0.0, highMoves = 0.0;
    double phase = 0.0;
    double sumBound = 0.0;
    for (int32_t k = 0; k < std::min (table.count, maxDispersionSections); ++k)
    {
        lowMoves += moves[2 * k];
        highMoves += moves[2 * k + 1];
        const double term = 2.0 * (angles[2 * k] + angles[2 * k + 1]) + 2.0 * w0;
        phase -= term;
        sumBound += roundingGap (term) + roundingGap (phase);
    }
    bound = 2.0 * (lowMoves + highMoves) + sumBound;
    return phase;
}

/** Starts a quick design: designLoop with psi, the quick loss-filter phase, quickAtan2 (pole
    turnIm, 1 + pole turnRe). False where the integer delay is not settled within the bounds, or
    the refinement's bound does not hold (w0 of a radian or more); x0Bound bounds the start
    fraction's distance from the library's. */
bool quickLoopStart (const PendingRedesign& r, const LossBand& band, double psi, double& x0, double& x0Bound)
{
    const StringDesignInputs& had = *r.had;
    const LoopConstants& k = had.loop;
    if (! (k.w0 > 0.0 && k.w0 < 1.0))
        return false;
    double D = 0.0;
    setNeutralLoop (*r.tuning);
    if (! designLoop (*r.tuning, x0, D, had.frequency, had.inharmonicity, had.sigmaLow, had.sigmaHigh, had.rate,
                      had.phase, psi, r.pole, band, k))
        return false;
    const double w0 = k.w0;
    // D = period + phase / w0 - psi / w0, and D - 0.5 for the floor: five roundings.
    const double delayBound = (had.phaseBound + atanBound * std::fabs (psi)) / w0 * (1.0 + 1.0e-12)
                              + roundingGap (had.phase / w0) + roundingGap (psi / w0) + roundingGap (D - psi / w0)
                              + 2.0 * roundingGap (D);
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

/** Arc tangent arguments from used up to size: the lanes compute whole registers. */
void padArguments (double* y, double* x, int used, int size)
{
    std::fill (y + used, y + size, 0.0);
    std::fill (x + used, x + size, 1.0);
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
    static_assert (batch % designLanePadding == 0);
    for (int first = 0; first < count; first += batch)
    {
        const int n = std::min (batch, count - first);
        double x0[batch], x0Bound[batch], x[batch], xBound[batch], w0[batch], sinW0[batch], cosW0[batch];
        bool quick[batch];
        // Each string's loop constants and sections' phase, then the loss filters' phases of all at once.
        alignas (designLaneAlign) double psiY[batch], psiX[batch], psi[batch];
        padArguments (psiY, psiX, n, batch);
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
            psiY[j] = r.pole * loop.turnIm;
            psiX[j] = 1.0 + r.pole * loop.turnRe;
        }
        quickAtan2s (psiY, psiX, psi, n);
        for (int j = 0; j < n; ++j)
        {
            const PendingRedesign& r = pending[first + j];
            const LoopConstants& loop = r.had->loop;
            x0[j] = 0.0;
            x0Bound[j] = 0.0;
            quick[j] = quickLoopStart (r, band, psi[j], x0[j], x0Bound[j]);
            if (! quick[j])
                redesignExactly (r, band);
            x[j] = x0[j];
            xBound[j] = 0.0;
            w0[j] = loop.w0;
            sinW0[j] = loop.sinW0;
            cosW0[j] = loop.cosW0;
        }
        // The allpass's phase as allpassPhaseDelay takes it, for all strings at once.
        alignas (designLaneAlign) double ys[batch], xs[batch], angles[batch];
        padArguments (ys, xs, n, batch);
        for (int i = 0; i < fractionSteps; ++i)
        {
            for (int j = 0; j < n; ++j)
            {
                const double eta = allpassCoefficient (x[j]);
                ys[j] = eta * sinW0[j];
                xs[j] = 1.0 + eta * cosW0[j];
            }
            quickAtan2s (ys, xs, angles, n);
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
