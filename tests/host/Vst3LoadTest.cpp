// Loads the built VST3 bundle the way a host does and checks what the host
// sees: descriptor, buses, parameters, and a rendered block.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>

using namespace kestrum::host;

TEST (Vst3Host, BundleDescribesOneInstrument)
{
    ASSERT_TRUE (bundle().exists()) << bundle().getFullPathName();
    juce::VST3PluginFormat format;
    auto description = describe (format);
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "Quillmere Kestrum");
    EXPECT_EQ (description->manufacturerName, "Quillmere Audio");
    EXPECT_EQ (description->version, "0.1.19");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 0);
    EXPECT_EQ (description->numOutputChannels, 2);
}

TEST (Vst3Host, InstanceHasStereoOutputAndTwentyOneParameters)
{
    juce::VST3PluginFormat format;
    auto instance = load (format, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Quillmere Kestrum");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 0);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());

    // The VST3 client adds a bypass parameter and non-automatable MIDI controller
    // stand-ins (how VST3 delivers the modulation wheel and the sustain pedal);
    // the instrument's own parameters are the automatable rest, in their order.
    const char* const names[] = { "Tone", "Resonance", "Decay", "Reverb", "Sa", "Thaat", "Intonation",
                                  "Off-raga Notes", "A4 Tuning", "Unison Spread", "Variation",
                                  "Strike Point", "Roll Speed", "Hand Damping", "Velocity Curve",
                                  "Volume", "Stereo Width", "Room Size", "Bass EQ", "Treble EQ", "Stroke" };
    juce::StringArray own;
    for (auto* parameter : instance->getParameters())
        if (parameter->isAutomatable() && parameter != instance->getBypassParameter())
            own.add (parameter->getName (100));
    EXPECT_EQ (own, juce::StringArray (names, (int) std::size (names)));
}

TEST (Vst3Host, RendersASilentBlockWithoutNotes)
{
    juce::VST3PluginFormat format;
    auto instance = load (format, 48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (48000.0, 256);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 4; ++block)
    {
        // Garbage in the buffer proves the plug-in writes every sample.
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 0.5f, 256);
        instance->processBlock (buffer, midi);
        EXPECT_LT (buffer.getMagnitude (0, 256), 1.0e-6f) << "block " << block;
    }
    instance->releaseResources();
}
