// Plug-in state: the parameter tree as XML, with the editor scale, the keyboard
// flag, the current preset key and its modified flag as root properties, inside
// JUCE's binary XML wrapper (magic "VC2!", a 32-bit text length, the text, a
// zero byte). Hosts hand the block back from their projects, so restoring treats
// it as outside input: it is read only within its own bytes, screened before
// the recursive XML parser sees it, and every parameter value is made finite
// and legal before any parameter (and through it the engine) takes it.
#include "processor/CorvaneKestrumProcessor.h"
#include "processor/StateXmlScreen.h"
#include "processor/Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace corvane
{
namespace
{
constexpr uint32_t xmlBlockMagic = 0x21324356; // the bytes "VC2!"
constexpr float defaultUiScale = 0.8f;

// The XML of a state block, or null when the block is not one. Follows JUCE's
// own reading (at least 9 bytes, the magic, a positive signed length, text up
// to the declared length or the block's end, ending at a zero byte) but refuses
// text that is not well-formed UTF-8: the framework's decoder steps over a
// character cut off at the end and on past the terminator.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != xmlBlockMagic)
        return nullptr;

    const auto declaredBytes = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (declaredBytes <= 0)
        return nullptr;

    const auto available = static_cast<size_t> (std::min (declaredBytes, sizeInBytes - 8));
    const auto* textBytes = bytes + 8;
    const auto textLength = static_cast<size_t> (std::find (textBytes, textBytes + available, '\0') - textBytes);
    if (textLength == 0 || ! isWellFormedUtf8 (textBytes, textLength))
        return nullptr;

    const auto text = juce::String::fromUTF8 (textBytes, static_cast<int> (textLength));
    if (! isSafeStateXml (text))
        return nullptr;

    return juce::parseXML (text);
}

// A stored value as a number, read as JUCE reads it (text that is no number
// reads as 0); nothing when the result is not finite.
std::optional<double> finiteNumber (const juce::var& value)
{
    const auto number = static_cast<double> (value);
    if (! std::isfinite (number))
        return std::nullopt;
    return number;
}

// XML may repeat an attribute, and the tree keeps every copy: it reads the
// first, but saving writes them all under one name and the last one stays.
// Keeping only the first makes what is saved what was restored. The screen
// has bounded the depth, so the recursion is bounded too.
void keepFirstOfEachProperty (juce::ValueTree& tree)
{
    juce::NamedValueSet firsts;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! firsts.contains (name))
            firsts.set (name, tree.getProperty (name));
    }
    if (firsts.size() != tree.getNumProperties())
    {
        tree.removeAllProperties (nullptr);
        for (const auto& property : firsts)
            tree.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : tree)
        keepFirstOfEachProperty (child);
}

// The parameter tree takes a value from any direct child that carries a
// parameter's id, whatever the child's type, and the last such child wins;
// only "PARAM" children are made legal, so no other child may stay.
void removeChildrenOtherThanParameters (juce::ValueTree& state)
{
    for (int i = state.getNumChildren(); --i >= 0;)
        if (! state.getChild (i).hasType ("PARAM"))
            state.removeChild (i, nullptr);
}

// The parameter tree takes a value from the last element of an id, while a wrapper
// that writes a value into the tree finds the first. Keeping only the last makes
// the two one element: a project opens with the values it always has, a later
// write lands where it is read, and every save names each parameter once.
void keepLastParameterOfEachId (juce::ValueTree& state)
{
    std::set<juce::String> ids;
    for (int i = state.getNumChildren(); --i >= 0;)
        if (! ids.insert (state.getChild (i).getProperty ("id").toString()).second)
            state.removeChild (i, nullptr);
}

// Gives every parameter exactly one finite, in-range, on-step value in the
// tree before it is installed: JUCE would pass NaN straight to the parameter,
// and a parameter missing from the block takes its default.
void makeParameterValuesLegal (juce::ValueTree& state, const juce::AudioProcessor& processor)
{
    for (auto* base : processor.getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto defaultValue = parameter->convertFrom0to1 (parameter->getDefaultValue());
        bool found = false;

        for (auto child : state)
        {
            if (! child.hasType ("PARAM") || child.getProperty ("id").toString() != parameter->paramID)
                continue;

            found = true;
            auto value = defaultValue;
            if (const auto stored = finiteNumber (child.getProperty ("value", defaultValue)))
            {
                // Clamped in double first: a huge finite double would become an infinite float.
                const auto clamped = static_cast<float> (std::clamp (*stored, (double) range.start, (double) range.end));
                value = parameter->convertFrom0to1 (parameter->convertTo0to1 (clamped));
            }
            child.setProperty ("value", value, nullptr);
        }

        if (! found)
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", parameter->paramID, nullptr);
            child.setProperty ("value", defaultValue, nullptr);
            state.appendChild (child, nullptr);
        }
    }
}
} // namespace

void CorvaneKestrumProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy, so saving never changes the live tree.
    auto state = valueTreeState.copyState();
    state.setProperty ("uiScale", static_cast<double> (uiScale.load()), nullptr);
    state.setProperty ("showKeys", showKeys.load(), nullptr);
    state.setProperty ("preset", juce::String::fromUTF8 (currentPresetKey.data(), static_cast<int> (currentPresetKey.size())),
                       nullptr);
    state.setProperty ("presetDirty", presetDirty.load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvaneKestrumProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool CorvaneKestrumProcessor::restoreState (const void* data, int sizeInBytes)
{
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (valueTreeState.state.getType().toString()))
        return false;

    auto state = juce::ValueTree::fromXml (*xml);
    if (! state.isValid())
        return false;

    const auto scale = finiteNumber (state.getProperty ("uiScale", defaultUiScale)).value_or (defaultUiScale);
    uiScale = static_cast<float> (std::clamp (scale, 0.75, 2.0));
    showKeys = static_cast<bool> (state.getProperty ("showKeys", true));

    keepFirstOfEachProperty (state);
    removeChildrenOtherThanParameters (state);
    keepLastParameterOfEachId (state);
    makeParameterValuesLegal (state, *this);

    // The flag keeps the tree's own parameter writes from counting as edits.
    loadingPreset = true;
    valueTreeState.replaceState (state);
    loadingPreset = false;

    currentPresetKey = state.getProperty ("preset").toString().toStdString();
    // The block names a preset only by its key, which presets of equal names
    // share: stepping must find it by key, not take it for the one applied last.
    presetLibrary.lastApplied = nullptr;
    presetDirty = static_cast<bool> (state.getProperty ("presetDirty", false));

    if (onPresetStateChanged)
        onPresetStateChanged();
    return true;
}
} // namespace corvane
