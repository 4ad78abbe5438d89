#include "engine/output/ToneStage.h"

#include "engine/EngineConstants.h"

#include <cmath>

namespace corvane
{
namespace
{
constexpr double lowShelfHz = 150.0;
constexpr double highShelfHz = 4000.0;
// Redesign threshold: smaller moves are inaudible and would cost a design per block.
constexpr float changeThreshold = 1e-6f;

enum class Shelf
{
    low,
    high
};

// Cookbook shelving biquad with slope 1 (Q = 1/sqrt 2); the two shelves differ
// only in the sign of the (A - 1) cos w terms and of b1 and a1.
BiquadCoefficients designShelf (Shelf shelf, double f0, double gainDb, double sampleRate)
{
    // A corner at or above Nyquist (the treble shelf at host rates of 8 kHz and
    // below) leaves the shelf no band to shape, and there the formulas put the
    // poles on or outside the unit circle: such a shelf passes the signal as it is.
    if (! (f0 < 0.5 * sampleRate))
        return {};

    const double a = std::pow (10.0, gainDb / 40.0);
    const double w = twoPi * f0 / sampleRate;
    const double c = std::cos (w);
    const double alpha = std::sin (w) / (2.0 * (1.0 / std::sqrt (2.0)));
    const double k = 2.0 * std::sqrt (a) * alpha;
    const double sign = shelf == Shelf::low ? 1.0 : -1.0;

    const double b0 = a * ((a + 1.0) - sign * (a - 1.0) * c + k);
    const double b1 = sign * 2.0 * a * ((a - 1.0) - sign * (a + 1.0) * c);
    const double b2 = a * ((a + 1.0) - sign * (a - 1.0) * c - k);
    const double a0 = (a + 1.0) + sign * (a - 1.0) * c + k;
    const double a1 = -sign * 2.0 * ((a - 1.0) + sign * (a + 1.0) * c);
    const double a2 = (a + 1.0) + sign * (a - 1.0) * c - k;

    return { static_cast<float> (b0 / a0), static_cast<float> (b1 / a0), static_cast<float> (b2 / a0),
             static_cast<float> (a1 / a0), static_cast<float> (a2 / a0) };
}

// A non-finite control (a broken host value) keeps the previous design.
bool changed (float value, float last)
{
    return std::isfinite (value) && std::fabs (value - last) > changeThreshold;
}

float runBiquad (const BiquadCoefficients& q, BiquadState& s, float x)
{
    const float y = q.b0 * x + q.b1 * s.x1 + q.b2 * s.x2 - q.a1 * s.y1 - q.a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}
} // namespace

void updateToneControls (ToneStage& t, float eqLow, float eqHigh, float room)
{
    // Filter states are left alone: the shelves continue with new coefficients.
    if (changed (eqLow, t.lastEqLow))
    {
        t.lowShelf = designShelf (Shelf::low, lowShelfHz, eqLow, t.sampleRate);
        t.lastEqLow = eqLow;
    }
    if (changed (eqHigh, t.lastEqHigh))
    {
        t.highShelf = designShelf (Shelf::high, highShelfHz, eqHigh, t.sampleRate);
        t.lastEqHigh = eqHigh;
    }
    // Without a reverb the room stays pending, so the first reverb built gets it.
    if (t.reverb != nullptr && changed (room, t.lastRoom))
    {
        designReverb (*t.reverb, 1.3f * room + 0.5f, 2.7f * room + 0.8f, 0.45f);
        t.lastRoom = room;
    }
}

void processToneStage (ToneStage& t, float& left, float& right)
{
    left = runBiquad (t.highShelf, t.highState[0], runBiquad (t.lowShelf, t.lowState[0], left));
    right = runBiquad (t.highShelf, t.highState[1], runBiquad (t.lowShelf, t.lowState[1], right));
}
void clearToneStage (ToneStage& t)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        t.lowState[channel] = BiquadState {};
        t.highState[channel] = BiquadState {};
    }
    if (t.reverb != nullptr)
        clearReverb (*t.reverb);
}

bool toneStageIsQuiet (const ToneStage& t)
{
    for (const BiquadState* states : { t.lowState, t.highState })
        for (int channel = 0; channel < 2; ++channel)
        {
            const BiquadState& q = states[channel];
            if (q.x1 != 0.0f || q.x2 != 0.0f || q.y1 != 0.0f || q.y2 != 0.0f)
                return false;
        }
    return true;
}
} // namespace corvane
