// The block driver: silence without an engine, the parameter snapshot and the
// retune test, the on-screen keyboard queue, MIDI timing within a block, the
// roll, and extra output channels.
#include "processor/CorvaneKestrumProcessor.h"

#include "engine/RollStep.h"
#include "engine/SoundEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane
{
namespace
{
// A processor prepared at the given rate for blocks of up to 512 samples, with its data in a
// temporary location.
struct Driver
{
    explicit Driver (double rate = 48000.0)
    {
        // Preparing gives the processor its engine. The first test shows that without one,
        // processBlock stays silent.
        processor.prepareToPlay (rate, 512);
    }

    // Converts a value in the parameter's own units to its 0..1 form and sets it as a host would.
    void setPlain (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Renders into a freshly cleared buffer. A sample count of 0 still runs the block, which lets
    // a test apply MIDI without advancing time.
    juce::AudioBuffer<float> render (int samples, const juce::MidiBuffer& events = {}, int channels = 2)
    {
        juce::AudioBuffer<float> buffer (channels, samples);
        buffer.clear();
        // The events are copied because processBlock takes a mutable buffer while the caller's
        // stays const.
        juce::MidiBuffer midi (events);
        processor.processBlock (buffer, midi);
        return buffer;
    }

    SoundEngine& engine() { return *processor.engine; }

    juce::TemporaryFile dataFolder;
    // This member must follow dataFolder, since members are built in declaration order and the
    // processor's initializer reads the folder.
    CorvaneKestrumProcessor processor { dataFolder.getFile() };
};

juce::MidiBuffer oneEvent (const juce::MidiMessage& message, int position)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, position);
    return midi;
}

float peak (const juce::AudioBuffer<float>& b, int channel, int start, int count)
{
    return b.getMagnitude (channel, start, count);
}

// Before prepareToPlay the processor has no engine: the block comes out zeroed, and the key from
// the on-screen keyboard stays queued.
TEST (BlockDriver, SilentWithoutEngineAndKeyboardNotesWait)
{
    juce::TemporaryFile dataFolder;
    CorvaneKestrumProcessor processor { dataFolder.getFile() };
    processor.pushKeyboardEvent (60, 1.0f);

    juce::AudioBuffer<float> buffer (2, 256);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.25f, 256);
    juce::MidiBuffer midi = oneEvent (juce::MidiMessage::noteOn (1, 62, 1.0f), 0);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (1, 256), 0.0f);
    EXPECT_EQ (processor.keyboardFifo.getNumReady(), 1);

    processor.prepareToPlay (48000.0, 256);
    processor.processBlock (buffer, midi);
    EXPECT_EQ (processor.engine->noteStates[60].held, 1) << "the queued key plays in the first block with an engine";
    EXPECT_EQ (processor.engine->noteStates[62].held, 1);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
}

