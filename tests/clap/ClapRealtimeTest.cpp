// The built CLAP module's audio thread, as hosts drive it: a host that starts a
// fresh audio thread, sends parameter values beside its notes, or floods a
// block with MIDI must find the plug-in making no heap call and taking no lock
// in process. The probe replaces the C library's allocator and mutex lock for
// the whole process, the loaded module included, and counts only the calls
// the audio thread makes.
#include "tests/clap/ClapTestHost.h"
#include "tests/support/AudioThreadProbe.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace corvane::clap::testing
{
namespace
{
    constexpr const char* pluginId = "audio.quillmere.kestrum";
    constexpr double sampleRate = 48000.0;
    constexpr uint32_t frames = 256;

    using corvane::testing::AudioThreadCalls;
    using corvane::testing::countCalls;

    class ClapAudioThread : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (library.isOpen()) << library.error();
            ASSERT_TRUE (instance.isCreated());
            ASSERT_TRUE (instance.init());
            ASSERT_TRUE (instance.activate (sampleRate, frames));
        }

        Id idOf (const std::string& name) const
        {
            const auto info = instance.paramByName (name);
            EXPECT_TRUE (info.has_value()) << name;
            return info ? info->id : invalidId;
        }

        /** One block processed on a thread started for it, as a host's new audio thread would. */
        AudioThreadCalls processOnAFreshThread (const EventList& events)
        {
            std::vector<float> left (frames), right (frames);
            float* channels[2] { left.data(), right.data() };
            AudioBuffer output {};
            output.data32 = channels;
            output.channelCount = 2;
            OutputLog refusesEverything (0); // keeps nothing, so the host side never allocates
            Process call {};
            call.steadyTime = -1;
            call.framesCount = frames;
            call.audioOutputs = &output;
            call.audioOutputsCount = 1;
            call.inEvents = events.get();
            call.outEvents = refusesEverything.get();

            const Plugin* plugin = instance.get();
            ProcessStatus status = processError;
            AudioThreadCalls calls;
            std::thread audio ([&] { calls = countCalls ([&] { status = plugin->process (plugin, &call); }); });
            audio.join();
            EXPECT_EQ (status, processContinue);
            return calls;
        }

        ClapLibrary library { KESTRUM_CLAP_PATH };
        TestHost host;
        PluginInstance instance { library, host, pluginId };
    };

    // The hooks must reach into the loaded module, or the zeros below prove nothing: reading a
    // value as text builds strings there, saving the state locks the parameter tree.
    TEST_F (ClapAudioThread, TheProbeSeesTheModulesHeapCallsAndLocks)
    {
        char text[64] {};
        const Id volume = idOf ("Volume");
        const auto textCalls = countCalls ([&] { instance.params->valueToText (instance.get(), volume, -3.0, text, sizeof (text)); });
        EXPECT_GE (textCalls.heapCalls, 1);

        MemoryOutput stream;
        stream.bytes.reserve (1 << 20);
        const auto saveCalls = countCalls ([&] { instance.state->save (instance.get(), stream.get()); });
        EXPECT_GE (saveCalls.lockCalls, 1);
    }

    // Notes, MIDI and parameter values on a thread the plug-in has never seen: nothing of the
    // thread's own may be allocated on its first block, and the values reach the processor
    // without the listeners' locks.
    TEST_F (ClapAudioThread, AFreshThreadWithNotesAndParameterValuesNeitherAllocatesNorLocks)
    {
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE (round);
            EventList events;
            events.add (paramValue (idOf ("Tone"), round == 0 ? 0.4 : -0.4))
                .add (paramValue (idOf ("Decay"), round == 0 ? 1.5 : 0.7))
                .add (paramValue (idOf ("Sa"), round == 0 ? 2.0 : 5.0))
                .add (paramValue (idOf ("Room Size"), 0.3))
                .add (note (eventNoteOn, 60, 0, 0.8))
                .add (midi (0xB0, 1, 100, 10))
                .add (note (eventNoteOff, 60, 200));
            const auto calls = processOnAFreshThread (events);
            EXPECT_EQ (calls.heapCalls, 0);
            EXPECT_EQ (calls.lockCalls, 0);
            EXPECT_NEAR (instance.paramValue (idOf ("Tone")).value_or (0.0), round == 0 ? 0.4 : -0.4, 1e-6);
        }

        // The values reach the rest of the plug-in from the main thread and are saved.
        instance.fireTimers();
        const auto saved = instance.saveState();
        ASSERT_TRUE (saved.has_value());
        const std::string text (saved->begin(), saved->end());
        EXPECT_NE (text.find ("\"sa\" value=\"5"), std::string::npos) << text;
    }

    // Far more MIDI in one block than any playing sends: the excess is dropped, no buffer grows.
    TEST_F (ClapAudioThread, AFloodOfMidiInOneBlockAllocatesNothing)
    {
        processOnAFreshThread (EventList {}); // the thread's first block is not what is measured here
        EventList events;
        for (int i = 0; i < 12000; ++i)
            events.add (midi (static_cast<uint8_t> (i % 2 == 0 ? 0x90 : 0x80), static_cast<uint8_t> (43 + i % 44), 90,
                              static_cast<uint32_t> (i % frames)));
        const auto calls = processOnAFreshThread (events);
        EXPECT_EQ (calls.heapCalls, 0);
        EXPECT_EQ (calls.lockCalls, 0);
    }
} // namespace
} // namespace corvane::clap::testing
