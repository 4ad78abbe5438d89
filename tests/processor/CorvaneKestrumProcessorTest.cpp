// The processor as a class: simple overrides, bus layouts, the start-up preset,
// the factory's data folder, and the preset-modified notification (one per
// clean-to-dirty change, none while a preset loads, none after destruction).
#include "editor/CorvaneKestrumEditor.h"
#include "processor/CorvaneKestrumProcessor.h"
#include "tests/processor/PresetTestSupport.h"
#include "tests/support/MessageWaits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace corvane
{
namespace
{
// Long enough for the message thread's notification timer to fire a few times: where a
// check is that nothing arrives.
constexpr int pumpMilliseconds = 200;

void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (pumpMilliseconds);
}

void nudge (CorvaneKestrumProcessor& processor, const char* id, float normalised)
{
    processor.valueTreeState.getParameter (id)->setValueNotifyingHost (normalised);
}

class ProcessorTest : public ::testing::Test
{
protected:
    testing::TemporaryDataFolder data;
    std::unique_ptr<CorvaneKestrumProcessor> processor = std::make_unique<CorvaneKestrumProcessor> (data.folder);
    int notifications = 0;

    void SetUp() override
    {
        pumpMessages(); // nothing from construction may still be on its way
        processor->onPresetStateChanged = [this] {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++notifications;
        };
    }
};

TEST_F (ProcessorTest, SimpleOverrides)
{
    EXPECT_EQ (processor->getName(), "Quillmere Kestrum");
    EXPECT_EQ (processor->getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");

    // Presets are not host programs: selecting or renaming one changes nothing.
    processor->setCurrentProgram (3);
    processor->changeProgramName (0, "Renamed");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_FALSE (processor->presetDirty.load());
}

TEST_F (ProcessorTest, StartsWithOneStereoOutputAndNoInput)
{
    EXPECT_EQ (processor->getBusCount (true), 0);
    ASSERT_EQ (processor->getBusCount (false), 1);
    auto* output = processor->getBus (false, 0);
    EXPECT_EQ (output->getName(), "Output");
    EXPECT_EQ (output->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (output->isEnabled());
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumInputChannels(), 0);
}

TEST_F (ProcessorTest, AcceptsOnlyStereoOutputWithoutInputChannels)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        juce::Array<Set> inputs, outputs;
        bool supported;
        const char* reason;
    } cases[] = {
        { {}, { Set::stereo() }, true, "stereo output, no input bus" },
        { { Set::disabled() }, { Set::stereo() }, true, "input bus without channels" },
        { {}, { Set::stereo(), Set::mono() }, true, "only the main output counts" },
        { {}, { Set::mono() }, false, "mono output" },
        { {}, { Set::create5point1() }, false, "5.1 output" },
        { {}, { Set::disabled() }, false, "output bus without channels" },
        { { Set::mono() }, { Set::stereo() }, false, "mono input" },
        { { Set::stereo() }, { Set::stereo() }, false, "stereo input" },
        { {}, {}, false, "no output bus" },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.supported) << c.reason;
    }
}

