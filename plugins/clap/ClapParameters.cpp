// The processor's parameters as a CLAP host sees them: ids, descriptions,
// values and texts. See ClapParameters.h for the id scheme.
#include "plugins/clap/ClapParameters.h"

#include <cmath>
#include <cstring>

namespace corvane::clap
{
namespace
{
    /** A host's double clamped in double precision first: a float cannot hold every double. */
    float clampToRange (const juce::NormalisableRange<float>& range, double value)
    {
        return static_cast<float> (juce::jlimit (static_cast<double> (range.start), static_cast<double> (range.end), value));
    }

    /** True when the text opens with a number, where the parameters read their number from:
        an optional sign, then a digit, or a decimal point and a digit. */
    bool startsWithNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();
        if (*p == '+' || *p == '-')
            ++p;
        if (*p == '.')
            ++p;
        return juce::CharacterFunctions::isDigit (*p);
    }
} // namespace

Id hostParamId (const juce::String& parameterId)
{
    // FNV-1a, 32 bits: offset basis and prime as published for that width.
    uint32_t hash = 2166136261u;
    for (const char* c = parameterId.toRawUTF8(); *c != 0; ++c)
    {
        hash ^= static_cast<uint8_t> (*c);
        hash *= 16777619u;
    }
    // The all-ones id means "no parameter" to a host.
    return hash == invalidId ? hash - 1 : hash;
}

ParameterTable::ParameterTable (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& treeToUse,
                                juce::AudioProcessorValueTreeState::Listener& treeListenerToUse)
    : tree (treeToUse), treeListener (treeListenerToUse)
{
    const auto& parameters = processor.getParameters();
    entryOfProcessorIndex.assign (static_cast<size_t> (parameters.size()), -1);
    for (int i = 0; i < parameters.size(); ++i)
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
        {
            entryOfProcessorIndex[static_cast<size_t> (i)] = static_cast<int> (entries.size());
            entries.push_back ({ hostParamId (ranged->getParameterID()), ranged, tree.getRawParameterValue (ranged->getParameterID()) });
        }
    }
    undelivered = std::make_unique<std::atomic<bool>[]> (entries.size());
}

const ParameterTable::Entry* ParameterTable::find (Id id) const
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

bool ParameterTable::getInfo (uint32_t index, ParamInfo& info) const
{
    if (index >= entries.size())
        return false;
    const auto& entry = entries[index];
    const auto& parameter = *entry.parameter;
    const auto& range = parameter.getNormalisableRange();

    info = {};
    info.id = entry.id;
    info.flags = paramIsAutomatable;
    // Choices are indices that read as names; the float parameters are continuous for a host
    // even where they snap to a fine interval.
    if (dynamic_cast<const juce::AudioParameterChoice*> (&parameter) != nullptr)
        info.flags |= paramIsStepped | paramIsEnum;
    info.cookie = nullptr;
    parameter.getName (static_cast<int> (nameSize) - 1).copyToUTF8 (info.name, nameSize);
    info.module[0] = 0;
    info.minValue = range.start;
    info.maxValue = range.end;
    info.defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
    return true;
}

bool ParameterTable::getValue (Id id, double& value) const
{
    const Entry* entry = find (id);
    if (entry == nullptr)
        return false;
    value = entry->parameter->convertFrom0to1 (entry->parameter->getValue());
    return true;
}

bool ParameterTable::valueToText (Id id, double value, char* buffer, uint32_t capacity) const
{
    const Entry* entry = find (id);
    if (entry == nullptr || buffer == nullptr || capacity == 0 || std::isnan (value))
        return false;
    const auto& parameter = *entry->parameter;
    const auto& range = parameter.getNormalisableRange();
    const auto plain = clampToRange (range, value);
    const juce::String text = parameter.getText (parameter.convertTo0to1 (plain), static_cast<int> (capacity) - 1);
    // copyToUTF8 cuts on a character boundary and always terminates.
    text.copyToUTF8 (buffer, capacity);
    return true;
}

bool ParameterTable::textToValue (Id id, const char* text, double& value) const
{
    const Entry* entry = find (id);
    if (entry == nullptr || text == nullptr)
        return false;
    const auto& parameter = *entry->parameter;
    const juce::String input = juce::String::fromUTF8 (text).trim();

    // A choice reads only its own names; the other parameters read the number the text opens
    // with, so text that opens with anything else would land on the parameter's zero.
    if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        if (! choice->choices.contains (input))
            return false;
    }
    else if (! startsWithNumber (input))
    {
        return false;
    }
    value = parameter.convertFrom0to1 (parameter.getValueForText (input));
    return true;
}

bool ParameterTable::setFromHost (Id id, double value)
{
    const Entry* entry = find (id);
    if (entry == nullptr || std::isnan (value))
        return false;
    auto& parameter = *entry->parameter;
    const auto& range = parameter.getNormalisableRange();
    const auto plain = clampToRange (range, value);
    // Telling the listeners here would take their locks on the audio thread. The parameter
    // and the copy the processor reads move now (the copy as the tree would compute it);
    // the listeners hear of it on the main thread.
    parameter.setValue (parameter.convertTo0to1 (plain));
    if (entry->plainValue != nullptr)
        entry->plainValue->store (parameter.convertFrom0to1 (parameter.getValue()));
    undelivered[static_cast<size_t> (entry - entries.data())].store (true);
    return true;
}

void ParameterTable::deliverHostChanges()
{
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (! undelivered[i].exchange (false))
            continue;
        auto& parameter = *entries[i].parameter;
        const float normalised = parameter.getValue();
        // The parameter's own listeners: controls, attachments, the processor's listeners.
        parameter.sendValueChangedMessageToListeners (normalised);
        // The tree finds its copy already moved and would skip the rest: its saved value and
        // its listener are brought up to date here.
        const float plain = parameter.convertFrom0to1 (normalised);
        auto child = tree.state.getChildWithProperty ("id", parameter.getParameterID());
        if (child.isValid())
            child.setProperty ("value", plain, nullptr);
        treeListener.parameterChanged (parameter.getParameterID(), plain);
    }
}

bool ParameterTable::describeEdit (int processorIndex, float normalised, Id& id, double& value) const
{
    if (processorIndex < 0 || static_cast<size_t> (processorIndex) >= entryOfProcessorIndex.size())
        return false;
    const int entryIndex = entryOfProcessorIndex[static_cast<size_t> (processorIndex)];
    if (entryIndex < 0)
        return false;
    const auto& entry = entries[static_cast<size_t> (entryIndex)];
    id = entry.id;
    value = entry.parameter->convertFrom0to1 (normalised);
    return true;
}
} // namespace corvane::clap
