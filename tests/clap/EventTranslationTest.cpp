// Host events into processor MIDI: what each well-formed event becomes, and the
// defined outcome for every kind of malformed or foreign event.
#include "plugins/clap/EventTranslation.h"

#include "tests/clap/ClapTestEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace corvane::clap
{
namespace
{
    using namespace testing;

    // One translated MIDI message with its sample time. The equality operator lets EXPECT_EQ
    // compare whole vectors of messages.
    struct Message
    {
        uint32_t time;
        std::vector<uint8_t> bytes;
        bool operator== (const Message& other) const { return time == other.time && bytes == other.bytes; }
    };

    // Stands in for the sink that translateEvents calls. midi copies exactly length bytes, so
    // two-byte messages such as program change are compared as two bytes.
    struct Recorder
    {
        std::vector<Message> messages;
        std::vector<std::pair<uint32_t, Id>> params;

        void midi (uint32_t time, const uint8_t* bytes, int length) { messages.push_back ({ time, { bytes, bytes + length } }); }
        // Only the time and parameter id are kept, which is all the parameter test checks.
        void paramValue (uint32_t time, const EventParamValue& event) { params.emplace_back (time, event.paramId); }
    };

    // Renders messages for failure output, for example "@10: 144 60 127;".
    std::string describe (const std::vector<Message>& messages)
    {
        std::string text;
        for (const auto& m : messages)
        {
            text += "@" + std::to_string (m.time) + ":";
            for (auto b : m.bytes)
                text += " " + std::to_string (b);
            text += ";";
        }
        return text;
    }

    // Changes only the declared size and leaves the payload intact, so the tests can check how
    // short events are rejected.
    template <typename Event>
    Event withSize (Event event, uint32_t size)
    {
        event.header.size = size;
        return event;
    }

    template <typename Event>
    Event inSpace (Event event, uint16_t space)
    {
        event.header.spaceId = space;
        return event;
    }

    // A header-only event, used where only the type matters.
    EventHeader typed (uint16_t type) { return header (type, sizeof (EventHeader), 0); }
} // namespace

// Each case builds a list, seeds the held keys, and translates one block of the given length. It
// then checks both the exact messages and the exact set of held keys afterwards.
TEST (EventTranslation, EachEventHasADefinedOutcome)
{
    struct Case
    {
        const char* reason;
        std::function<void (EventList&)> build;
        uint32_t frames;
        std::vector<int> heldBefore;
        std::vector<Message> expected;
        std::vector<int> heldAfter;
    };

    // The expected values fix the rules. Velocity 0.5 gives 64, and both 0 and negative velocities
    // give 1. A time of 5000 in a 64-frame block lands at 63. A key wildcard over held {72, 60,
    // 127} releases them in ascending order 60, 72, 127.
    const Case cases[] {
        { "note-on at its time, full velocity", [] (EventList& l) { l.add (note (eventNoteOn, 60, 10, 1.0)); }, 64, {},
          { { 10, { 0x90, 60, 127 } } }, { 60 } },
        { "half velocity rounds to 64", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 0.5)); }, 64, {},
          { { 0, { 0x90, 60, 64 } } }, { 60 } },
        { "velocity 0 still strikes (MIDI velocity 0 would release)", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 0.0)); },
          64, {}, { { 0, { 0x90, 60, 1 } } }, { 60 } },
        { "velocity above 1 is clamped", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 7.5)); }, 64, {},
          { { 0, { 0x90, 60, 127 } } }, { 60 } },
        { "negative velocity is clamped", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, -3.0)); }, 64, {},
          { { 0, { 0x90, 60, 1 } } }, { 60 } },
        { "NaN velocity drops the note", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, std::nan (""))); }, 64, {}, {}, {} },
        { "key -1 cannot start a note", [] (EventList& l) { l.add (note (eventNoteOn, -1)); }, 64, {}, {}, {} },
        { "key 128 is out of range", [] (EventList& l) { l.add (note (eventNoteOn, 128)); }, 64, {}, {}, {} },
        { "key -300 is out of range", [] (EventList& l) { l.add (note (eventNoteOn, -300)); }, 64, {}, {}, {} },
        { "channel 15 is the last one", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 15)); }, 64, {},
          { { 0, { 0x9F, 60, 127 } } }, { 60 } },
        { "channel 16 does not exist", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 16)); }, 64, {}, {}, {} },
        { "channel -2 does not exist", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, -2)); }, 64, {}, {}, {} },
        { "channel wildcard plays on the first channel", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, -1)); }, 64,
          {}, { { 0, { 0x90, 60, 127 } } }, { 60 } },
        { "a port we do not have", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 0, 1)); }, 64, {}, {}, {} },
        { "port wildcard means ours", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 0, -1)); }, 64, {},
          { { 0, { 0x90, 60, 127 } } }, { 60 } },
        { "time past the block lands on its last sample", [] (EventList& l) { l.add (note (eventNoteOn, 60, 5000)); }, 64, {},
          { { 63, { 0x90, 60, 127 } } }, { 60 } },
        { "an empty block takes events at 0", [] (EventList& l) { l.add (note (eventNoteOn, 60, 7)); }, 0, {},
          { { 0, { 0x90, 60, 127 } } }, { 60 } },
        { "note-off of one key, held or not", [] (EventList& l) { l.add (note (eventNoteOff, 61, 3)); }, 64, { 60 },
          { { 3, { 0x80, 61, 0 } } }, { 60 } },
        { "note-off key wildcard releases every held key in order",
          [] (EventList& l) { l.add (note (eventNoteOff, -1, 2)); }, 64, { 72, 60, 127 },
          { { 2, { 0x80, 60, 0 } }, { 2, { 0x80, 72, 0 } }, { 2, { 0x80, 127, 0 } } }, {} },
        { "choke wildcard releases like note-off", [] (EventList& l) { l.add (note (eventNoteChoke, -1, 0, 0.0, -1)); }, 64,
          { 0, 64 }, { { 0, { 0x80, 0, 0 } }, { 0, { 0x80, 64, 0 } } }, {} },
        { "choke of one key", [] (EventList& l) { l.add (note (eventNoteChoke, 64)); }, 64, { 64 }, { { 0, { 0x80, 64, 0 } } }, {} },
        { "wildcard with nothing held sends nothing", [] (EventList& l) { l.add (note (eventNoteOff, -1)); }, 64, {}, {}, {} },
        { "note-off channel wildcard", [] (EventList& l) { l.add (note (eventNoteOff, 60, 0, 0.0, -1)); }, 64, { 60 },
          { { 0, { 0x80, 60, 0 } } }, {} },
        { "note-off on a channel that does not exist", [] (EventList& l) { l.add (note (eventNoteOff, 60, 0, 0.0, 40)); }, 64,
          { 60 }, {}, { 60 } },
        { "note-off key -5 is neither a key nor the wildcard", [] (EventList& l) { l.add (note (eventNoteOff, -5)); }, 64, { 60 },
          {}, { 60 } },
        { "note-off for another port", [] (EventList& l) { l.add (note (eventNoteOff, 60, 0, 0.0, 0, 3)); }, 64, { 60 }, {},
          { 60 } },
        { "an event space we do not know", [] (EventList& l) { l.add (inSpace (note (eventNoteOn, 60), 7)); }, 64, {}, {}, {} },
        { "an event type we do not know", [] (EventList& l) { l.add (header (999, sizeof (EventNote), 0)); }, 64, {}, {}, {} },
        { "a header too short for a note", [] (EventList& l) { l.add (withSize (note (eventNoteOn, 60), sizeof (EventHeader))); },
          64, {}, {}, {} },
        { "a missing event is skipped", [] (EventList& l) { l.addMissing().add (note (eventNoteOn, 62)); }, 64, {},
          { { 0, { 0x90, 62, 127 } } }, { 62 } },
        { "expression, modulation, gesture and transport events do nothing",
          [] (EventList& l) {
              // Each of these is only a header of its type. They must produce no messages and
              // leave the held keys untouched.
              l.add (typed (eventNoteExpression)).add (typed (eventParamMod)).add (typed (eventParamGestureBegin));
              l.add (typed (eventTransport)).add (typed (eventMidiSysex)).add (typed (eventMidi2)).add (typed (eventNoteEnd));
          },
          64, {}, {}, {} },
        { "raw MIDI note-on and note-off pass through and count as held",
          [] (EventList& l) { l.add (midi (0x93, 50, 90, 4)).add (midi (0x83, 52, 10, 5)); }, 64, { 52 },
          { { 4, { 0x93, 50, 90 } }, { 5, { 0x83, 52, 10 } } }, { 50 } },
        { "raw note-on of velocity 0 is a release", [] (EventList& l) { l.add (midi (0x90, 50, 0)); }, 64, { 50 },
          { { 0, { 0x90, 50, 0 } } }, {} },
        { "all notes off clears the held keys", [] (EventList& l) { l.add (midi (0xB0, 123, 0)).add (note (eventNoteOff, -1)); },
          64, { 40, 41 }, { { 0, { 0xB0, 123, 0 } } }, {} },
        { "controllers, bend and pressure pass through",
          [] (EventList& l) { l.add (midi (0xB5, 1, 127)).add (midi (0xE0, 0, 64)).add (midi (0xD2, 33, 0)).add (midi (0xC1, 5, 99)); },
          64, {}, { { 0, { 0xB5, 1, 127 } }, { 0, { 0xE0, 0, 64 } }, { 0, { 0xD2, 33 } }, { 0, { 0xC1, 5 } } }, {} },
        { "system messages are dropped", [] (EventList& l) { l.add (midi (0xF8, 0, 0)).add (midi (0xF0, 1, 2)).add (midi (0xFF, 0, 0)); },
          64, {}, {}, {} },
        { "a data byte with the top bit set is malformed", [] (EventList& l) { l.add (midi (0x90, 200, 64)).add (midi (0xB0, 1, 128)); },
          64, {}, {}, {} },
        { "running status (no status byte) is dropped", [] (EventList& l) { l.add (midi (60, 64, 0)); }, 64, {}, {}, {} },
        { "raw MIDI on another port", [] (EventList& l) { l.add (midi (0x90, 60, 64, 0, 1)); }, 64, {}, {}, {} },
        { "raw MIDI past the block", [] (EventList& l) { l.add (midi (0x90, 60, 64, 128)); }, 128, {},
          { { 127, { 0x90, 60, 64 } } }, { 60 } },
    };

    // Every case gets a fresh list, a fresh held-key set and a fresh recorder, so no state carries
    // from one case to the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        EventList list;
        c.build (list);
        HeldKeys held;
        for (int key : c.heldBefore)
            held.add (key);
        Recorder recorder;
        translateEvents (list.get(), c.frames, held, recorder);

        EXPECT_EQ (c.expected, recorder.messages) << describe (recorder.messages);
        // No case contains a parameter event, so the parameter sink must stay empty.
        EXPECT_TRUE (recorder.params.empty());
        // All 128 keys are checked both ways, so an extra held key fails just as a missing one
        // does.
        for (int key = 0; key < 128; ++key)
        {
            const bool expectHeld = std::find (c.heldAfter.begin(), c.heldAfter.end(), key) != c.heldAfter.end();
            EXPECT_EQ (expectHeld, held.contains (key)) << "key " << key;
        }
    }
}

