// Stringing and tuning of the whole instrument from one parameter block.
// Each course gets three unison strings detuned around its note by a spread
// that is scaled per note by a reproducible random sequence (so the same note
// always beats the same way), a fourth string 0.3 cents sharp, and a
// resonator string at an inharmonic ratio of 2.2, 2.74 or 3.15 and a bit,
// chosen by a hash of the note. The bridge values follow from the note: an
// admittance falling by an octave every 42 semitones, a per-trip bridge loss
// from the loss filter, the pan across the range, and the reflection at which
// hand damping cuts the course off the bridge. Courses whose pitch changed
// fall silent; courses that keep their pitch take the new design while they
// ring.
#pragma once

#include "engine/EngineParams.h"
#include "engine/strings/StringDesign.h"

#include <cstdint>

namespace corvane
{
struct SoundEngine;
struct WaveguideString;

/** Inharmonicity coefficient B of MIDI notes 43..86, indexed by note - 43. */
extern const double inharmonicityTable[44];

/** Bridge admittance factor below note 60 (entry 0) and from note 60 on (entry 1). */
extern const double admittanceFactors[2];

/** One band of resonator ratios: ratio = base + h for h below width. */
struct ResonatorBand
{
    double base;
    double width;
};

/** The three resonator ratio bands, in the order the note hash walks them. */
extern const ResonatorBand resonatorRatios[3];

/** Frequency ratio of the fourth string: 2^(0.3 / 1200), 0.3 cents sharp. */
constexpr double fourthStringRatio = 1.000173301810164;

/** First state of a note's tuning sequence: note * 0x85EBCA77 mod 2^32, 1 instead of 0. */
uint32_t tuningSequenceSeed (int32_t note);

/** The resonator's frequency ratio to its course for a MIDI note. */
double resonatorRatio (int32_t note);

/** Builds the course table from p and designs, tunes and places every course's strings. */
void applyTuning (SoundEngine& e, const EngineParams& p);

/** Hands a design and a strike position to a string without touching its states or buffers. */
void applyStringTuning (WaveguideString& s, const StringTuning& t, double strikeRatio);

/** Splits an integer loop delay n over the four lines, placing the strike point at strikeRatio. */
void splitDelays (WaveguideString& s, int n, double strikeRatio);

/** Gives the four delay lines zeroed power-of-two buffers for loops up to a samples. */
void allocateStringBuffers (WaveguideString& s, int a);
} // namespace corvane
