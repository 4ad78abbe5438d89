// The CLAP layer linked into the test, so the test can act inside the plug-in
// as its editor would: edits made there must reach the host as gestures and
// values, the host's timer must run the framework's messages, and the
// framework must live exactly as long as some instance does.
#include "plugins/clap/ClapPlugin.h"
#include "processor/CorvaneKestrumProcessor.h"

#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>

#include <functional>

// The plug-in's entry point is linked into this test binary, so the fixture opens the library from
// this symbol rather than from a built module on disk.
extern "C" const corvane::clap::PluginEntry clap_entry;

namespace corvane::clap::testing
{
namespace
{
    // Every instance in this file, including the extra ones made inside tests, is created under
    // this plug-in id.
    constexpr const char* pluginId = "audio.quillmere.kestrum";

    // Each test starts with its own library, host and an instance that is initialised but not
    // activated; tests that call process must activate first.
    class ClapBridge : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (library.isOpen());
            instance = std::make_unique<PluginInstance> (library, host, pluginId);
            ASSERT_TRUE (instance->init());
        }

        juce::AudioProcessor& processor() const
        {
            // The plug-in's pluginData holds the ClapPlugin that wraps the framework processor, so
            // this cast is how the test reaches the processor as the editor would.
            return *static_cast<ClapPlugin*> (instance->get()->pluginData)->audioProcessor();
        }

        juce::RangedAudioParameter& parameter (const char* id) const
        {
            // Parameters that are not ranged are skipped; an id that matches none throws, so a
            // mistyped id fails the test with its name instead of returning a dangling reference.
            for (auto* p : processor().getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
                    return *ranged;
            throw std::runtime_error (std::string ("no parameter ") + id);
        }

        // Host-side ids are looked up by display name; an unknown name makes value() throw.
        Id hostIdOf (const char* name) const { return instance->paramByName (name).value().id; }

        /** Moves a parameter as the editor's knob does: one gesture around the new value. */
        void editAsTheEditorDoes (const char* id, float plain) const
        {
            auto& p = parameter (id);
            // Begin, set and end in this order are what the host must see as a gesture-begin,
            // value and gesture-end triple.
            p.beginChangeGesture();
            // The plain value is converted to the normalised range here, yet the host receives it
            // in plain units again: editing a4 to 450 must arrive as 450.0.
            p.setValueNotifyingHost (p.convertTo0to1 (plain));
            p.endChangeGesture();
        }

        // Members are built in declaration order and destroyed in reverse, so the instance is
        // always torn down before the host and library it uses.
        ClapLibrary library { clap_entry };
        TestHost host;
        std::unique_ptr<PluginInstance> instance;
    };

    void expectGestureAround (const OutputLog& out, size_t first, Id id, double value)
    {
        // ASSERT only leaves this helper, but it stops the out.at calls below from reading past
        // the log.
        ASSERT_GE (out.size(), first + 3);
        EXPECT_EQ (eventParamGestureBegin, out.at (first).type);
        EXPECT_EQ (id, out.as<EventParamGesture> (first).paramId);
        EXPECT_EQ (eventParamValue, out.at (first + 1).type);
        EXPECT_EQ (id, out.as<EventParamValue> (first + 1).paramId);
        EXPECT_NEAR (value, out.as<EventParamValue> (first + 1).value, 1e-4);
        // A key of -1 marks the value as belonging to the whole parameter, not to a single note.
        EXPECT_EQ (-1, out.as<EventParamValue> (first + 1).key);
        EXPECT_EQ (eventParamGestureEnd, out.at (first + 2).type);
        EXPECT_EQ (id, out.as<EventParamGesture> (first + 2).paramId);
        for (size_t i = first; i < first + 3; ++i)
        {
            EXPECT_EQ (coreEventSpace, out.at (i).spaceId);
            EXPECT_EQ (0u, out.at (i).time);
        }
    }
} // namespace

TEST_F (ClapBridge, EditsInsideThePluginReachTheHostThroughFlush)
{
    editAsTheEditorDoes ("a4", 450.0f);
    EXPECT_GE (host.flushRequests, 1) << "the host is asked to collect the edit";

    EventList none;
    OutputLog out;
    // A flush with no incoming events still drains the edits queued inside the plug-in into the
    // output list.
    instance->params->flush (instance->get(), none.get(), out.get());
    ASSERT_EQ (3u, out.size());
    expectGestureAround (out, 0, hostIdOf ("A4 Tuning"), 450.0);

    out.clear();
    // The second flush finds the queue empty because the first one removed what it sent.
    instance->params->flush (instance->get(), none.get(), out.get());
    EXPECT_EQ (0u, out.size()) << "each edit is sent once";
}

