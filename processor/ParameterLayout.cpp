// The instrument's 21 automatable parameters, declared once in one table-like
// function. Creation order is the order hosts list them, the order of the
// processor's parameter list and the order in which presets are applied.
// Every float parameter shows its value in a fixed form (decimals with a unit,
// a percentage or a multiplier) and reads typed text back in that same form.
#include "processor/CorvaneKestrumProcessor.h"

#include <cmath>

namespace corvane
{
namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ValueToText = std::function<juce::String (float, int)>;
using TextToValue = std::function<float (const juce::String&)>;

// Parameter ids carry version hint 1 so hosts can tell them apart from any later additions.
constexpr int versionHint = 1;
// Percent parameters hold fractions but show and read whole percentages.
constexpr float percentUnits = 100.0f;

/** Value text with a fixed number of decimals and a unit suffix. */
ValueToText fixed (int decimals, const char* suffix)
{
    return [decimals, suffix] (float value, int)
    {
        const float scale = powf (10.0f, (float) decimals);
        const float rounded = roundf (value * scale) / scale;
        // Adding +0 turns -0 into +0, so a value that rounds to zero from below shows no minus sign.
        const float shown = 0.0f + rounded;
        return juce::String ((double) shown, decimals) + suffix;
    };
}

/** Value text of a 0..1 (or 0..2) amount as a whole percentage: "15 %". */
ValueToText percent()
{
    return [] (float value, int) { return juce::String (juce::roundToInt (value * percentUnits)) + " %"; };
}

/** Reads typed text back: its leading number divided by unitsPerValue, snapped into the range.
    Garbage text reads as 0 (then clamped), "nan" gives the default, infinities clamp to an end. */
TextToValue readBack (juce::NormalisableRange<float> range, float defaultValue, float unitsPerValue)
{
    return [range, defaultValue, unitsPerValue] (const juce::String& text)
    {
        const float value = (float) text.trim().getDoubleValue() / unitsPerValue;
        if (std::isnan (value))
            return defaultValue;
        return range.snapToLegalValue (value);
    };
}

/** Adds one float parameter. Text is read back in units of 1 / unitsPerValue: percent
    parameters pass 100, so "15 %", "15%" and "15" all mean 0.15. */
void addFloatParameter (Layout& layout, const char* id, const char* name,
                        juce::NormalisableRange<float> range, float defaultValue,
                        ValueToText valueToText, float unitsPerValue = 1.0f)
{
    auto textToValue = readBack (range, defaultValue, unitsPerValue);
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, versionHint }, name, range, defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction (std::move (valueToText))
            .withValueFromStringFunction (std::move (textToValue))));
}

/** Adds one choice parameter with default index 0. */
void addChoiceParameter (Layout& layout, const char* id, const char* name, juce::StringArray choices)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { id, versionHint }, name, std::move (choices), 0));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout CorvaneKestrumProcessor::createLayout()
{
    using Range = juce::NormalisableRange<float>;
    // Two decimals and an "x": no rounding step of its own, unlike the fixed texts.
    const auto multiplier = [] (float value, int) { return juce::String ((double) value, 2) + "x"; };
    // The decay skew puts 1.0 at the centre of the normalised range: ln 0.5 / ln (0.75 / 1.75).
    const float decaySkew = 0.8180679082870483f;

    Layout layout;
    addFloatParameter (layout, "tone", "Tone", Range (-1.0f, 1.0f, 0.01f, 1.0f), 0.0f, fixed (2, ""));
    addFloatParameter (layout, "resonance", "Resonance", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.15f, percent(), percentUnits);
    addFloatParameter (layout, "decay", "Decay", Range (0.25f, 2.0f, 0.01f, decaySkew), 1.0f, multiplier);
    addFloatParameter (layout, "reverb", "Reverb", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.2f, percent(), percentUnits);
    addChoiceParameter (layout, "sa", "Sa",
                        { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" });
    addChoiceParameter (layout, "thaat", "Thaat",
                        { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa",
                          "Kafi", "Asavari", "Bhairavi", "Todi", "Chromatic" });
    addChoiceParameter (layout, "intonation", "Intonation", { "Just", "Equal" });
    addChoiceParameter (layout, "off_notes", "Off-raga Notes", { "Snap", "Mute" });
    addFloatParameter (layout, "a4", "A4 Tuning", Range (415.0f, 466.0f, 0.1f, 1.0f), 440.0f, fixed (1, " Hz"));
    addFloatParameter (layout, "spread", "Unison Spread", Range (0.0f, 2.0f, 0.01f, 1.0f), 1.0f, percent(), percentUnits);
    addFloatParameter (layout, "variation", "Variation", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.7f, percent(), percentUnits);
    addFloatParameter (layout, "strike", "Strike Point", Range (0.04f, 0.2f, 0.001f, 1.0f), 0.085f, fixed (3, ""));
    addFloatParameter (layout, "roll_speed", "Roll Speed", Range (0.5f, 1.5f, 0.01f, 1.0f), 1.0f, multiplier);
    addFloatParameter (layout, "damping", "Hand Damping", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.0f, percent(), percentUnits);
    addFloatParameter (layout, "vel_curve", "Velocity Curve", Range (-1.0f, 1.0f, 0.01f, 1.0f), 0.0f, fixed (2, ""));
    addFloatParameter (layout, "volume", "Volume", Range (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));
    addFloatParameter (layout, "width", "Stereo Width", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.8f, percent(), percentUnits);
    addFloatParameter (layout, "room", "Room Size", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.4f, percent(), percentUnits);
    addFloatParameter (layout, "eq_low", "Bass EQ", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));
    addFloatParameter (layout, "eq_high", "Treble EQ", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));
    addFloatParameter (layout, "stroke", "Stroke", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.4f, percent(), percentUnits);
    return layout;
}
} // namespace corvane
