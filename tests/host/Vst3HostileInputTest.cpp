// What a host hands the built VST3 from a damaged project or a faulty MIDI
// device, where the framework's VST3 client reads it before the processor
// does: a state whose trailing private section lies about its size or nests
// without end, and a sysex message cut to its first byte. The instance must
// survive each, keep the state it can read and play on.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

namespace
{
using namespace kestrum::host;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;
const std::string privateMarker = "JUCEPrivateData";

// The framework's state layout after the plug-in's block: a zero int64, the
// private section, its size as an int64, then the marker.
juce::MemoryBlock withPrivateSection (const juce::MemoryBlock& component, const juce::MemoryBlock& section, uint64_t claimedSize)
{
    const auto* bytes = static_cast<const char*> (component.getData());
    const auto blockBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (bytes + 4) + 1;
    juce::MemoryOutputStream out;
    out.write (bytes, blockBytes);
    out.writeInt64 (0);
    out.write (section.getData(), section.getSize());
    out.writeInt64 ((juce::int64) claimedSize);
    out << privateMarker.c_str();
    return out.getMemoryBlock();
}

// A private section whose tree nests one child inside the next, levels deep.
juce::MemoryBlock nestedSection (int levels)
{
    juce::MemoryOutputStream out;
    out.writeString (privateMarker);
    out.writeCompressedInt (0);
    out.writeCompressedInt (1);
    for (int i = 0; i < levels; ++i)
    {
        out.writeString ("a");
        out.writeCompressedInt (0); // no properties
        out.writeCompressedInt (1); // one child
    }
    return out.getMemoryBlock();
}

// A private section whose tree claims more children than memory could hold.
juce::MemoryBlock boastingSection()
{
    juce::MemoryOutputStream out;
    out.writeString (privateMarker);
    out.writeCompressedInt (0);
    out.writeCompressedInt (0x7fffffff);
    return out.getMemoryBlock();
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                return false;
    return true;
}
} // namespace

TEST (Vst3HostileInput, DamagedPrivateSectionsAfterTheStateAreSkipped)
{
    juce::VST3PluginFormat format;
    auto source = load (format, rate, blockSize);
    ASSERT_NE (source, nullptr);
    auto* tuning = parameterNamed (*source, "A4 Tuning");
    ASSERT_NE (tuning, nullptr);
    tuning->setValueNotifyingHost (0.8f);
    const auto tuned = tuning->getValue();

    juce::MemoryBlock saved;
    source->getStateInformation (saved);
    const auto component = componentState (saved);
    ASSERT_GT (component.getSize(), 1000u);
    juce::MemoryBlock honestSection;
    {
        juce::MemoryOutputStream out;
        out.writeString (privateMarker);
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        honestSection = out.getMemoryBlock();
    }

    struct Case
    {
        const char* reason;
        juce::MemoryBlock component;
    };
    const Case cases[] = {
        { "a size a few kilobytes beyond the block", withPrivateSection (component, honestSection, 4096) },
        { "a size past four gigabytes", withPrivateSection (component, honestSection, (1ull << 32) + 100000) },
        { "the largest size", withPrivateSection (component, honestSection, ~0ull) },
        { "a section nested deep enough to exhaust the stack",
          withPrivateSection (component, nestedSection (200000), nestedSection (200000).getSize()) },
        { "a section claiming two billion children", withPrivateSection (component, boastingSection(), boastingSection().getSize()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto restored = load (format, rate, blockSize);
        ASSERT_NE (restored, nullptr);
        const auto state = withComponentState (saved, c.component);
        restored->setStateInformation (state.getData(), (int) state.getSize());

        // The plug-in's own block, intact in front of the damage, still restores.
        EXPECT_NEAR (parameterNamed (*restored, "A4 Tuning")->getValue(), tuned, 1.0e-6f);

        restored->prepareToPlay (rate, blockSize);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        restored->processBlock (block, midi);
        EXPECT_TRUE (allFinite (block));
        restored->releaseResources();
    }
}

TEST (Vst3HostileInput, ASysexCutToItsFirstByteIsDroppedAndNotesStillPlay)
{
    juce::VST3PluginFormat format;
    auto instance = load (format, rate, blockSize);
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (rate, blockSize);

    // A framework host turns a lone 0xF0 into a data event of size 2^32 - 1.
    const juce::uint8 lone = 0xf0;
    juce::AudioBuffer<float> recording (2, blockSize * 20);
    juce::MidiBuffer midi;
    midi.addEvent (&lone, 1, 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 4);
    midi.addEvent (&lone, 1, 9);
    for (int b = 0; b < 20; ++b)
        renderInto (*instance, recording, b * blockSize, blockSize, midi);

    EXPECT_TRUE (allFinite (recording));
    EXPECT_GT (rms (recording, 0, recording.getNumSamples()), 1.0e-3);
    instance->releaseResources();
}
