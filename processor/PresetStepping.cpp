// Applying and stepping presets. Applying gives every parameter the preset's
// value (or its default) as one complete host gesture each, with the loading
// flag up so those writes do not count as edits. Stepping moves through all
// presets, factory then user, by list position with wrap-around.
#include "processor/CorvaneKestrumProcessor.h"
#include "processor/PresetFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvane
{
void CorvaneKestrumProcessor::applyPreset (const Preset& preset)
{
    loadingPreset = true;

    for (auto* base : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);
        if (parameter == nullptr)
            continue;

        float normalised = parameter->getDefaultValue();
        const auto entry = preset.params.find (parameter->paramID.toStdString());
        // NaN has no place in the range, so the default stands; an infinity (a number
        // too large for a float in the file) is clamped like any other out-of-range value.
        if (entry != preset.params.end() && ! std::isnan (entry->second))
        {
            const auto& range = parameter->getNormalisableRange();
            // convertTo0to1 snaps to the parameter's step as well.
            normalised = parameter->convertTo0to1 (std::clamp (entry->second, range.start, range.end));
        }

        // A full gesture even for an unchanged value, so hosts record every parameter.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    // Cleared before the key and the flag change, so the editor's callback and
    // any later edit see a finished preset.
    loadingPreset = false;
    currentPresetKey = preset.key();
    presetDirty = false;
    presetLibrary.lastApplied = &preset;

    if (onPresetStateChanged)
        onPresetStateChanged();
}

void CorvaneKestrumProcessor::stepPreset (int delta)
{
    const auto listed = listPresets (presetLibrary, PresetFilter {}, {});
    // 64-bit so that current + delta cannot overflow for any int delta.
    const auto count = static_cast<int64_t> (listed.size());
    if (count == 0)
        return;

    auto keyAt = [&] (int64_t i) { return listed[static_cast<size_t> (i)]->key(); };

    // The position of the preset applied last, while it is still current: keys
    // alone cannot tell two user presets of the same name apart, and stepping
    // back from the later one would otherwise land on it again forever.
    int64_t current = -1;
    for (int64_t i = 0; i < count && current < 0; ++i)
        if (listed[static_cast<size_t> (i)] == presetLibrary.lastApplied && keyAt (i) == currentPresetKey)
            current = i;

    // Otherwise (a restored state, or a preset from elsewhere) the last listed
    // preset with the current key.
    for (int64_t i = count - 1; i >= 0 && current < 0; --i)
        if (keyAt (i) == currentPresetKey)
            current = i;

    const auto index = current >= 0 ? ((current + delta) % count + count) % count
                                     : (delta <= 0 ? count - 1 : 0);
    applyPreset (*listed[static_cast<size_t> (index)]);
}
} // namespace corvane