TEST_F (ClapBridge, EditsInsideThePluginReachTheHostThroughProcess)
{
    ASSERT_TRUE (instance->activate (48000.0, 256));
    editAsTheEditorDoes ("thaat", 6.0f);
    editAsTheEditorDoes ("volume", -3.0f);

    EventList none;
    OutputLog out;
    EXPECT_EQ (processContinue, instance->process (256, none, &out).status);
    // Two edits give two triples of three events each, in the order they were made: Thaat first,
    // then Volume.
    ASSERT_EQ (6u, out.size());
    expectGestureAround (out, 0, hostIdOf ("Thaat"), 6.0);
    expectGestureAround (out, 3, hostIdOf ("Volume"), -3.0);
}

TEST_F (ClapBridge, EditsTheHostCannotTakeYetWaitForTheNextCall)
{
    editAsTheEditorDoes ("tone", 0.5f);
    EventList none;
    // This log keeps at most one event; the two it refuses must stay queued, in order, for the
    // next flush.
    OutputLog out (1);
    instance->params->flush (instance->get(), none.get(), out.get());
    ASSERT_EQ (1u, out.size());
    EXPECT_EQ (eventParamGestureBegin, out.at (0).type);

    OutputLog rest;
    instance->params->flush (instance->get(), none.get(), rest.get());
    ASSERT_EQ (2u, rest.size());
    EXPECT_EQ (eventParamValue, rest.at (0).type);
    EXPECT_EQ (eventParamGestureEnd, rest.at (1).type);
}

TEST_F (ClapBridge, HostChangesAndStateLoadsAreNotReportedAsEdits)
{
    // The state is saved before the host's change, so loading it later really changes values
    // without counting as an edit.
    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());

    EventList events;
    events.add (paramValue (hostIdOf ("Stroke"), 0.9));
    OutputLog out;
    instance->params->flush (instance->get(), events.get(), out.get());
    // A host value of 0.9 arrives in plain units: converting the parameter's normalised value back
    // gives 0.9 again.
    EXPECT_NEAR (0.9f, parameter ("stroke").convertFrom0to1 (parameter ("stroke").getValue()), 1e-6);

    MemoryInput in (*saved);
    ASSERT_TRUE (instance->loadState (in.get()));
    EventList none;
    instance->params->flush (instance->get(), none.get(), out.get());
    EXPECT_EQ (0u, out.size());
    // Neither the host's own change nor the state load may ask the host for a flush.
    EXPECT_EQ (0, host.flushRequests);
}

TEST_F (ClapBridge, APresetStepReachesTheHostAsOneGesturePerParameter)
{
    auto* kestrum = dynamic_cast<CorvaneKestrumProcessor*> (&processor());
    ASSERT_NE (nullptr, kestrum);
    kestrum->stepPreset (1);

    EventList none;
    OutputLog out;
    instance->params->flush (instance->get(), none.get(), out.get());
    std::map<Id, int> open;
    int begins = 0, ends = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const auto type = out.at (i).type;
        // Value and gesture events keep the parameter id in different structs, so each is read
        // through the type it actually has.
        const Id id = type == eventParamValue ? out.as<EventParamValue> (i).paramId : out.as<EventParamGesture> (i).paramId;
        if (type == eventParamGestureBegin)
        {
            ++begins;
            ++open[id];
        }
        else if (type == eventParamGestureEnd)
        {
            ++ends;
            // The post-decrement compares the count before closing, so an end must find exactly
            // one open gesture for its id; an unmatched or doubled end fails.
            EXPECT_EQ (1, open[id]--) << "an end closes an open gesture";
        }
    }
    // The preset step is expected to produce 21 gestures, each opened once and closed once.
    EXPECT_EQ (21, begins);
    EXPECT_EQ (21, ends);
}