// The expected bytes follow round(velocity * 127), clamped to 127. For example, 0.5 gives 63.5,
// which rounds to 64; 0.004 gives 0.508, which becomes 1; 0.003 gives 0.381, which becomes 0 and
// counts as a release.
TEST (BlockDriver, KeyboardVelocityBecomesMidiBytes)
{
    struct Case
    {
        float velocity;
        bool held;
        float storedVelocity;
        const char* reason;
    } cases[] = {
        { 1.0f, true, 127.0f / 127.0f, "full velocity is byte 127" },
        { 0.5f, true, 64.0f / 127.0f, "half rounds up to 64" },
        { 0.004f, true, 1.0f / 127.0f, "the smallest key touch is byte 1" },
        { 0.003f, false, 0.0f, "below half a step rounds to 0, a release" },
        { 0.0f, false, 0.0f, "velocity 0 releases" },
        { 7.0f, true, 1.0f, "beyond full is full" },
        { std::numeric_limits<float>::infinity(), true, 1.0f, "infinity is full" },
        { std::numeric_limits<float>::quiet_NaN(), false, 0.0f, "not a number releases" },
        { -0.5f, false, 0.0f, "a negative velocity releases" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        Driver d;
        // 60 + 128 = 188, and 188 mod 128 is 60.
        d.processor.pushKeyboardEvent (60 + 128, c.velocity); // the note is taken modulo 128
        d.render (0);
        EXPECT_EQ (d.engine().noteStates[60].held != 0, c.held);
        if (c.held)
        {
            EXPECT_FLOAT_EQ (d.engine().noteStates[60].velocity, c.storedVelocity);
        }
    }
}

TEST (BlockDriver, KeyboardQueueHoldsSixtyThree)
{
    Driver d;
    for (int i = 0; i < 64; ++i)
        d.processor.pushKeyboardEvent (43 + (i % 40), 0.5f);
    // The 64th push finds the queue full and is dropped.
    EXPECT_EQ (d.processor.keyboardFifo.getNumReady(), 63) << "the 64th event is dropped";

    d.render (0);
    // Draining the queue counts one unit of MIDI activity per event, 63 in all.
    EXPECT_EQ (d.processor.midiActivity.load(), 63);
    d.processor.pushKeyboardEvent (60, 0.0f);
    EXPECT_EQ (d.processor.keyboardFifo.getNumReady(), 1) << "a drained queue takes events again";
}

TEST (BlockDriver, EventsActAtTheirSamplePosition)
{
    const int n = 256;
    const auto strike = juce::MidiMessage::noteOn (1, 74, 1.0f);

    Driver atEnd;
    auto past = atEnd.render (n, oneEvent (strike, n + 40));
    // A position of n + 40 lies past the block's end. The note is taken in, yet the block stays
    // silent.
    EXPECT_EQ (peak (past, 0, 0, n), 0.0f) << "an event at or past the end sounds after the block";
    EXPECT_EQ (atEnd.engine().noteStates[74].held, 1) << "but it is handled";

    Driver inMiddle;
    auto middle = inMiddle.render (n, oneEvent (strike, 128));
    EXPECT_EQ (peak (middle, 0, 0, 128), 0.0f);
    EXPECT_GT (peak (middle, 0, 128, 128), 0.0f);

    Driver early;
    auto before = early.render (n, oneEvent (strike, -30));
    // The position -30 acts at sample 0, so the strike sounds in the first half.
    EXPECT_GT (peak (before, 0, 0, 128), 0.0f) << "a negative position acts before the first sample";
}

TEST (BlockDriver, EmptyBlockStillHandlesMidi)
{
    Driver d;
    // Controller 64 at 127 (the sustain pedal) is applied even though the block has no samples.
    d.render (0, oneEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0));
    EXPECT_FLOAT_EQ (d.engine().sustain, 1.0f);
}

TEST (BlockDriver, OnlyTuningValuesRetune)
{
    // A retune recounts every course's hold count from the held notes, so a
    // planted count survives exactly when no retune ran.
    struct Case
    {
        const char* id;
        float value;
        bool retunes;
    } cases[] = {
        { "tone", 0.5f, false }, { "reverb", 0.9f, false }, { "room", 0.9f, false }, { "volume", -6.0f, false },
        { "width", 0.1f, false }, { "eq_low", 3.0f, false }, { "eq_high", -3.0f, false }, { "damping", 0.5f, false },
        { "stroke", 0.9f, false }, { "vel_curve", 0.5f, false }, { "variation", 0.1f, false }, { "roll_speed", 1.4f, false },
        { "resonance", 0.9f, false }, { "spread", 1.5f, true }, { "decay", 0.5f, true }, { "strike", 0.12f, true },
        { "a4", 442.0f, true }, { "sa", 3.0f, true }, { "thaat", 6.0f, true }, { "intonation", 1.0f, true },
        { "off_notes", 1.0f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        Driver d;
        // The first block lets the start-up retune run before the count is planted.
        d.render (32);
        d.engine().courses[0].heldCount = 7;
        d.setPlain (c.id, c.value);
        d.render (32);
        EXPECT_EQ (d.engine().courses[0].heldCount == 7, ! c.retunes);
    }
}

// The expected gain is 0.53 * 10^(dB / 20). For example, -24 dB gives 0.53 * 0.0630957 and +12 dB
// gives 0.53 * 3.9810717.
TEST (BlockDriver, OutputGainFollowsVolume)
{
    struct Case
    {
        float volumeDb;
        float gain;
    } cases[] = { { 0.0f, 0.53f }, { -24.0f, 0.53f * 0.0630957f }, { 12.0f, 0.53f * 3.9810717f } };
    for (const auto& c : cases)
    {
        Driver d;
        d.setPlain ("volume", c.volumeDb);
        d.render (1);
        EXPECT_NEAR (d.engine().outputGain, c.gain, c.gain * 1.0e-5f) << c.volumeDb << " dB";
    }
}

// At full wheel, speed 1.0 and 48 kHz, the interval is 3000 samples. At 44.1 kHz and speed 1.5 it
// is 3000 * 44100 / 48000 / 1.5 = 1837.5, stored as 1837. With variation at 0 the countdown equals
// these values exactly.
TEST (BlockDriver, RollIntervals)
{
    struct Case
    {
        double rate;
        float rollSpeed;
        int wheel;
        int32_t interval;
    } cases[] = {
        { 48000.0, 1.0f, 3, 7696 },
        { 48000.0, 1.0f, 64, 4348 },
        { 48000.0, 1.0f, 127, 3000 },
        { 44100.0, 1.5f, 127, 1837 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.interval);
        Driver d (c.rate);
        d.setPlain ("variation", 0.0f);
        d.setPlain ("roll_speed", c.rollSpeed);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, c.wheel), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        d.render (0, midi);
        EXPECT_EQ (d.engine().noteStates[60].rollCountdown, c.interval);
    }
}

