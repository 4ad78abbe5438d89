// The parameter snapshot the engine reads: each of the 21 parameters' raw
// (plain) value, loaded from its atomic without a lock, so any thread may take
// one. A host can hand over anything, so every value is kept inside its
// parameter's range and one that is not a number falls back to the parameter's
// default; the ranges and defaults are those of the parameters themselves.
#include "processor/CorvaneKestrumProcessor.h"

#include <cmath>

namespace corvane
{
namespace
{
struct FloatField
{
    const char* id;
    float EngineParams::*field;
};

struct ChoiceField
{
    const char* id;
    int32_t EngineParams::*field;
};

const FloatField floatFields[] = {
    { "a4", &EngineParams::a4 },
    { "tone", &EngineParams::tone },
    { "resonance", &EngineParams::resonance },
    { "decay", &EngineParams::decay },
    { "reverb", &EngineParams::reverb },
    { "room", &EngineParams::room },
    { "spread", &EngineParams::spread },
    { "variation", &EngineParams::variation },
    { "strike", &EngineParams::strike },
    { "roll_speed", &EngineParams::roll_speed },
    { "damping", &EngineParams::damping },
    { "stroke", &EngineParams::stroke },
    { "vel_curve", &EngineParams::vel_curve },
    { "volume", &EngineParams::volume },
    { "width", &EngineParams::width },
    { "eq_low", &EngineParams::eq_low },
    { "eq_high", &EngineParams::eq_high },
};

const ChoiceField choiceFields[] = {
    { "sa", &EngineParams::sa },
    { "thaat", &EngineParams::thaat },
    { "intonation", &EngineParams::intonation },
    { "off_notes", &EngineParams::off_notes },
};

// The parameter's plain value inside its range; false when no such parameter exists.
bool loadPlainValue (const juce::AudioProcessorValueTreeState& state, const char* id, float& value)
{
    const auto* parameter = state.getParameter (id);
    const auto* raw = state.getRawParameterValue (id);
    if (parameter == nullptr || raw == nullptr)
        return false;

    value = raw->load();
    if (! std::isfinite (value))
        value = parameter->convertFrom0to1 (parameter->getDefaultValue());
    const auto& range = parameter->getNormalisableRange();
    value = juce::jlimit (range.start, range.end, value);
    return true;
}
} // namespace

EngineParams CorvaneKestrumProcessor::readParameters() const
{
    EngineParams p;
    float value = 0.0f;
    for (const auto& f : floatFields)
        if (loadPlainValue (valueTreeState, f.id, value))
            p.*f.field = value;
    for (const auto& c : choiceFields)
        if (loadPlainValue (valueTreeState, c.id, value))
            p.*c.field = juce::roundToInt (value);
    return p;
}
} // namespace corvane