// A flush carries parameter values only. Notes in one never reach the processor, so they must
// not change which keys the layer counts as held either: a later key-wildcard release has to
// find every key that is still sounding.
TEST_F (ClapBridge, NotesInAFlushChangeNothing)
{
    auto* kestrum = dynamic_cast<CorvaneKestrumProcessor*> (&processor());
    ASSERT_NE (nullptr, kestrum);
    // Keys are packed 64 to a word: key 60 is bit 60 of word 0, and key 64 is bit 0 of word 1.
    const auto sounding = [&kestrum] (int key) { return ((kestrum->activeNotes[key / 64].load() >> (key % 64)) & 1u) != 0; };

    struct Case
    {
        const char* reason;
        std::function<void (EventList&)> build;
    };
    const Case cases[] {
        { "a note-off", [] (EventList& l) { l.add (note (eventNoteOff, 60)); } },
        { "a choke", [] (EventList& l) { l.add (note (eventNoteChoke, 60)); } },
        { "a key-wildcard note-off", [] (EventList& l) { l.add (note (eventNoteOff, -1, 0, 0.0, -1)); } },
        { "a MIDI note-off", [] (EventList& l) { l.add (midi (0x80, 60, 0)); } },
        { "a MIDI all-notes-off", [] (EventList& l) { l.add (midi (0xB0, 123, 0)); } },
        { "a note-on", [] (EventList& l) { l.add (note (eventNoteOn, 64)); } },
    };
    for (const auto& c : cases)
    {
        // A fresh instance for each case keeps one case's held keys from leaking into the next;
        // the old instance is destroyed by the reassignment.
        instance = std::make_unique<PluginInstance> (library, host, pluginId);
        ASSERT_TRUE (instance->init());
        // The lambda captures kestrum by reference, so repointing it here makes sounding read the
        // new processor.
        kestrum = dynamic_cast<CorvaneKestrumProcessor*> (&processor());
        ASSERT_TRUE (instance->activate (48000.0, 256));
        EventList on;
        on.add (note (eventNoteOn, 60));
        instance->process (256, on);
        ASSERT_TRUE (sounding (60)) << c.reason;

        EventList flushed;
        c.build (flushed);
        OutputLog out;
        instance->params->flush (instance->get(), flushed.get(), out.get());
        EXPECT_TRUE (sounding (60)) << c.reason << ": nothing in a flush reaches the processor";
        // A note-on sent in a flush must not start key 64 either.
        EXPECT_FALSE (sounding (64)) << c.reason;

        EventList releaseAll;
        // A key of -1 releases every held key, which only works if the layer's count of held keys
        // matches what is really sounding.
        releaseAll.add (note (eventNoteOff, -1, 0, 0.0, -1));
        instance->process (256, releaseAll);
        EXPECT_FALSE (sounding (60)) << c.reason << ": the wildcard release finds the key";
    }
}

TEST_F (ClapBridge, TheHostsTimerRunsTheFrameworksMessages)
{
    bool ran = false;
    // The message is only queued here; it runs when the host's timer fires, not at the time it is
    // posted.
    juce::MessageManager::callAsync ([&ran] { ran = true; });
    EXPECT_FALSE (ran);
    instance->fireTimers();
    EXPECT_TRUE (ran);
}

TEST_F (ClapBridge, TheFrameworkLivesWhileAnyInstanceDoes)
{
    // The fixture's instance started the framework's message manager.
    ASSERT_NE (nullptr, juce::MessageManager::getInstanceWithoutCreating());
    auto second = std::make_unique<PluginInstance> (library, host, pluginId);
    ASSERT_TRUE (second->init());
    // Destroying the first instance must leave the manager running while the second one is still
    // alive.
    instance.reset();
    EXPECT_NE (nullptr, juce::MessageManager::getInstanceWithoutCreating()) << "one instance is left";
    second.reset();
    EXPECT_EQ (nullptr, juce::MessageManager::getInstanceWithoutCreating()) << "the last one shuts it down";

    // And it starts again for the next instance.
    instance = std::make_unique<PluginInstance> (library, host, pluginId);
    ASSERT_TRUE (instance->init());
    EXPECT_NE (nullptr, juce::MessageManager::getInstanceWithoutCreating());
    ASSERT_TRUE (instance->activate (44100.0, 128));
    EventList none;
    // The restarted framework must still process audio, not merely exist.
    EXPECT_EQ (processContinue, instance->process (128, none).status);
}

TEST_F (ClapBridge, TheProcessorIsMadeByTheSharedFactoryWithoutAWrapperType)
{
    EXPECT_NE (nullptr, dynamic_cast<CorvaneKestrumProcessor*> (&processor()));
    // The shared factory builds the processor with no wrapper type set, so it carries the
    // undefined wrapper type.
    EXPECT_EQ (juce::AudioProcessor::wrapperType_Undefined, processor().wrapperType);
}
} // namespace corvane::clap::testing