TEST (BlockDriver, WheelBelowThresholdNeverRolls)
{
    for (int wheel : { 0, 2, 3 })
    {
        Driver d;
        d.setPlain ("variation", 0.0f);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, wheel), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        d.render (512, midi);
        // A countdown unchanged after 512 more samples means no roll is running. Wheel value 3 is
        // the lowest that rolls.
        const int32_t countdown = d.engine().noteStates[60].rollCountdown;
        d.render (512);
        const bool rolls = d.engine().noteStates[60].rollCountdown != countdown;
        EXPECT_EQ (rolls, wheel >= 3) << "wheel value " << wheel;
    }
}

TEST (BlockDriver, RollReStrikesHeldNotesOnTime)
{
    Driver d;
    d.setPlain ("variation", 0.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    d.render (0, midi);
    const uint32_t strikesBefore = d.engine().strikeCounter;

    // 3000 samples per re-strike at full wheel; re-strikes fall on the 32-sample grid.
    for (int block = 0; block < 94; ++block) // 3008 samples
        d.render (32);
    EXPECT_EQ (d.engine().strikeCounter, strikesBefore + 1);
    // At sample 2976 the countdown is 24. The next grid point, 3008, lands 8 samples late, so the
    // re-strike adds 3000 to -8, giving 2992. The lateness is carried into the next interval.
    EXPECT_EQ (d.engine().noteStates[60].rollCountdown, 3000 - 8);

    // Controller 123 is all-notes-off.
    d.render (32, oneEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 0));
    for (int block = 0; block < 200; ++block)
        d.render (32);
    EXPECT_EQ (d.engine().strikeCounter, strikesBefore + 1) << "all notes off ends the roll";
}

// Note 20 has no course. The roll still runs and draws from the random generator, but it never
// strikes.
TEST (BlockDriver, HeldNoteWithoutCourseDrawsButStrikesNothing)
{
    Driver d;
    d.setPlain ("variation", 0.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 20, 0.8f), 0);
    d.render (0, midi);
    const uint32_t rng = d.engine().mainRng;
    for (int block = 0; block < 100; ++block)
        d.render (32);
    EXPECT_EQ (d.engine().strikeCounter, 0u);
    EXPECT_NE (d.engine().mainRng, rng);
}

// The buffer has four channels. Sound goes only to the first two, and the other two keep their
// cleared zeros.
TEST (BlockDriver, SoundOnlyInTheFirstTwoChannels)
{
    Driver d;
    auto buffer = d.render (512, oneEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0), 4);
    EXPECT_GT (buffer.getMagnitude (0, 0, 512), 0.0f);
    EXPECT_GT (buffer.getMagnitude (1, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (2, 0, 512), 0.0f);
    EXPECT_EQ (buffer.getMagnitude (3, 0, 512), 0.0f);
}

// A one-channel block outputs nothing, yet its MIDI is still read: the note-off at sample 3
// releases note 60, and the note-on at sample 5 starts nothing.
TEST (BlockDriver, MonoBlockIsSilentButKeepsReleases)
{
    Driver d;
    d.render (64, oneEvent (juce::MidiMessage::noteOn (1, 60, 1.0f), 0));
    ASSERT_EQ (d.engine().noteStates[60].held, 1);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 3);
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, 1.0f), 5);
    auto mono = d.render (64, midi, 1);
    EXPECT_EQ (mono.getMagnitude (0, 0, 64), 0.0f);
    EXPECT_EQ (d.engine().noteStates[60].held, 0) << "the release is not lost";
    EXPECT_EQ (d.engine().noteStates[64].held, 0) << "nothing new starts while nothing can sound";
}
} // namespace
} // namespace corvane
