// Plug-in state: the parameter tree as XML, with the editor scale, the keyboard
// flag, the current preset key and its modified flag as root properties, inside
// JUCE's binary XML wrapper (magic "VC2!", a 32-bit text length, the text, a
// zero byte). Hosts hand the block back from their projects, so restoring treats
// it as outside input: it is read only within its own bytes, screened before
// the recursive XML parser sees it, and every parameter value is made finite
// and legal before any parameter (and through it the engine) takes it.
#include "processor/CorvaneKestrumProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace corvane
{
namespace
{
constexpr uint32_t xmlBlockMagic = 0x21324356; // the bytes "VC2!"
constexpr float defaultUiScale = 0.8f;

// JUCE's XML parser recurses once per nested element. States written here
// are two deep (the root and its parameters).
constexpr int maxElementDepth = 32;

// Character references other than these could name DTD entities, whose
// expansion JUCE parses again as markup.
bool startsKnownReference (juce::String::CharPointerType p)
{
    for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (p.compareUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0)
            return true;

    if (*p != '#')
        return false;
    ++p;
    const bool hex = (*p == 'x' || *p == 'X');
    if (hex)
        ++p;

    int digits = 0;
    for (; hex ? juce::CharacterFunctions::getHexDigitValue (*p) >= 0 : juce::CharacterFunctions::isDigit (*p); ++p)
        ++digits;
    return digits > 0 && *p == ';';
}

// How deeply the text's elements nest: a start tag not closed by "/>" opens a
// level, an end tag closes one. Quoted attribute values are skipped, so a '>'
// inside one ends no tag; declarations, processing instructions and comments
// open nothing.
int xmlElementDepth (const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    bool inTag = false;
    juce::juce_wchar tagKind = 0; // the character after '<'
    juce::juce_wchar quote = 0;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (! inTag)
        {
            if (c == '<')
            {
                inTag = true;
                tagKind = *p;
                quote = 0;
            }
        }
        else if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            inTag = false;
            if (tagKind == '/')
                depth = std::max (0, depth - 1);
            else if (tagKind != '?' && tagKind != '!' && previous != '/')
                deepest = std::max (deepest, ++depth);
        }
        previous = c;
    }
    return deepest;
}

// True when the text is safe to hand to JUCE's XML parser: no document type
// (its entities expand recursively), no unknown references, bounded nesting.
bool isSafeStateXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '&' && ! startsKnownReference (p))
            return false;

    return xmlElementDepth (text) <= maxElementDepth;
}

// The XML of a state block, or null when the block is not one. Follows JUCE's
// own reading (at least 9 bytes, the magic, a positive signed length, text up
// to the declared length or the block's end) but decodes a terminated copy:
// JUCE's UTF-8 decoder reads on past a multi-byte character cut off at the end.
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

    const std::string copy (bytes + 8, static_cast<size_t> (std::min (declaredBytes, sizeInBytes - 8)));
    const auto text = juce::String::fromUTF8 (copy.c_str(), static_cast<int> (copy.size()));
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
