// Pitch and decay design of one waveguide string. The loop is four integer
// delay lines, a first-order allpass for the fractional delay, up to 16
// second-order allpass sections that stretch the partials (dispersion), and a
// one-pole loss filter. The design picks the loss filter from two decay rates,
// then splits what phase delay is left after the sections and the loss filter
// into an integer delay and the fractional allpass, so the whole loop is
// exactly one period long at the string's inharmonic fundamental.
#pragma once

#include "engine/lanes/VectorPath.h"

#include <cstdint>

namespace corvane
{
constexpr int32_t maxDispersionSections = 16;

/** Pole radii and angles of a string's dispersion sections. */
struct DispersionTable
{
    int32_t count = 0;                          // sections in use, 0..16
    float radius[maxDispersionSections] {};     // pole radius of each section
    float angle[maxDispersionSections] {};      // pole angle of each section, radians
};

/** Everything about one string that depends on its pitch and decay. */
struct StringTuning
{
    double effectiveFrequency = 0.0; // Hz, f * sqrt(1 + B)
    int32_t delay = 4;               // integer loop delay, samples, at least 4
    float allpassCoef = 0.0f;        // fractional allpass (c + z^-1) / (1 + c z^-1)
    float fraction = 1.0f;           // fractional delay the allpass is designed for, samples
    float period = 1.0f;             // samples per cycle at effectiveFrequency
    DispersionTable dispersion {};   // the sections the design compensates
    float lossGain = 1.0f;           // g of g / (1 + p z^-1)
    float lossPole = 0.0f;           // p, -0.999..0
};

/** Dispersion sections for a string of frequency f (Hz) at rate fs, from MIDI note's data. */
DispersionTable buildDispersionTable (int note, double f, double fs);

/** Designs a string of frequency f with inharmonicity B and decay rates (nepers/s) at rate fs. */
StringTuning designStringTuning (double f, double B, double sigmaLow, double sigmaHigh, double fs,
                                 const DispersionTable& table);

/** Phase in radians of the dispersion sections at the effective frequency of f and B (negative: a delay). */
double dispersionPhase (double f, double B, double fs, const DispersionTable& table);

/** cos w1 and cos w2 of the loss filter's two matching frequencies at a rate. */
struct LossBand
{
    double cosW1;
    double cosW2;
};

/** The matching frequencies of the loss filter at rate fs. */
LossBand lossBandFor (double fs);

/** The ratio |H(w2)| / |H(w1)| that the loss pole of a string of frequency f must give. */
double lossTarget (double f, double sigmaLow, double sigmaHigh);

/** Bisects the loss pole for each target (strings sharing the band), all strings in step. */
void bisectLossPoles (const double* targets, double* poles, int count, const LossBand& band);

/** bisectLossPoles on the given path; every path finds the same poles. */
void bisectLossPolesOn (VectorPath path, const double* targets, double* poles, int count, const LossBand& band);

/** The four- and eight-lane kernels behind bisectLossPolesOn, for processors with AVX2 and with AVX-512. */
void bisectLossPolesAvx2 (const double* targets, double* poles, int count, const LossBand& band);
void bisectLossPolesAvx512 (const double* targets, double* poles, int count, const LossBand& band);

/** designStringTuning with the sections' phase and the loss pole given, as dispersionPhase and bisectLossPoles
    compute them, and the loss band of fs as lossBandFor gives it. */
StringTuning designStringTuningFrom (double f, double B, double sigmaLow, double sigmaHigh, double fs,
                                     const DispersionTable& table, double phase, double pole, const LossBand& band);

/** What of a loop follows from its frequency, inharmonicity and rate alone: kept with a design, so
    that a retune which moves only the decay takes it over instead of recomputing its sines. */
struct LoopConstants
{
    double effectiveFrequency = 0.0; // Hz, f * sqrt(1 + B)
    double w0 = 0.0;                 // radians per sample at effectiveFrequency
    double sinW0 = 0.0;
    double cosW0 = 0.0;
    double turnRe = 1.0;             // e^(-i w0), as std::exp of the complex argument gives it
    double turnIm = 0.0;
    double floorGain = 1.0;          // exp(-0.05 / f): the slowest decay the loss filter allows
};

/** The loop constants of a string of frequency f with inharmonicity B at rate fs. */
LoopConstants loopConstantsFor (double f, double B, double fs);

/** What a string's design is made from. A retune that moves one parameter
    then redoes only the stages that depend on it: the sections depend on the
    note, frequency and rate, their phase also on B, and only the loss filter
    (with the delay split after it) on the decay rates. */
struct StringDesignInputs
{
    int32_t note = -1;             // -1: no design yet
    bool sections = false;         // the design has dispersion sections, from note's data at tableFrequency
    double tableFrequency = 0.0;   // Hz
    double frequency = 0.0;        // Hz, what the loop is tuned to
    double inharmonicity = 0.0;
    double sigmaLow = 0.0;         // decay rates, nepers per second
    double sigmaHigh = 0.0;
    double rate = 0.0;             // Hz
    double phase = 0.0;            // the sections' phase (kept, not wanted)
    double phaseBound = 0.0;       // how far phase may lie from dispersionPhase's; 0: it is that
    LoopConstants loop {};         // of frequency, inharmonicity and rate (kept, not wanted)
};

/** What a retune of one string redoes: nothing, or the loss filter onward, reusing the sections
    and their phase where their inputs stayed. The loss pole's target is known before any of it. */
struct RedesignPlan
{
    bool redo = false;
    bool sameTable = false;  // the sections stay
    bool samePhase = false;  // and so does their phase
    double target = 0.0;     // lossTarget of the wanted design, when redone
};

/** Compares a string's design inputs with the wanted ones. */
RedesignPlan planRedesign (const StringDesignInputs& had, const StringDesignInputs& want);

/** One string's redesign as finishRedesigns carries it out. */
struct PendingRedesign
{
    StringDesignInputs* had;          // updated to `want`
    StringTuning* tuning;             // the previous design, replaced in place
    const StringDesignInputs* want;
    RedesignPlan plan;                // with redo set
    double pole;                      // bisectLossPoles' pole for plan.target
};

/** Gives each string the design for its `want` as designStringTuning would, from its plan and
    pole (found in `band`, lossBandFor of the wanted rate), reusing what the plan keeps. The
    strings' fractional allpasses are refined side by side, so their divisions and arc tangents
    overlap instead of waiting on each other. */
void finishRedesigns (const PendingRedesign* pending, int count, const LossBand& band);
} // namespace corvane
