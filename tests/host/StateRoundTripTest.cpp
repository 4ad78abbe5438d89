// Saves the state of one loaded VST3 instance and restores it into a fresh one,
// as a host does with a project: every parameter and the preset key must come
// back. The host's state wraps the plug-in's own block (base64 in an
// "IComponent" element, followed by the framework's private data), which is
// opened here to read and set the preset key.
#include "PluginHost.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using kestrum::host::parameterNamed;

std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::VST3PluginFormat& format)
{
    return kestrum::host::load (format, 48000.0, 256);
}

juce::MemoryBlock hostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> pluginXml (const juce::MemoryBlock& state)
{
    const auto component = kestrum::host::componentState (state);
    return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
}

// The host's state with the plug-in's block replaced and the private data kept.
juce::MemoryBlock withPluginXml (const juce::MemoryBlock& state, const juce::XmlElement& xml)
{
    const auto component = kestrum::host::componentState (state);
    const auto oldBlockBytes = 8 + (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (component.getData()) + 4) + 1;

    juce::MemoryBlock replaced;
    juce::AudioProcessor::copyXmlToBinary (xml, replaced);
    replaced.append (static_cast<const char*> (component.getData()) + oldBlockBytes, component.getSize() - oldBlockBytes);
    return kestrum::host::withComponentState (state, replaced);
}

void expectSameParameters (juce::AudioPluginInstance& restored, juce::AudioPluginInstance& original)
{
    const auto& expected = original.getParameters();
    const auto& actual = restored.getParameters();
    ASSERT_EQ (actual.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (actual[i]->getValue(), expected[i]->getValue(), 1.0e-6f) << expected[i]->getName (100);
}
} // namespace

TEST (Vst3StateRoundTrip, EditedParametersAndPresetKeyComeBackInAFreshInstance)
{
    juce::VST3PluginFormat format;
    auto original = loadInstance (format);
    ASSERT_NE (original, nullptr);

    const std::pair<const char*, float> edits[] = { { "A4 Tuning", 0.3f }, { "Thaat", 0.6f }, { "Reverb", 0.9f }, { "Tone", 0.1f } };
    for (const auto& [name, value] : edits)
    {
        auto* parameter = parameterNamed (*original, name);
        ASSERT_NE (parameter, nullptr) << name;
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }

    const auto saved = hostState (*original);
    const auto savedXml = pluginXml (saved);
    ASSERT_NE (savedXml, nullptr);
    EXPECT_EQ (savedXml->getStringAttribute ("preset"), "factory/Concert");
    EXPECT_EQ (savedXml->getStringAttribute ("presetDirty"), "1");

    auto copy = loadInstance (format);
    ASSERT_NE (copy, nullptr);
    restore (*copy, saved);

    expectSameParameters (*copy, *original);
    const auto copyXml = pluginXml (hostState (*copy));
    ASSERT_NE (copyXml, nullptr);
    EXPECT_EQ (copyXml->getStringAttribute ("preset"), "factory/Concert");
    EXPECT_EQ (copyXml->getStringAttribute ("presetDirty"), "1");
}

TEST (Vst3StateRoundTrip, APresetKeyOtherThanTheStartPresetTravelsWithTheState)
{
    juce::VST3PluginFormat format;
    auto first = loadInstance (format);
    ASSERT_NE (first, nullptr);

    // A project saved while "Kafi Evening" (Kafi thaat on D) was the current preset.
    auto xml = pluginXml (hostState (*first));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("preset", "factory/Kafi Evening");
    xml->setAttribute ("presetDirty", "0");
    xml->getChildByAttribute ("id", "sa")->setAttribute ("value", 2.0);
    xml->getChildByAttribute ("id", "thaat")->setAttribute ("value", 6.0);
    restore (*first, withPluginXml (hostState (*first), *xml));

    auto* sa = parameterNamed (*first, "Sa");
    auto* thaat = parameterNamed (*first, "Thaat");
    ASSERT_NE (sa, nullptr);
    ASSERT_NE (thaat, nullptr);
    EXPECT_EQ (sa->getCurrentValueAsText(), "D");
    EXPECT_EQ (thaat->getCurrentValueAsText(), "Kafi");

    // Through the host into a second instance and back out again.
    auto second = loadInstance (format);
    ASSERT_NE (second, nullptr);
    restore (*second, hostState (*first));
    expectSameParameters (*second, *first);

    const auto secondXml = pluginXml (hostState (*second));
    ASSERT_NE (secondXml, nullptr);
    EXPECT_EQ (secondXml->getStringAttribute ("preset"), "factory/Kafi Evening");
    EXPECT_EQ (secondXml->getStringAttribute ("presetDirty"), "0");
}

TEST (Vst3StateRoundTrip, AParameterGivenTwiceOpensWithItsLastCopyAndIsSavedOnce)
{
    juce::VST3PluginFormat format;
    auto instance = loadInstance (format);
    ASSERT_NE (instance, nullptr);

    // A stored project naming Tone twice: the last copy is the one it has always opened with.
    auto xml = pluginXml (hostState (*instance));
    ASSERT_NE (xml, nullptr);
    xml->getChildByAttribute ("id", "tone")->setAttribute ("value", -0.4);
    auto* extra = new juce::XmlElement ("PARAM");
    extra->setAttribute ("id", "tone");
    extra->setAttribute ("value", 0.5);
    xml->insertChildElement (extra, 0);
    restore (*instance, withPluginXml (hostState (*instance), *xml));

    auto* tone = parameterNamed (*instance, "Tone");
    ASSERT_NE (tone, nullptr);
    EXPECT_NEAR (tone->getValue(), 0.3f, 1.0e-6f) << "-0.4 on -1 to 1";

    const auto savedXml = pluginXml (hostState (*instance));
    ASSERT_NE (savedXml, nullptr);
    int copies = 0;
    for (auto* param : savedXml->getChildWithTagNameIterator ("PARAM"))
        copies += param->getStringAttribute ("id") == "tone" ? 1 : 0;
    EXPECT_EQ (copies, 1);
}
