// The parameter snapshot: every engine field follows its own parameter, the
// defaults come through unchanged, and whatever a host leaves in a raw value
// (NaN, infinities, values outside the range, fractional choices) reaches the
// engine as a number inside the parameter's range.
#include "processor/CorvaneKestrumProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace corvane
{
namespace
{
// The engine field each parameter id must land in.
double fieldFor (const EngineParams& p, const juce::String& id)
{
    // Each parameter id is matched by string against this table, so every test can compare a
    // snapshot field with its own parameter without naming the field. A field filled from the
    // wrong id then shows up as a value mismatch.
    const std::pair<const char*, double> fields[] = {
        { "a4", p.a4 },           { "tone", p.tone },         { "resonance", p.resonance },
        { "decay", p.decay },     { "reverb", p.reverb },     { "room", p.room },
        { "spread", p.spread },   { "variation", p.variation }, { "strike", p.strike },
        { "roll_speed", p.roll_speed }, { "damping", p.damping }, { "stroke", p.stroke },
        { "vel_curve", p.vel_curve }, { "volume", p.volume }, { "width", p.width },
        { "eq_low", p.eq_low },   { "eq_high", p.eq_high },   { "sa", p.sa },
        { "thaat", p.thaat },     { "intonation", p.intonation }, { "off_notes", p.off_notes },
    };
    // This is a linear search over the 21 pairs, and it returns on the first name that equals the
    // id.
    for (const auto& [name, value] : fields)
        if (id == name)
            return value;
    // An id with no entry fails the current test without stopping it. NaN is returned so that the
    // comparison which follows fails as well, since NaN equals nothing.
    ADD_FAILURE() << "no engine field for " << id;
    return std::numeric_limits<double>::quiet_NaN();
}

std::unique_ptr<CorvaneKestrumProcessor> makeProcessor()
{
    // Every processor in this file is given the same folder under the system temp directory, so
    // these tests share no per-test data folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kestrum-snapshot-none");
    return std::make_unique<CorvaneKestrumProcessor> (folder);
}

juce::RangedAudioParameter& parameter (CorvaneKestrumProcessor& processor, const char* id)
{
    // The id is looked up in the processor's parameter tree and is streamed into the failure
    // message, so a missing parameter is named.
    auto* p = processor.valueTreeState.getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}
} // namespace

TEST (ParameterSnapshot, EveryFieldFollowsItsOwnParameter)
{
    auto processor = makeProcessor();
    // Distinct positions for the 21 parameters, so a field reading a neighbour's id shows.
    int i = 0;
    // The positions run 0.1, 0.14, 0.18 and so on, up to 0.1 + 0.04 * 20 = 0.9. All of them lie
    // inside the normalised 0..1 range and no two are equal, so two fields reading the same
    // parameter cannot both match.
    for (auto* p : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // ASSERT stops the test if any parameter is not a ranged one, because the loop below casts
        // without checking.
        ASSERT_NE (ranged, nullptr);
        ranged->setValueNotifyingHost (0.1f + 0.04f * static_cast<float> (i++));
    }
    // The loop must have seen exactly 21 parameters, the same count as the lookup table in
    // fieldFor.
    ASSERT_EQ (i, 21);

    const EngineParams snapshot = processor->readParameters();
    for (auto* p : processor->getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        SCOPED_TRACE (id);
        // The expected value is the tree's raw value in plain units, not the normalised position
        // set above. This checks that the snapshot carries plain units.
        const float raw = processor->valueTreeState.getRawParameterValue (id)->load();
        const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr;
        // A choice parameter is expected as its raw value rounded to a whole index, so a raw 2.6
        // would be expected as 3. Every other parameter is compared exactly, with the float
        // widened to double.
        EXPECT_EQ (fieldFor (snapshot, id), isChoice ? static_cast<double> (juce::roundToInt (raw)) : raw);
    }
}

TEST (ParameterSnapshot, DefaultsArriveUnchangedInTheirUnits)
{
    auto processor = makeProcessor();
    for (auto* p : processor->getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());

    const EngineParams s = processor->readParameters();
    // A default-constructed EngineParams is the reference. Each parameter's default must equal its
    // member initialiser to within 1e-6.
    const EngineParams defaults;
    for (auto* p : processor->getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        SCOPED_TRACE (id);
        EXPECT_NEAR (fieldFor (s, id), fieldFor (defaults, id), 1e-6);
    }
    // Hz and dB, not normalised values.
    EXPECT_FLOAT_EQ (s.a4, 440.0f);
    // The strike default is compared as the plain value 0.085, not as a position in 0..1.
    EXPECT_FLOAT_EQ (s.strike, 0.085f);
    EXPECT_EQ (s.volume, 0.0f);
}

TEST (ParameterSnapshot, ChoicesArriveAsWholeIndices)
{
    auto processor = makeProcessor();
    auto& sa = parameter (*processor, "sa");
    // convertTo0to1 turns index 3 into the normalised position a host would send, and the snapshot
    // must read back the index itself.
    sa.setValueNotifyingHost (sa.convertTo0to1 (3.0f));
    EXPECT_EQ (processor->readParameters().sa, 3);

    auto* thaat = processor->valueTreeState.getRawParameterValue ("thaat");
    // Storing into the atomic raw value skips the parameter's own snapping and leaves a fractional
    // choice the way a host could. The snapshot rounds it: 6.4 gives 6, and 6.6 (below) gives 7.
    thaat->store (6.4f);
    EXPECT_EQ (processor->readParameters().thaat, 6);
    thaat->store (6.6f);
    EXPECT_EQ (processor->readParameters().thaat, 7);
}

TEST (ParameterSnapshot, RawValuesAHostCouldLeaveAreKeptInRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* id;
        float raw;
        double expected;
        const char* why;
    };
    // Non-finite raw values give the parameter's default, for example decay 1, a4 440 and volume
    // 0. Finite values outside the range clamp to its ends: a4 100 becomes 415, volume 40 becomes
    // 12, and thaat 14.6 becomes the last index, 10.
    const Case cases[] = {
        { "decay", nan, 1.0, "NaN takes the default" },
        { "a4", inf, 440.0, "infinity is no value either: the default, not the top" },
        { "volume", -inf, 0.0, "minus infinity: the default" },
        { "eq_high", nan, 0.0, "NaN on a dB control" },
        { "volume", 40.0f, 12.0, "too loud: the top of the range" },
        { "a4", 100.0f, 415.0, "too low: the bottom of the range" },
        { "strike", 1.0f, 0.2, "a strike point off the string" },
        { "spread", -5.0f, 0.0, "negative spread" },
        { "thaat", 14.6f, 10.0, "choice above its list" },
        { "sa", -3.0f, 0.0, "choice below its list" },
        { "sa", nan, 0.0, "NaN choice: the default index" },
        { "off_notes", 7.0f, 1.0, "two-way choice" },
        { "intonation", inf, 0.0, "infinite choice: the default index" },
    };
    auto processor = makeProcessor();
    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.why);
        auto* raw = processor->valueTreeState.getRawParameterValue (tc.id);
        ASSERT_NE (raw, nullptr);
        // The old raw value is kept so it can be put back straight after the snapshot. This way no
        // case leaks its bad value into the cases that follow.
        const float before = raw->load();
        raw->store (tc.raw);
        const EngineParams snapshot = processor->readParameters();
        raw->store (before);
        // The field is compared after the restore, so the snapshot alone must already hold the
        // clamped or defaulted number.
        EXPECT_NEAR (fieldFor (snapshot, tc.id), tc.expected, 1e-6);
    }
}

TEST (ParameterSnapshot, AHostSettingNaNThroughTheParameterStillGivesTheDefault)
{
    auto processor = makeProcessor();
    auto& decay = parameter (*processor, "decay");
    // Here NaN goes through setValueNotifyingHost rather than the raw atomic, and the engine must
    // still see the decay default of 1.
    decay.setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    const EngineParams snapshot = processor->readParameters();
    EXPECT_FLOAT_EQ (snapshot.decay, 1.0f);
}
} // namespace corvane
