// The parameter table as hosts see it: order, ids, names, ranges, defaults,
// attributes, the value texts, and typed text read back (including garbage).
#include "processor/CorvaneKestrumProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace corvane
{
namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isChoice;
    // start, end, interval and defaultValue are in plain units. A skew of 1 means linear, and
    // decay is the only row with another skew.
    float start, end, interval, skew, defaultValue;
};

// Choice rows carry their index range: 0..count-1 in steps of 1.
constexpr float decaySkew = 0.8180679082870483f;
// Row order must match the order in which the processor hands parameters to hosts, which is the
// first thing checked below.
const ParameterRow parameterTable[] = {
    { "tone", "Tone", false, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "resonance", "Resonance", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.15f },
    { "decay", "Decay", false, 0.25f, 2.0f, 0.01f, decaySkew, 1.0f },
    { "reverb", "Reverb", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.2f },
    { "sa", "Sa", true, 0.0f, 11.0f, 1.0f, 1.0f, 0.0f },
    { "thaat", "Thaat", true, 0.0f, 10.0f, 1.0f, 1.0f, 0.0f },
    { "intonation", "Intonation", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "off_notes", "Off-raga Notes", true, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f },
    { "a4", "A4 Tuning", false, 415.0f, 466.0f, 0.1f, 1.0f, 440.0f },
    { "spread", "Unison Spread", false, 0.0f, 2.0f, 0.01f, 1.0f, 1.0f },
    { "variation", "Variation", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.7f },
    { "strike", "Strike Point", false, 0.04f, 0.2f, 0.001f, 1.0f, 0.085f },
    { "roll_speed", "Roll Speed", false, 0.5f, 1.5f, 0.01f, 1.0f, 1.0f },
    { "damping", "Hand Damping", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "vel_curve", "Velocity Curve", false, -1.0f, 1.0f, 0.01f, 1.0f, 0.0f },
    { "volume", "Volume", false, -24.0f, 12.0f, 0.1f, 1.0f, 0.0f },
    { "width", "Stereo Width", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.8f },
    { "room", "Room Size", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f },
    { "eq_low", "Bass EQ", false, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f },
    { "eq_high", "Treble EQ", false, -12.0f, 12.0f, 0.1f, 1.0f, 0.0f },
    { "stroke", "Stroke", false, 0.0f, 1.0f, 0.01f, 1.0f, 0.4f },
};

class ParameterLayoutTest : public ::testing::Test
{
protected:
    // getNonexistentChildFile picks a path that does not yet exist, and nothing here creates it.
    // It is declared before the processor so that it is initialised first.
    juce::File dataFolder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("kestrum-layout", "", false);
    CorvaneKestrumProcessor processor { dataFolder };

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.valueTreeState.getParameter (id);
        if (p == nullptr)
            throw std::runtime_error (std::string ("no parameter ") + id);
        return *p;
    }

    // The text a host shows for a plain value (through the normalised form, as hosts do).
    juce::String textOf (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 0);
    }

    // The plain value a host gets for typed text.
    float valueOfText (const char* id, const juce::String& text)
    {
        auto& p = parameter (id);
        // getValueForText returns a normalised value, so it is mapped back into plain units to
        // compare against the cases.
        return p.convertFrom0to1 (p.getValueForText (text));
    }
};

TEST_F (ParameterLayoutTest, HostsSeeTheTwentyOneParametersInTableOrder)
{
    const auto& parameters = processor.getParameters();
    // The count must equal the table size, 21, before any index into the table is trusted.
    ASSERT_EQ (parameters.size(), (int) std::size (parameterTable));
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        // A length limit of 100 is longer than any name, so the full name is compared.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr, row.isChoice);
        // Exactly one of the two casts must succeed, matching the row's isChoice flag.
        EXPECT_EQ (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr, ! row.isChoice);

        const auto& range = p->getNormalisableRange();
        // Exact equality is intended: each range field must match the table literal bit for bit,
        // not just closely.
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        // The default stays the table's, whatever preset start-up applied.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue, 1.0e-6f);
    }
}

TEST_F (ParameterLayoutTest, ChoiceListsAreTheNamesInIndexOrder)
{
    const struct
    {
        const char* id;
        juce::StringArray names;
    } lists[] = {
        { "sa", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" } },
        { "thaat", { "Bilawal", "Kalyan", "Khamaj", "Bhairav", "Poorvi", "Marwa",
                     "Kafi", "Asavari", "Bhairavi", "Todi", "Chromatic" } },
        { "intonation", { "Just", "Equal" } },
        { "off_notes", { "Snap", "Mute" } },
    };
    for (const auto& list : lists)
    {
        SCOPED_TRACE (list.id);
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter (list.id));
        ASSERT_NE (choice, nullptr);
        EXPECT_EQ (choice->choices, list.names);
        for (int index = 0; index < list.names.size(); ++index)
            EXPECT_EQ (textOf (list.id, (float) index), list.names[index]);
    }
}

