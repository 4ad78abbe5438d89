// The audio thread must never allocate or lock: a heap call or a contended
// lock inside processBlock can block and glitch a live performance. These
// tests count every heap call and mutex lock the audio thread makes while
// blocks run through the busiest paths (notes, rolls, retunes, tone and room
// changes, the keyboard queue, system-exclusive and other system messages),
// and while a host automates parameters between blocks.
#include "processor/CorvaneKestrumProcessor.h"
#include "tests/processor/PresetTestSupport.h"
#include "tests/support/AudioThreadProbe.h"
#include "tests/support/MessageWaits.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace corvane
{
namespace
{
void setPlain (CorvaneKestrumProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

using corvane::testing::countCalls;

// The hooks must see heap calls and locks, or the zeros below prove nothing.
TEST (AudioThread, TheProbeSeesHeapCallsAndLocks)
{
    std::mutex standardMutex;
    juce::CriticalSection frameworkLock;
    std::unique_ptr<std::vector<char>> probe;
    const auto calls = countCalls ([&]
    {
        probe = std::make_unique<std::vector<char>> (100);
        const std::lock_guard<std::mutex> first (standardMutex);
        const juce::ScopedLock second (frameworkLock);
    });
    EXPECT_GE (calls.heapCalls, 2);
    EXPECT_GE (calls.lockCalls, 2);
}

TEST (AudioThread, ProcessBlockNeverAllocatesOrLocks)
{
    testing::TemporaryDataFolder data;
    CorvaneKestrumProcessor processor { data.folder };
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    const juce::uint8 sysex[] = { 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0x01, 0x02, 0x03, 0x04, 0xF7 };
    const char* const retuning[] = { "spread", "decay", "strike", "a4", "thaat", "sa", "intonation", "off_notes" };

    // Each midi buffer is filled before counting starts: building it allocates, playing it must not.
    std::vector<juce::MidiBuffer> blocks (24);
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        auto& midi = blocks[b];
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, b < 12 ? 127 : 0), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1 + (int) b % 16, 43 + (int) (b * 7) % 44, 0.9f), 17);
        midi.addEvent (sysex, sizeof (sysex), 40);
        midi.addEvent (juce::MidiMessage::midiClock(), 41);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, b % 2 == 0 ? 127 : 0), 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, 43 + (int) ((b + 3) * 7) % 44), 300);
        if (b == 20)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 500);
    }

    size_t soundingBlocks = 0;
    int heapCalls = 0;
    int lockCalls = 0;
    int automationHeapCalls = 0;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        // Parameter moves between blocks, as a host's automation makes them on the audio
        // thread; the first after the preset raises the modified flag. The framework's own
        // listener lists lock here, so only heap calls are counted.
        automationHeapCalls += countCalls ([&]
        {
            setPlain (processor, retuning[b % 8], b % 2 == 0 ? 0.0f : 1.0f);
            setPlain (processor, "room", (float) (b % 5) / 4.0f);
            setPlain (processor, "eq_low", (float) b - 12.0f);
        }).heapCalls;
        processor.pushKeyboardEvent (60 + (int) b % 12, b % 3 == 0 ? 0.0f : 0.7f);

        const auto calls = countCalls ([&] { processor.processBlock (buffer, blocks[b]); });
        heapCalls += calls.heapCalls;
        lockCalls += calls.lockCalls;
        // A block that returned early would allocate nothing either: each must have played.
        soundingBlocks += buffer.getMagnitude (0, 512) > 0.0f ? 1 : 0;
    }

    EXPECT_EQ (soundingBlocks, blocks.size()) << "every block played";
    EXPECT_EQ (heapCalls, 0);
    EXPECT_EQ (lockCalls, 0);
    EXPECT_EQ (automationHeapCalls, 0);
    EXPECT_TRUE (processor.presetDirty.load());
}

// What a host's automation runs into after a preset: the processor's own parameter
// listener raises the modified flag without a lock or a heap call, and the one
// notification still arrives, later, on the message thread.
TEST (AudioThread, TheModifiedNotificationIsPostedFromTheMessageThread)
{
    testing::TemporaryDataFolder data;
    CorvaneKestrumProcessor processor { data.folder };
    int notifications = 0;
    processor.onPresetStateChanged = [&]
    {
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        ++notifications;
    };
    ASSERT_FALSE (processor.presetDirty.load());

    const juce::String tone ("tone"), decay ("decay");
    const auto calls = countCalls ([&]
    {
        processor.parameterChanged (tone, 0.3f);
        processor.parameterChanged (decay, 1.5f);
    });
    EXPECT_EQ (calls.heapCalls, 0);
    EXPECT_EQ (calls.lockCalls, 0);
    EXPECT_TRUE (processor.presetDirty.load());

    EXPECT_TRUE (testing::runMessagesUntil ([&] { return notifications > 0; }));
    EXPECT_EQ (notifications, 1);
}

// System messages (a long system-exclusive one above all) are skipped before any copy is
// made: a copy of one longer than the framework keeps inline would allocate.
TEST (BlockDriver, SystemMessagesAreSkipped)
{
    testing::TemporaryDataFolder data;
    CorvaneKestrumProcessor processor { data.folder };
    processor.prepareToPlay (48000.0, 64);
    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF7 };
    const juce::uint8 songPosition[] = { 0xF2, 0x3C, 0x64 };
    juce::MidiBuffer midi;
    midi.addEvent (sysex, sizeof (sysex), 0);
    midi.addEvent (songPosition, sizeof (songPosition), 1);
    midi.addEvent (juce::MidiMessage::midiClock(), 2);
    juce::AudioBuffer<float> buffer (2, 64);

    const auto calls = countCalls ([&] { processor.processBlock (buffer, midi); });
    EXPECT_EQ (calls.heapCalls, 0);
    EXPECT_EQ (processor.midiActivity.load(), 0);
}
} // namespace
} // namespace corvane
