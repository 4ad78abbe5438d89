// The MIDI handler against the engine's note records: holds, hold counts per
// course, controller levels, the sounding-note set and the activity counter,
// and malformed messages that must never reach the 128-entry tables.
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace corvane
{
namespace
{
using Bytes = std::vector<juce::uint8>;

struct PreparedProcessor
{
    PreparedProcessor()
    {
        processor.prepareToPlay (48000.0, 512);
    }

    void send (const Bytes& bytes)
    {
        // The message is built from raw bytes, so status and data bytes can be anything, including
        // the truncated or out-of-range ones used below.
        processor.handleMidiMessage (juce::MidiMessage (bytes.data(), static_cast<int> (bytes.size())));
    }

    // A negative result means the note plays no course; the count checks assert this is not so
    // before they index courses.
    int courseOf (int note) const { return processor.engine->courseTable.noteToCourse[note]; }
    // activeNotes holds 128 bits in two 64-bit words; for example, note 100 is bit 36 of word 1.
    bool sounding (int note) const { return ((processor.activeNotes[note / 64].load() >> (note % 64)) & 1u) != 0; }

    // Members are built in declaration order, so the temporary file's path exists before the
    // processor that takes it is constructed.
    juce::TemporaryFile dataFolder;
    CorvaneKestrumProcessor processor { dataFolder.getFile() };
};

struct HeldExpectation
{
    int note;
    bool held;
    bool sounding;
};

struct CourseCount
{
    // heldCount is the expected number of holds on that course, which can be more than one when
    // snapped neighbours share it.
    int note; // the course this note plays
    int heldCount;
};

struct MidiCase
{
    const char* reason;
    std::vector<Bytes> messages;
    std::vector<HeldExpectation> notes;
    std::vector<CourseCount> counts;
    // The expected midiActivity after all messages. Note-ons, note-offs and controllers raise it;
    // bend, pressure, program change and malformed messages do not.
    int activity;
    float modWheel;
    float sustain;
};

// The default tuning is Bilawal on C with off-raga notes snapped: note 44
// plays the course of note 43, and notes outside 43..86 play none.
const MidiCase midiCases[] = {
    { "a note-on holds, sounds and counts", { { 0x90, 60, 100 } }, { { 60, true, true } }, { { 60, 1 } }, 1, 0.0f, 0.0f },
    { "velocity 0 is a release", { { 0x90, 60, 100 }, { 0x90, 60, 0 } }, { { 60, false, false } }, { { 60, 0 } }, 2, 0.0f, 0.0f },
    { "a repeated note-on counts the hold once", { { 0x90, 60, 64 }, { 0x9F, 60, 127 } }, { { 60, true, true } }, { { 60, 1 } }, 2, 0.0f, 0.0f },
    { "one note-off ends a repeated hold", { { 0x90, 60, 64 }, { 0x90, 60, 127 }, { 0x80, 60, 64 } }, { { 60, false, false } }, { { 60, 0 } }, 3, 0.0f, 0.0f },
    { "a snapped neighbour shares its course", { { 0x90, 43, 90 }, { 0x90, 44, 90 } }, { { 43, true, true }, { 44, true, true } }, { { 43, 2 } }, 2, 0.0f, 0.0f },
    { "releasing one of two leaves the course held", { { 0x90, 43, 90 }, { 0x90, 44, 90 }, { 0x83, 43, 0 } }, { { 43, false, false }, { 44, true, true } }, { { 43, 1 } }, 3, 0.0f, 0.0f },
    { "a note without a course is held but counts for none", { { 0x90, 30, 90 } }, { { 30, true, true } }, {}, 1, 0.0f, 0.0f },
    { "a note-off of a free note still clears and counts", { { 0x80, 60, 0 } }, { { 60, false, false } }, { { 60, 0 } }, 1, 0.0f, 0.0f },
    { "the wheel on channel 16 at full", { { 0xBF, 1, 127 } }, {}, {}, 1, 1.0f, 0.0f },
    { "the wheel at half", { { 0xB0, 1, 64 } }, {}, {}, 1, 64.0f / 127.0f, 0.0f },
    { "the pedal just below half", { { 0xB0, 64, 63 } }, {}, {}, 1, 0.0f, 63.0f / 127.0f },
    { "the pedal at half", { { 0xB0, 64, 64 } }, {}, {}, 1, 0.0f, 64.0f / 127.0f },
    { "other controllers only count", { { 0xB0, 7, 100 }, { 0xB0, 10, 0 }, { 0xB0, 11, 5 } }, {}, {}, 3, 0.0f, 0.0f },
    { "bend, pressure and program change neither act nor count", { { 0xE0, 0, 64 }, { 0xD0, 40 }, { 0xA0, 60, 40 }, { 0xC0, 5 } }, {}, {}, 0, 0.0f, 0.0f },
    { "all notes off ends holds and the pedal, keeps the wheel", { { 0xB0, 1, 127 }, { 0xB0, 64, 127 }, { 0x90, 60, 100 }, { 0x90, 43, 100 }, { 0xB0, 123, 0 } },
      { { 60, false, false }, { 43, false, false } }, { { 60, 0 }, { 43, 0 } }, 5, 1.0f, 0.0f },
    { "all sound off does the same", { { 0xB0, 64, 127 }, { 0x90, 60, 100 }, { 0xB5, 120, 0 } }, { { 60, false, false } }, { { 60, 0 } }, 3, 0.0f, 0.0f },
    // Malformed input: ignored outright, never an index past the tables.
    { "a note byte of 128 or more", { { 0x90, 0x80, 100 }, { 0x90, 0xFF, 100 } }, {}, {}, 0, 0.0f, 0.0f },
    { "a velocity byte of 128 or more", { { 0x90, 60, 0x80 } }, { { 60, false, false } }, { { 60, 0 } }, 0, 0.0f, 0.0f },
    { "a truncated note-on", { { 0x90, 60 } }, { { 60, false, false } }, { { 60, 0 } }, 0, 0.0f, 0.0f },
    { "a truncated controller", { { 0xB0, 123 } }, {}, {}, 0, 0.0f, 0.0f },
};

TEST (MidiHandler, MessagesAgainstNoteStates)
{
    for (const auto& c : midiCases)
    {
        SCOPED_TRACE (c.reason);
        // Each case gets a fresh, prepared processor, so holds, counts and activity start at zero.
        PreparedProcessor p;
        for (const auto& bytes : c.messages)
            p.send (bytes);

        const SoundEngine& e = *p.processor.engine;
        for (const auto& n : c.notes)
        {
            // held is stored as an integer, so it is compared as nonzero.
            EXPECT_EQ (e.noteStates[n.note].held != 0, n.held) << "note " << n.note;
            EXPECT_EQ (p.sounding (n.note), n.sounding) << "note " << n.note;
        }
        for (const auto& count : c.counts)
        {
            ASSERT_GE (p.courseOf (count.note), 0);
            EXPECT_EQ (e.courses[p.courseOf (count.note)].heldCount, count.heldCount) << "course of note " << count.note;
        }
        // The count is cumulative: three messages in the all-notes-off-with-pedal case give 3, and
        // one ignored malformed message gives 0.
        EXPECT_EQ (p.processor.midiActivity.load(), c.activity);
        EXPECT_FLOAT_EQ (e.modWheel, c.modWheel);
        EXPECT_FLOAT_EQ (e.sustain, c.sustain);
    }
}

TEST (MidiHandler, NoteOnStoresVelocityAndStrikesOnlyMappedCourses)
{
    PreparedProcessor p;
    p.send ({ 0x90, 62, 127 });
    // Note 30 lies outside 43..86, so it maps to no course, and the loop below confirms that only
    // note 62's course was struck.
    p.send ({ 0x90, 30, 127 });
    const SoundEngine& e = *p.processor.engine;
    EXPECT_FLOAT_EQ (e.noteStates[62].velocity, 1.0f);
    EXPECT_EQ (e.courses[p.courseOf (62)].struck, 1);

    int struck = 0;
    for (const auto& course : e.courses)
        struck += course.struck;
    EXPECT_EQ (struck, 1) << "the note without a course strikes nothing";
}

// Independent xorshift, so the handler's use of the shared generator is checked
// against the definition rather than against itself.
float referenceSignedDraw (uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    // The top 24 bits of the 32-bit state are scaled to [0, 1) and then mapped to [-1, 1): a
    // shifted value of 0 gives -1, and 2^23 gives 0.
    return 2.0f * (static_cast<float> (x >> 8) * (1.0f / 16777216.0f)) - 1.0f;
}

TEST (MidiHandler, NoteOnArmsTheRollBeforeTheStrikeDraws)
{
    PreparedProcessor p;
    SoundEngine& e = *p.processor.engine;
    // Copying the generator state before the note-on lets the first draw be recomputed, and that
    // draw must be the one used for the roll jitter.
    uint32_t reference = e.mainRng;
    const float r = referenceSignedDraw (reference);

    p.send ({ 0x90, 60, 100 });
    // Wheel 0, roll speed 1, variation 0.7 at 48 kHz: 8000 samples, jittered.
    const double expected = std::trunc ((48000.0 / 6.0) * (1.0 + (static_cast<double> (0.7f) * 0.12) * r));
    EXPECT_EQ (e.noteStates[60].rollCountdown, static_cast<int32_t> (expected));
    EXPECT_NE (e.mainRng, reference) << "the strike draws after the countdown";
}

TEST (MidiHandler, AllNotesOffLeavesVelocitiesAndCountdowns)
{
    PreparedProcessor p;
    p.send ({ 0x90, 60, 100 });
    const SoundEngine& e = *p.processor.engine;
    const int32_t countdown = e.noteStates[60].rollCountdown;
    p.send ({ 0xB0, 123, 0 });
    EXPECT_EQ (e.noteStates[60].held, 0);
    EXPECT_FLOAT_EQ (e.noteStates[60].velocity, 100.0f / 127.0f);
    EXPECT_EQ (e.noteStates[60].rollCountdown, countdown);
    // Both words must be empty: every sounding-note bit is cleared, not just note 60's.
    EXPECT_EQ (p.processor.activeNotes[0].load() | p.processor.activeNotes[1].load(), 0u);
}

TEST (MidiHandler, ActivityCounterWrapsAround)
{
    PreparedProcessor p;
    // midiActivity is an atomic int, and atomic integer arithmetic wraps, so incrementing the
    // maximum gives the minimum rather than undefined behaviour.
    p.processor.midiActivity = std::numeric_limits<int>::max();
    p.send ({ 0xB0, 7, 1 });
    EXPECT_EQ (p.processor.midiActivity.load(), std::numeric_limits<int>::min());
}
} // namespace
} // namespace corvane

namespace corvane
{
namespace
{
TEST (MidiHandler, ResetAndNewEngineEndTheSoundingNotes)
{
    for (const bool prepareAgain : { false, true })
    {
        SCOPED_TRACE (prepareAgain ? "a new engine" : "a reset");
        PreparedProcessor p;
        p.send ({ 0x90, 60, 100 });
        // Note 100 has no course but still sets a sounding bit, in the second word, so both words
        // are exercised.
        p.send ({ 0x90, 100, 100 });
        ASSERT_TRUE (p.sounding (60) && p.sounding (100));
        if (prepareAgain)
            p.processor.prepareToPlay (96000.0, 128);
        else
            p.processor.reset();
        EXPECT_FALSE (p.sounding (60));
        EXPECT_FALSE (p.sounding (100));
        EXPECT_EQ (p.processor.engine->noteStates[60].held, 0);
    }
}
} // namespace
} // namespace corvane
