// The stages of a string's design, shared by the design from scratch
// (StringDesign.cpp) and the redesign of a retune (StringRedesign.cpp), so
// that both take the very same operations.
#pragma once

#include "engine/strings/StringDesign.h"

#include <cmath>

namespace corvane
{
/** |1 + q e^-iw| from cos w: the loss filter's denominator magnitude. */
inline double denominatorMagnitude (double q, double cosW)
{
    return std::sqrt (1.0 + 2.0 * q * cosW + q * q);
}

/** Coefficient of the first-order allpass whose low-frequency delay is x samples. */
inline double allpassCoefficient (double x)
{
    return (1.0 - x) / (1.0 + x);
}

/** Phase delay in samples at w (given with its sine and cosine) of the allpass designed for x. */
double allpassPhaseDelay (double x, double w, double sinW, double cosW);

/** True for a finite v above zero. */
inline bool isPositiveFinite (double v)
{
    return std::isfinite (v) && v > 0.0;
}

/** Phase in radians of the dispersion sections at w0 radians per sample. */
double dispersionPhaseAt (double w0, const DispersionTable& table);

/** Fixed-point steps that correct the allpass's design fraction for its drift away from DC. */
constexpr int fractionSteps = 4;

/** One fixed-point step: the fraction x corrected by what the allpass designed for it misses of x0 at w0. */
double refineFraction (double x, double x0, double w0, double sinW0, double cosW0);

/** The neutral loop (shortest delay, flat unity loss) a string keeps when its inputs are degenerate. */
void setNeutralLoop (StringTuning& t);

/** The allpass designed for the refined fraction x. */
void setFraction (StringTuning& t, double x);

/** The loss filter g / (1 + p z^-1)'s phase lag at w0: arg(1 + p e^-iw0). */
double lossFilterPhase (double p, const LoopConstants& k);

/** A design up to its fractional allpass, into t (whose sections are in place), from the
    sections' phase and the loss filter's phase lag psi; D is the loop delay the integer delay
    and the allpass share, x0 the fraction the allpass must delay. False, with t left as it is,
    for inputs that would give NaN or infinite coefficients in a running loop. */
bool designLoop (StringTuning& t, double& x0, double& D, double f, double B, double sigmaLow, double sigmaHigh,
                 double fs, double phase, double psi, double p, const LossBand& band, const LoopConstants& k);
} // namespace corvane