TEST_F (ProcessorTest, RefusedLayoutKeepsTheDefault)
{
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    EXPECT_FALSE (processor->setBusesLayout (mono));
    EXPECT_EQ (processor->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
}

TEST_F (ProcessorTest, ResetAndReleaseBeforeFirstPreparationDoNothing)
{
    processor->reset();
    processor->releaseResources();
    EXPECT_EQ (processor->engine, nullptr);
}

// After construction the parameters are the start-up preset's. The factory presets are built
// in, so a missing "Concert" is a broken build, not a reason to pass.
TEST_F (ProcessorTest, StartsCleanOnTheFactoryConcertPreset)
{
    EXPECT_FALSE (processor->presetDirty.load());
    EXPECT_FALSE (processor->loadingPreset.load());
    const Preset* concert = processor->presetLibrary.findByKey ("factory/Concert");
    ASSERT_NE (concert, nullptr) << "the factory presets lack \"Concert\"";
    EXPECT_EQ (processor->currentPresetKey, "factory/Concert");
    for (auto* base : processor->getParameters())
    {
        auto& p = *dynamic_cast<juce::RangedAudioParameter*> (base);
        const auto id = p.getParameterID().toStdString();
        const auto found = concert->params.find (id);
        const float expected = found != concert->params.end()
                                   ? p.convertFrom0to1 (p.convertTo0to1 (found->second))
                                   : p.convertFrom0to1 (p.getDefaultValue());
        EXPECT_NEAR (processor->valueTreeState.getRawParameterValue (id)->load(), expected, 1.0e-5f) << id;
    }
}

// The start-up preset is asked for by its factory key: a user preset of the same name must not win.
TEST (ProcessorStartUp, UserPresetNamedConcertDoesNotReplaceTheFactoryOne)
{
    testing::TemporaryDataFolder data;
    data.writePreset ("Concert.kestrumpreset",
                      R"({"name": "Concert", "category": "Classic", "params": {"volume": -20.0}})");
    CorvaneKestrumProcessor processor (data.folder);
    ASSERT_NE (processor.presetLibrary.findByKey ("user/Concert"), nullptr);
    ASSERT_NE (processor.presetLibrary.findByKey ("factory/Concert"), nullptr) << "the factory presets lack \"Concert\"";
    EXPECT_EQ (processor.currentPresetKey, "factory/Concert");
    EXPECT_NE (processor.valueTreeState.getRawParameterValue ("volume")->load(), -20.0f);
}

TEST (ProcessorFactory, UsesTheDataFolderInsideTheUsersApplicationData)
{
    testing::TemporaryDataFolder home;
    const juce::String previousHome = std::getenv ("HOME");
    setenv ("HOME", home.folder.getFullPathName().toRawUTF8(), 1);

    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* processor = dynamic_cast<CorvaneKestrumProcessor*> (created.get());
    ASSERT_NE (processor, nullptr);
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quillmere Audio")
                              .getChildFile ("Quillmere Kestrum");
    EXPECT_TRUE (expected.isAChildOf (home.folder));
    EXPECT_EQ (processor->presetLibrary.rootFolder, expected);
    // The processor only reads from the folder; it never creates it.
    EXPECT_FALSE (expected.exists());

    created.reset();
    setenv ("HOME", previousHome.toRawUTF8(), 1);
}

TEST_F (ProcessorTest, CreatesAnEditorForItself)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getAudioProcessor(), processor.get());
    EXPECT_NE (dynamic_cast<CorvaneKestrumEditor*> (editor.get()), nullptr) << "the instrument's own editor";
}

// The framework's "Made with JUCE" banner would cover the controls for two seconds at every
// opening; the framework is used under the GPL-3, which lets it be left out.
TEST_F (ProcessorTest, TheEditorShowsNoFrameworkBanner)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    for (auto* child : editor->getChildren())
        EXPECT_EQ (dynamic_cast<juce::JUCESplashScreen*> (child), nullptr);
}

TEST_F (ProcessorTest, FirstEditAfterAPresetNotifiesOnceOnTheMessageThread)
{
    nudge (*processor, "reverb", 0.9f);
    EXPECT_TRUE (processor->presetDirty.load());
    EXPECT_EQ (notifications, 0) << "the notification is asynchronous";
    nudge (*processor, "volume", 0.1f);
    EXPECT_TRUE (testing::runMessagesUntil ([this] { return notifications > 0; }));
    EXPECT_EQ (notifications, 1);

    // Further edits while dirty post nothing.
    nudge (*processor, "reverb", 0.3f);
    pumpMessages();
    EXPECT_EQ (notifications, 1);

    // Once the flag is cleared (as a preset application does), the next edit notifies again.
    processor->presetDirty = false;
    nudge (*processor, "tone", 0.2f);
    EXPECT_TRUE (testing::runMessagesUntil ([this] { return notifications > 1; }));
    EXPECT_EQ (notifications, 2);
}

TEST_F (ProcessorTest, EditsWhileAPresetLoadsDoNotCount)
{
    processor->loadingPreset = true;
    nudge (*processor, "reverb", 0.9f);
    nudge (*processor, "thaat", 0.5f);
    processor->loadingPreset = false;
    pumpMessages();
    EXPECT_FALSE (processor->presetDirty.load());
    EXPECT_EQ (notifications, 0);
}

// Hosts automate from their own threads; the notification still arrives on the message thread, once.
TEST_F (ProcessorTest, EditsFromAnotherThreadNotifyOnceOnTheMessageThread)
{
    std::thread automation ([this] {
        for (int i = 0; i < 50; ++i)
            nudge (*processor, "room", (float) i / 50.0f);
    });
    automation.join();
    EXPECT_TRUE (testing::runMessagesUntil ([this] { return notifications > 0; }));
    pumpMessages(); // and no second one
    EXPECT_TRUE (processor->presetDirty.load());
    EXPECT_EQ (notifications, 1);
}

TEST_F (ProcessorTest, DestroyingWithANotificationPendingCallsNothing)
{
    nudge (*processor, "reverb", 0.9f);
    // Raised, and not yet delivered: the message loop has not run since.
    ASSERT_TRUE (processor->presetDirty.load());
    ASSERT_EQ (notifications, 0);
    processor.reset();
    pumpMessages();
    EXPECT_EQ (notifications, 0);
}

} // namespace
} // namespace corvane
