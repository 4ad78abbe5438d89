// Output tone controls: a bass shelf at 150 Hz and a treble shelf at 4 kHz,
// each a direct-form-I biquad per channel (the cookbook shelving designs with
// slope 1), plus the reverb the stage owns. The controls are redesigned only
// when they move, so the per-block update is three comparisons at rest.
#pragma once

#include "engine/output/Reverb.h"

#include <memory>

namespace corvane
{
/** Biquad coefficients normalised so that a0 = 1; the default is the identity. */
struct BiquadCoefficients
{
    float b0 = 1.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
    float a1 = 0.0f;
    float a2 = 0.0f;
};

/** Direct-form-I history of one channel. */
struct BiquadState
{
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

/** The output shelves of both channels and the engine's reverb. */
struct ToneStage
{
    BiquadCoefficients lowShelf;
    BiquadState lowState[2];  // left, right
    BiquadCoefficients highShelf;
    BiquadState highState[2]; // left, right
    std::unique_ptr<Reverb> reverb; // null until the engine is prepared
    double sampleRate = 48000.0;
    // Values no control can take, so the first update designs everything.
    float lastRoom = -1.0f;
    float lastEqLow = -100.0f;
    float lastEqHigh = -100.0f;
};

/** Redesigns the shelves (gains in dB) and the reverb (room 0..1) where their controls changed. */
void updateToneControls (ToneStage& t, float eqLow, float eqHigh, float room);

/** Filters one sample of each channel in place: low shelf, then high shelf. */
void processToneStage (ToneStage& t, float& left, float& right);

/** True when both shelves of both channels hold only zeros. */
bool toneStageIsQuiet (const ToneStage& t);

/** Zeroes both shelves' states and the reverb's; designs and remembered controls stay. */
void clearToneStage (ToneStage& t);
} // namespace corvane
