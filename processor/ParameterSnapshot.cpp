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
    for (const auto& f : engineParamsFloatFields)
        if (loadPlainValue (valueTreeState, f.id, value))
            p.*f.member = value;
    for (const auto& c : engineParamsChoiceFields)
        if (loadPlainValue (valueTreeState, c.id, value))
            p.*c.member = juce::roundToInt (value);
    return p;
}
} // namespace corvane