// The skew puts 1.0 at the middle of the knob, 0.25..1 below it and 1..2 above.
TEST_F (ParameterLayoutTest, DecayIsOneAtTheCentreOfItsRange)
{
    auto& decay = parameter ("decay");
    // Worked example: with skew s, 0.5 maps to 0.25 + 1.75 × 0.5^(1/s). For this to give 1.0,
    // 0.5^(1/s) must equal 0.75 / 1.75 ≈ 0.4286, so 1/s ≈ 1.2224 and s ≈ 0.8181, the table's
    // decaySkew.
    EXPECT_NEAR (decay.convertFrom0to1 (0.5f), 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (decay.convertFrom0to1 (0.0f), 0.25f);
    EXPECT_FLOAT_EQ (decay.convertFrom0to1 (1.0f), 2.0f);

    juce::NormalisableRange<float> centred (0.25f, 2.0f);
    centred.setSkewForCentre (1.0f);
    // The skew is compared exactly against the framework's own centre computation, so a
    // hand-rounded constant would fail.
    EXPECT_EQ (decay.getNormalisableRange().skew, centred.skew);
}

TEST_F (ParameterLayoutTest, ValuesSnapToTheirIntervals)
{
    const struct
    {
        const char* id;
        float asked, expected;
        const char* reason;
    } cases[] = {
        { "a4", 440.04f, 440.0f, "tenths of a hertz" },
        { "a4", 432.06f, 432.1f, "rounds to the nearest tenth" },
        { "strike", 0.0854f, 0.085f, "thousandths" },
        { "volume", -3.46f, -3.5f, "tenths of a dB" },
        { "resonance", 0.333f, 0.33f, "hundredths" },
        { "a4", 500.0f, 466.0f, "clamped to the top" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto& p = parameter (c.id);
        // Setting through the normalised form snaps the value to its interval and clamps it to the
        // range on the way in. For example, 432.06 becomes 432.1, and 500 becomes the top, 466.
        p.setValueNotifyingHost (p.convertTo0to1 (c.asked));
        // The raw atomic holds the snapped plain value. The tolerance allows for float steps such
        // as 0.33.
        EXPECT_NEAR (processor.valueTreeState.getRawParameterValue (c.id)->load(), c.expected, 1.0e-4f);
    }
}

TEST_F (ParameterLayoutTest, ValueTextsShowUnitsAndRounding)
{
    const struct
    {
        const char* id;
        float value;
        const char* text;
        const char* reason;
    } cases[] = {
        { "tone", 0.0f, "0.00", "two decimals, no suffix" },
        { "tone", -0.0f, "0.00", "negative zero prints without a sign" },
        { "vel_curve", -0.004f, "0.00", "rounds to zero from below: no sign" },
        { "vel_curve", -0.5f, "-0.50", "negative values keep their sign" },
        { "a4", 440.0f, "440.0 Hz", "one decimal and hertz" },
        { "strike", 0.085f, "0.085", "three decimals" },
        { "volume", -24.0f, "-24.0 dB", "bottom of the volume range" },
        { "eq_high", 3.5f, "3.5 dB", "one decimal and decibels" },
        { "resonance", 0.15f, "15 %", "space before the percent sign" },
        { "spread", 2.0f, "200 %", "spread reaches two hundred percent" },
        { "damping", 0.0f, "0 %", "zero percent" },
        { "decay", 1.0f, "1.00x", "multiplier with two decimals" },
        { "roll_speed", 0.5f, "0.50x", "multiplier below one" },
        { "decay", 0.25f, "0.25x", "bottom of the skewed range" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // The texts are exact, including the space before " %", the " Hz" and " dB" suffixes, and
        // the "x" with no space.
        EXPECT_EQ (textOf (c.id, c.value), c.text);
    }
}

// Interval snapping lands grid values on exact zeros, so reach the text with values
// just below zero by switching the snapping of this test's own parameter off.
TEST_F (ParameterLayoutTest, ValuesRoundingToZeroFromBelowShowNoMinusSign)
{
    for (const char* id : { "tone", "vel_curve", "volume", "eq_low" })
    {
        SCOPED_TRACE (id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (&parameter (id));
        ASSERT_NE (p, nullptr);
        // Zero turns off interval snapping on this fixture's own processor, so values just below
        // zero reach the text function unchanged. No other test shares this processor.
        p->range.interval = 0.0f;
        // -0.0004 would print as "-0.00" or "-0.0" if the sign were kept after rounding.
        const auto text = textOf (id, -0.0004f);
        EXPECT_FALSE (text.startsWith ("-")) << text;
        EXPECT_TRUE (text.startsWith ("0.0")) << text;
        // A value that does not round to zero must still show its minus sign.
        EXPECT_TRUE (textOf (id, -0.3f).startsWith ("-0.3"));
    }
}

// Single-precision products like 0.29f * 100 land just below the whole number:
// only rounding (not truncation) gives the percentage every grid value means.
TEST_F (ParameterLayoutTest, EveryPercentStepShowsItsOwnWholeNumber)
{
    // Each step from 0 to 200 percent must show its own integer; for example, 0.29 must show "29
    // %", not "28 %".
    for (int percent = 0; percent <= 200; ++percent)
        EXPECT_EQ (textOf ("spread", (float) percent / 100.0f), juce::String (percent) + " %");
}

// Hosts let users type a value: "20" in a percent field means 20 %, not 20.0 clamped to the top.
TEST_F (ParameterLayoutTest, TypedTextReadsBackInTheUnitShown)
{
    const struct
    {
        const char* id;
        const char* text;
        float expected;
        const char* reason;
    } cases[] = {
        { "resonance", "20", 0.2f, "bare number in percent" },
        { "resonance", "20 %", 0.2f, "the shown form" },
        { "resonance", "20%", 0.2f, "no space" },
        { "resonance", " 35 % ", 0.35f, "surrounding spaces" },
        { "spread", "150 %", 1.5f, "percent above one hundred" },
        { "a4", "432.5 Hz", 432.5f, "hertz suffix" },
        { "a4", "441", 441.0f, "bare hertz" },
        { "volume", "-3.5 dB", -3.5f, "negative decibels" },
        { "decay", "1.50x", 1.5f, "multiplier suffix" },
        { "roll_speed", "0.75", 0.75f, "bare multiplier" },
        { "strike", "0.120", 0.12f, "three decimals" },
        { "tone", "-0.25", -0.25f, "negative fixed value" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // The same parser accepts the shown form, the bare number and loose spacing. Values are
        // compared in plain units, so "20" for resonance must come back as 0.2.
        EXPECT_NEAR (valueOfText (c.id, c.text), c.expected, 1.0e-5f);
    }
}

TEST_F (ParameterLayoutTest, EveryShownTextReadsBackToTheSameValue)
{
    for (auto* base : processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (base);
        SCOPED_TRACE (p.getParameterID().toStdString());
        for (int step = 0; step <= 20; ++step)
        {
            // Going through convertFrom0to1 and back snaps each of the 21 steps onto a value the
            // parameter can actually hold. Choice parameters land on whole indices, so the round
            // trip covers them too.
            const float normalised = p.convertTo0to1 (p.convertFrom0to1 ((float) step / 20.0f));
            const auto text = p.getText (normalised, 0);
            const float back = p.getValueForText (text);
            // The text must read back to the same normalised value within 1e-5, for every step of
            // every parameter.
            EXPECT_NEAR (back, normalised, 1.0e-5f) << text;
        }
    }
}

TEST_F (ParameterLayoutTest, GarbageTextGivesADefinedValueInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* text;
        float expectedNormalised; // NaN: any value in range will do
        const char* reason;
    } cases[] = {
        { "", nan, "empty text" },
        { "abc", nan, "no number at all" },
        { "%%%", nan, "only symbols" },
        { "1e40", 1.0f, "beyond every range: the top" },
        { "-1e40", 0.0f, "below every range: the bottom" },
        { "inf", 1.0f, "infinity: the top" },
        { "-inf", 0.0f, "minus infinity: the bottom" },
    };
    for (auto* base : processor.getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (base);
        // Choice parameters are skipped: these cases cover only the numeric text parsers.
        if (dynamic_cast<juce::AudioParameterChoice*> (&p) != nullptr)
            continue;
        SCOPED_TRACE (p.getParameterID().toStdString());
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.reason);
            const float value = p.getValueForText (c.text);
            // Whatever the text, the result is normalised, so it must be finite and inside 0..1
            // before the exact cases are checked.
            ASSERT_TRUE (std::isfinite (value));
            EXPECT_GE (value, 0.0f);
            EXPECT_LE (value, 1.0f);
            if (! std::isnan (c.expectedNormalised))
            {
                // Overflowing and infinite inputs must land exactly on the range ends, 1.0 at the
                // top and 0.0 at the bottom.
                EXPECT_EQ (value, c.expectedNormalised);
            }
        }
        // "nan" parses to NaN, which must never reach a parameter: it reads as the default.
        EXPECT_EQ (p.getValueForText ("nan"), p.getDefaultValue());
    }
}

TEST_F (ParameterLayoutTest, TextOfNonFiniteValuesIsDefined)
{
    const float inputs[] = { std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity() };
    // This loop includes the choice parameters, unlike the garbage-text test above: every
    // parameter must produce some text for NaN and for both infinities.
    for (auto* p : processor.getParameters())
        for (const float normalised : inputs)
            EXPECT_FALSE (p->getText (normalised, 0).isEmpty());
    // Out-of-range normalised values are clamped before they are shown.
    EXPECT_EQ (parameter ("a4").getText (std::numeric_limits<float>::infinity(), 0), "466.0 Hz");
    // Minus infinity is clamped to the bottom of resonance and shown as a percentage.
    EXPECT_EQ (parameter ("resonance").getText (-std::numeric_limits<float>::infinity(), 0), "0 %");
}
} // namespace
} // namespace corvane
