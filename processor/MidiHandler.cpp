// MIDI intake: notes, the modulation wheel (roll), the sustain pedal and the
// two all-notes controllers, on any channel. Keeps the per-note records and
// per-course hold counts, strikes courses, and publishes the sounding notes
// and an activity counter for the editor's keyboard.
#include "processor/CorvaneKestrumProcessor.h"

#include "processor/MidiKind.h"

#include "engine/mallet/MalletStrike.h"
#include "engine/RollStep.h"
#include "engine/SoundEngine.h"
#include "engine/Xorshift.h"

#include <algorithm>

namespace corvane
{
namespace
{
void setNoteBit (std::atomic<uint64_t> (&words)[2], int note, bool on)
{
    const uint64_t bit = uint64_t { 1 } << (note % 64);
    if (on)
        words[note / 64].fetch_or (bit);
    else
        words[note / 64].fetch_and (~bit);
}

void noteOn (SoundEngine& e, int note, int velocityByte)
{
    const float velocity = static_cast<float> (velocityByte) * (1.0f / 127.0f);
    const int course = e.courseTable.noteToCourse[note];
    NoteState& state = e.noteStates[note];

    if (state.held == 0 && course >= 0)
        e.courses[course].heldCount += 1;
    state.held = 1;
    state.velocity = velocity;

    // The countdown's draw comes before the strike's own draws.
    state.rollCountdown = rollInterval (e, drawSigned (e.mainRng));
    if (course >= 0)
        strikeCourse (e, course, velocity);
}

void noteOff (SoundEngine& e, int note)
{
    NoteState& state = e.noteStates[note];
    if (state.held == 0)
        return;
    state.held = 0;
    const int course = e.courseTable.noteToCourse[note];
    if (course >= 0)
        e.courses[course].heldCount = std::max (e.courses[course].heldCount - 1, 0);
}

void releaseEverything (SoundEngine& e)
{
    // Holds end, the strings ring on under hand damping; the wheel stays.
    for (NoteState& state : e.noteStates)
        state.held = 0;
    for (Course& course : e.courses)
        course.heldCount = 0;
    e.sustain = 0.0f;
}
} // namespace

void CorvaneKestrumProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    // Only well-formed notes and controllers act; nothing else may index the 128-entry tables.
    const MidiKind kind = classifyMidi (bytes, message.getRawDataSize());
    if (! actsOnInstrument (kind))
        return;

    const int d1 = bytes[1];
    const int d2 = bytes[2];
    SoundEngine& e = *engine;

    if (kind == MidiKind::noteOn)
    {
        noteOn (e, d1, d2);
        setNoteBit (activeNotes, d1, true);
    }
    else if (kind == MidiKind::noteOff)
    {
        noteOff (e, d1);
        setNoteBit (activeNotes, d1, false);
    }
    else
    {
        const float value = static_cast<float> (d2) / 127.0f;
        if (d1 == 1)
            e.modWheel = std::min (value, 1.0f);
        else if (d1 == 64)
            e.sustain = std::min (value, 1.0f);
        else if (d1 == allSoundOffController || d1 == allNotesOffController)
        {
            releaseEverything (e);
            activeNotes[0].exchange (0);
            activeNotes[1].exchange (0);
        }
    }

    midiActivity.fetch_add (1);
}
} // namespace corvane