TEST (EventTranslation, ParameterValuesReachTheSinkInOrderWithClampedTimes)
{
    EventList list;
    list.add (paramValue (7, 0.5, 3)).add (note (eventNoteOn, 60, 4)).add (paramValue (9, 1.0, 900));
    // Cutting 8 bytes removes room for the double value, so this event must be dropped.
    list.add (withSize (paramValue (11, 1.0), sizeof (EventParamValue) - 8)); // too short to hold its value
    list.add (inSpace (paramValue (12, 1.0), 3));

    HeldKeys held;
    Recorder recorder;
    translateEvents (list.get(), 256, held, recorder);

    // The event at time 3 is kept, and 900 is clamped to 255 in a 256-frame block. The short event
    // and the one in a foreign space are dropped, and the note supplies the single MIDI message.
    const std::vector<std::pair<uint32_t, Id>> expected { { 3, 7 }, { 255, 9 } };
    EXPECT_EQ (expected, recorder.params);
    EXPECT_EQ (1u, recorder.messages.size());
}

TEST (EventTranslation, AbsentOrHalfMadeListsAreEmpty)
{
    HeldKeys held;
    Recorder recorder;
    // A null list and a list whose members are all null must both translate to nothing; reaching
    // the assertion also shows neither call crashed.
    translateEvents (nullptr, 64, held, recorder);
    InputEvents noFunctions { nullptr, nullptr, nullptr };
    translateEvents (&noFunctions, 64, held, recorder);
    EXPECT_TRUE (recorder.messages.empty());
}
} // namespace corvane::clap
