// Loading the built VST3 bundle the way a host does, and the small helpers the
// host tests share: finding a parameter by name, rendering with MIDI, levels.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <memory>

namespace kestrum::host
{
inline const juce::File& bundle()
{
    static const juce::File file { KESTRUM_VST3_PATH };
    return file;
}

/** The bundle's one plug-in description, or null when it does not describe exactly one. */
inline std::unique_ptr<juce::PluginDescription> describe (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

/** A fresh instance of the bundle's plug-in, or null. */
inline std::unique_ptr<juce::AudioPluginInstance> load (juce::VST3PluginFormat& format, double sampleRate, int blockSize)
{
    auto description = describe (format);
    if (description == nullptr)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

/** The plug-in's own state inside a host state (base64 in the "IComponent" element). */
inline juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (const auto* element = head->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

/** The host state with the plug-in's state replaced by the given bytes. */
inline juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock result;
    if (head == nullptr)
        return result;
    auto* element = head->getChildByName ("IComponent");
    element->deleteAllTextElements();
    element->addTextElement (component.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*head, result);
    return result;
}

/** The instance's parameter with that display name, or null. */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** Renders one block with the given MIDI into out, from sample offset on. */
inline void renderInto (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& out, int offset, int samples,
                        juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> block (2, samples);
    block.clear();
    instance.processBlock (block, midi);
    midi.clear();
    for (int channel = 0; channel < 2; ++channel)
        out.copyFrom (channel, offset, block, channel, 0, samples);
}

/** RMS of the left channel over [start, start + count). */
inline double rms (const juce::AudioBuffer<float>& b, int start, int count)
{
    double sum = 0.0;
    const float* x = b.getReadPointer (0);
    for (int i = start; i < start + count; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / count);
}
} // namespace kestrum::host
